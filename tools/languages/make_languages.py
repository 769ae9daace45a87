#!/usr/bin/env python3
"""Builds content/languages/Languages.xml from content/languages/Languages.txt.

The source holds the languages ("@language <tag> <code page> <name>", in table order), the
text blocks ("[<block tag>]") and one line per text: the English wording, then its
translations in the order of the languages other than English, separated by " | ". In a
text, "\\n" is a line break and "\\\\" a backslash.

Every text must exist in every language, fit the code page of its language and carry the
same printf conversions as its English wording; a block must not hold one wording twice.

    make_languages.py            rewrite the table
    make_languages.py --check    exit 1 when the checked-in table is out of date
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCE = ROOT / "content" / "languages" / "Languages.txt"
TARGET = ROOT / "content" / "languages" / "Languages.xml"
CONVERSION = re.compile(r"%[-+ #0]*[0-9]*(?:\.[0-9]*)?(?:hh|h|ll|l|I64)?[diouxXeEfgGcsp%]")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "n\\":
            out.append("\n" if text[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def attribute(text):
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    return text.replace("\n", "&#10;")


def parse(lines):
    languages, blocks, errors = [], [], []
    for number, raw in enumerate(lines, 1):
        line = raw.rstrip("\r\n")
        where = f"{SOURCE.name}:{number}"
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("@language "):
            parts = line.split(" ", 3)
            if len(parts) != 4 or not parts[2].isdigit():
                errors.append(f"{where}: expected @language <tag> <code page> <name>")
                continue
            languages.append((parts[1], int(parts[2]), parts[3]))
        elif line.startswith("[") and line.endswith("]"):
            blocks.append((line[1:-1], [], set()))
        else:
            others = [l for l in languages if l[0] != "en"]
            fields = [unescape(f) for f in line.split(" | ")]  # blanks at the ends belong to the text
            if not blocks or len(fields) != len(others) + 1 or not all(fields):
                errors.append(f"{where}: expected a block and {len(others) + 1} texts")
                continue
            english, _, seen = blocks[-1][0], blocks[-1][1], blocks[-1][2]
            key = fields[0]
            if key in seen:
                errors.append(f"{where}: \"{key}\" twice in block {english}")
            seen.add(key)
            texts = {"en": key}
            for (tag, codepage, _), text in zip(others, fields[1:]):
                texts[tag] = text
                try:
                    text.encode(f"cp{codepage}")
                except UnicodeEncodeError:
                    errors.append(f"{where}: the {tag} text does not fit code page {codepage}")
                if CONVERSION.findall(text) != CONVERSION.findall(key):
                    errors.append(f"{where}: the {tag} text has other printf conversions than the English")
            blocks[-1][1].append((key, texts))
    if "en" not in [l[0] for l in languages]:
        errors.append(f"{SOURCE.name}: no English language")
    return languages, blocks, errors


def render(languages, blocks):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<Root>", "  <Languages>"]
    for tag, codepage, name in languages:
        out.append(f'    <Language Tag="{tag}" Codepage="{codepage}" Name="{attribute(name)}"/>')
    out.append("  </Languages>")
    for block, entries, _ in blocks:
        out.append(f'  <TextBlock Tag="{attribute(block)}">')
        for key, texts in entries:
            out.append(f'    <Var Tag="{attribute(key)}">')
            for tag, _, _ in languages:
                out.append(f'      <String Lang="{tag}" Text="{attribute(texts[tag])}"/>')
            out.append("    </Var>")
        out.append("  </TextBlock>")
    out.append("</Root>")
    return "\n".join(out) + "\n"


def main():
    languages, blocks, errors = parse(SOURCE.read_text(encoding="utf-8").splitlines())
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    text = render(languages, blocks)
    if "--check" in sys.argv[1:]:
        if not TARGET.exists() or TARGET.read_text(encoding="utf-8") != text:
            print(f"{TARGET} is out of date: run {Path(__file__).name}", file=sys.stderr)
            return 1
        return 0
    TARGET.write_text(text, encoding="utf-8")
    count = sum(len(b[1]) for b in blocks)
    print(f"{TARGET.name}: {len(languages)} languages, {len(blocks)} blocks, {count} texts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
