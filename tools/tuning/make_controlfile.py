#!/usr/bin/env python3
"""Builds content/tuning/CONTROLFILE from tools/tuning/controlfile.src.

The output is exactly what the tuning writer would save for the same tree: value
lines in tree order (sub-branches before leaves at every level, children in order
of first appearance), numbers held in single precision and printed "%.10f", then
the tag lines, then the cursor line, each line ended by CR LF as the text-mode
save writes it.

    make_controlfile.py            rewrite the file
    make_controlfile.py --check    exit 1 when the checked-in file is out of date
"""

import math
import re
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCE = ROOT / "tools" / "tuning" / "controlfile.src"
TARGET = ROOT / "content" / "tuning" / "CONTROLFILE"

FLOAT, INT, BOOL = 0, 1, 2
DEFAULT_PRECISION = -5

REAL = r"[+-]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][+-]?\d+)?"
WORD = r"[A-Za-z0-9_]+"
PATH = rf"{WORD}(?:\.{WORD})*"
IDENT = r"[A-Za-z_][A-Za-z0-9_]*"

VALUE_LINE = re.compile(
    rf"^(?P<hidden>#)?(?P<path>{PATH})(?P<array>\[\])?"
    rf"\s+(?P<values>{REAL}(?:\s*;\s*{REAL})*)"
    rf"(?:\s+(?P<step>{REAL}))?"
    rf"(?:\s*<\s*(?P<min>{REAL})?\s*,\s*(?P<max>{REAL})?\s*>)?"
    rf"(?:\s*\(\s*(?P<kind>{IDENT}|[+-]?\d+)\s*\))?"
    rf"(?P<labels>(?:\s*\{{\s*{IDENT}\s*=\s*{REAL}\s*\}})*)\s*$"
)
LABEL = re.compile(rf"\{{\s*({IDENT})\s*=\s*({REAL})\s*\}}")
TAG_LINE = re.compile(rf"^%\s*(?P<path>{PATH})(?P<array>\[\])?\s*$")
CURSOR_LINE = re.compile(rf"^\(\s*(?P<path>{PATH})\s*\)\s*$")


def f32(x):
    """The nearest single-precision number, as the tree stores it."""
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


class Leaf:
    def __init__(self, hidden, array, values, step, minimum, maximum, kind, precision, labels):
        self.hidden = hidden
        self.array = array
        self.values = [f32(v) for v in values]
        self.minimum = None if minimum is None else f32(minimum)
        self.maximum = None if maximum is None else f32(maximum)
        self.kind = kind
        self.labels = [(name, f32(v)) for name, v in labels]
        self.expanded = False
        # Step from the text: below 1e-10 means none, else log10 truncated toward zero.
        x = f32(step) if step is not None else 0.0
        self.step = 0 if x < 1e-10 else int(f32(math.log10(x)))
        self.precision = precision
        if kind == INT:
            self.step, self.precision = max(self.step, 0), max(self.precision, 0)
        elif kind == BOOL:
            self.step, self.precision = 0, 0

    def text(self, path):
        out = ("#" if self.hidden else "") + path + ("[]" if self.array else "")
        out += " %.10f" % self.values[0]
        out += "".join("; %.10f" % v for v in self.values[1:])
        if self.step != 0:
            out += " %.10f" % f32(10.0 ** self.step)
        if self.minimum is not None or self.maximum is not None:
            out += " <"
            out += "" if self.minimum is None else "%.10f" % self.minimum
            out += ", "
            out += "" if self.maximum is None else "%.10f" % self.maximum
            out += ">"
        if self.kind == FLOAT and self.precision != DEFAULT_PRECISION:
            out += " (%i)" % self.precision
        elif self.kind == INT:
            out += " (int)"
        elif self.kind == BOOL:
            out += " (bool)"
        out += "".join(" {%s = %f}" % (name, v) for name, v in self.labels)
        return out


class Branch:
    def __init__(self):
        self.branches = {}  # dicts keep insertion order: the order of first appearance
        self.leaves = {}
        self.expanded = False

    def add(self, components, leaf):
        node = self
        for name in components[:-1]:
            node = node.branches.setdefault(name, Branch())
        if components[-1] in node.leaves:
            raise ValueError("key given twice")
        node.leaves[components[-1]] = leaf

    def find_branch(self, components):
        node = self
        for name in components:
            node = node.branches.get(name)
            if node is None:
                return None
        return node

    def find_leaf(self, components):
        parent = self.find_branch(components[:-1])
        return None if parent is None else parent.leaves.get(components[-1])

    def write_values(self, path, out):
        for name, child in self.branches.items():
            child.write_values(join(path, name), out)
        for name, leaf in self.leaves.items():
            out.append(leaf.text(join(path, name)))

    def write_tags(self, path, out):
        for name, child in self.branches.items():
            child_path = join(path, name)
            if child.expanded:
                out.append("%%%s " % child_path)
            child.write_tags(child_path, out)
        for name, leaf in self.leaves.items():
            if leaf.array and leaf.expanded:
                out.append("%%%s[] " % join(path, name))


def join(path, name):
    return name if not path else path + "." + name


def parse_kind(text):
    if text is None:
        return FLOAT, DEFAULT_PRECISION
    if text in ("float", "int", "bool"):
        return ("float", "int", "bool").index(text), DEFAULT_PRECISION
    if re.fullmatch(r"[+-]?\d+", text):
        return FLOAT, int(text)
    raise ValueError("unknown kind '%s'" % text)


def build(source_text):
    root = Branch()
    cursor = None
    for number, raw in enumerate(source_text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("//"):
            continue
        try:
            m = VALUE_LINE.match(line)
            if m:
                values = [float(v) for v in re.split(r"\s*;\s*", m["values"])]
                if len(values) > 1 and not m["array"]:
                    raise ValueError("several values for a key that is not an array")
                kind, precision = parse_kind(m["kind"])
                labels = [(n, float(v)) for n, v in LABEL.findall(m["labels"])]
                leaf = Leaf(bool(m["hidden"]), bool(m["array"]), values,
                            None if m["step"] is None else float(m["step"]),
                            None if m["min"] is None else float(m["min"]),
                            None if m["max"] is None else float(m["max"]),
                            kind, precision, labels)
                root.add(m["path"].split("."), leaf)
                continue
            m = TAG_LINE.match(line)
            if m:
                components = m["path"].split(".")
                node = root.find_leaf(components) if m["array"] else root.find_branch(components)
                if node is None:
                    raise ValueError("tag names no %s" % ("array key" if m["array"] else "branch"))
                node.expanded = True
                continue
            m = CURSOR_LINE.match(line)
            if m:
                cursor = m["path"]
                continue
            raise ValueError("not a value, tag or cursor line")
        except ValueError as error:
            sys.exit("%s:%d: %s: %s" % (SOURCE.name, number, error, raw))
    return root, cursor


def render(source_text):
    root, cursor = build(source_text)
    lines = []
    root.write_values("", lines)
    root.write_tags("", lines)
    if cursor:
        lines.append("(%s) " % cursor)
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def main():
    data = render(SOURCE.read_text(encoding="ascii"))
    if "--check" in sys.argv[1:]:
        if not TARGET.exists() or TARGET.read_bytes() != data:
            sys.exit("%s is out of date: run %s" % (TARGET, Path(__file__).name))
        return
    TARGET.parent.mkdir(parents=True, exist_ok=True)
    TARGET.write_bytes(data)
    print("%s: %d lines" % (TARGET.relative_to(ROOT), data.count(b"\n")))


if __name__ == "__main__":
    main()
