#!/usr/bin/env python3
"""Compiles one dialog written as text (a DIALOGEX subset) into the DLGTEMPLATEEX layout that
the platform's dialog engine reads from RT_DIALOG resources.

Usage: make_dialog.py INPUT OUTPUT

The text:
    <name> DIALOGEX x, y, cx, cy
    STYLE <styles>          names joined by "|", "NOT <name>" clears one
    EXSTYLE <styles>
    CAPTION "<text>"
    FONT <points>, "<typeface>"[, <weight>, <italic>, <charset>]
    BEGIN
        PUSHBUTTON | DEFPUSHBUTTON | AUTOCHECKBOX | AUTORADIOBUTTON | GROUPBOX | LTEXT | CTEXT | RTEXT
            "<text>", id, x, y, cx, cy[, styles[, exstyles]]
        CONTROL "<text>", id, "<class>", styles, x, y, cx, cy[, exstyles]
    END
Strings take \\n, \\t, \\\\ and \\" (or a doubled quote). Lines starting "//" are notes. The output
changes only when its bytes do.
"""
import os
import re
import struct
import sys

STYLES = {
    "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000, "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000,
    "WS_CLIPSIBLINGS": 0x04000000, "WS_CLIPCHILDREN": 0x02000000, "WS_CAPTION": 0x00C00000,
    "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000, "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000,
    "WS_SYSMENU": 0x00080000, "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "WS_MINIMIZEBOX": 0x00020000, "WS_MAXIMIZEBOX": 0x00010000,
    "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80, "DS_FIXEDSYS": 0x8, "DS_CONTROL": 0x400, "DS_CENTER": 0x800,
    "DS_SHELLFONT": 0x48,
    "BS_PUSHBUTTON": 0x0, "BS_DEFPUSHBUTTON": 0x1, "BS_CHECKBOX": 0x2, "BS_AUTOCHECKBOX": 0x3,
    "BS_RADIOBUTTON": 0x4, "BS_3STATE": 0x5, "BS_AUTO3STATE": 0x6, "BS_GROUPBOX": 0x7,
    "BS_AUTORADIOBUTTON": 0x9, "BS_LEFTTEXT": 0x20,
    "CBS_DROPDOWN": 0x2, "CBS_DROPDOWNLIST": 0x3,
    "LVS_REPORT": 0x1, "LVS_SINGLESEL": 0x4, "LVS_SHOWSELALWAYS": 0x8, "LVS_ALIGNLEFT": 0x800,
    "LVS_NOCOLUMNHEADER": 0x4000, "LVS_NOSORTHEADER": 0x8000,
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100,
    "TBS_AUTOTICKS": 0x1, "TBS_TOP": 0x4, "TBS_BOTH": 0x8, "TBS_NOTICKS": 0x10,
    "WS_EX_DLGMODALFRAME": 0x1, "WS_EX_TOPMOST": 0x8, "WS_EX_TOOLWINDOW": 0x80, "WS_EX_CLIENTEDGE": 0x200,
    "WS_EX_STATICEDGE": 0x20000, "WS_EX_APPWINDOW": 0x40000,
}
CLASS_ORDINALS = {"button": 0x80, "edit": 0x81, "static": 0x82, "listbox": 0x83, "scrollbar": 0x84,
                  "combobox": 0x85}
# Each statement's class and the styles the resource compiler gives it before the written ones.
BASE = STYLES["WS_CHILD"] | STYLES["WS_VISIBLE"]
STATEMENTS = {
    "PUSHBUTTON": ("button", BASE | STYLES["WS_TABSTOP"] | STYLES["BS_PUSHBUTTON"]),
    "DEFPUSHBUTTON": ("button", BASE | STYLES["WS_TABSTOP"] | STYLES["BS_DEFPUSHBUTTON"]),
    "AUTOCHECKBOX": ("button", BASE | STYLES["WS_TABSTOP"] | STYLES["BS_AUTOCHECKBOX"]),
    "AUTORADIOBUTTON": ("button", BASE | STYLES["BS_AUTORADIOBUTTON"]),
    "GROUPBOX": ("button", BASE | STYLES["BS_GROUPBOX"]),
    "LTEXT": ("static", BASE | STYLES["WS_GROUP"] | STYLES["SS_LEFT"]),
    "CTEXT": ("static", BASE | STYLES["WS_GROUP"] | STYLES["SS_CENTER"]),
    "RTEXT": ("static", BASE | STYLES["WS_GROUP"] | STYLES["SS_RIGHT"]),
}
TOKEN = re.compile(r'\s*("(?:[^"\\]|\\.|"")*"|[^,]+)\s*(?:,|$)')


class DialogError(Exception):
    pass


def unquote(text):
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise DialogError(f"not a string: {text}")
    body, out, i = text[1:-1], [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append({"n": "\n", "t": "\t", "\\": "\\", '"': '"'}.get(body[i + 1], body[i + 1]))
            i += 2
        elif c == '"' and i + 1 < len(body) and body[i + 1] == '"':
            out.append('"')
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def number(text):
    text = text.strip()
    try:
        return int(text, 0)
    except ValueError:
        raise DialogError(f"not a number: {text}")


def styles(text, value=0):
    words = [w.strip() for w in text.split("|")]
    for word in words:
        negate = word.startswith("NOT ")
        name = word[4:].strip() if negate else word
        bits = STYLES[name] if name in STYLES else number(name) if name else 0
        value = value & ~bits if negate else value | bits
    return value & 0xFFFFFFFF


def fields(text):
    out = [m.group(1).strip() for m in TOKEN.finditer(text) if m.group(1).strip()]
    return out


def parse(source):
    dialog = {"style": 0, "exstyle": 0, "caption": "", "font": None, "items": []}
    in_body = False
    for number_, raw in enumerate(source.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("//"):
            continue
        try:
            keyword, _, rest = line.partition(" ")
            rest = rest.strip()
            if not in_body:
                if rest.startswith("DIALOGEX"):
                    dialog["rect"] = [number(v) for v in rest[len("DIALOGEX"):].split(",")]
                elif keyword == "STYLE":
                    dialog["style"] = styles(rest)
                elif keyword == "EXSTYLE":
                    dialog["exstyle"] = styles(rest)
                elif keyword == "CAPTION":
                    dialog["caption"] = unquote(rest)
                elif keyword == "FONT":
                    f = fields(rest)
                    dialog["font"] = (number(f[0]), unquote(f[1]), *(number(v) for v in f[2:5]))
                elif keyword == "BEGIN":
                    in_body = True
                else:
                    raise DialogError(f"unknown statement {keyword}")
                continue
            if keyword == "END":
                in_body = False
                continue
            f = fields(rest)
            if keyword == "CONTROL":
                text, ident, cls, style = unquote(f[0]), number(f[1]), unquote(f[2]), f[3]
                rect = [number(v) for v in f[4:8]]
                item_style = styles(style, BASE)
                exstyle = styles(f[8]) if len(f) > 8 else 0
            elif keyword in STATEMENTS:
                cls, base = STATEMENTS[keyword]
                text, ident = unquote(f[0]), number(f[1])
                rect = [number(v) for v in f[2:6]]
                item_style = styles(f[6], base) if len(f) > 6 else base
                exstyle = styles(f[7]) if len(f) > 7 else 0
            else:
                raise DialogError(f"unknown control statement {keyword}")
            if len(rect) != 4:
                raise DialogError("a control needs x, y, cx, cy")
            dialog["items"].append((text, ident, cls, item_style, rect, exstyle))
        except (DialogError, IndexError, KeyError) as e:
            raise DialogError(f"line {number_}: {e}")
    if "rect" not in dialog or len(dialog["rect"]) != 4:
        raise DialogError("no DIALOGEX line with x, y, cx, cy")
    return dialog


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def class_field(cls):
    ordinal = CLASS_ORDINALS.get(cls.lower())
    return struct.pack("<HH", 0xFFFF, ordinal) if ordinal else utf16z(cls)


def compile_dialog(dialog):
    style = dialog["style"]
    if dialog["font"]:
        style |= STYLES["DS_SETFONT"]
    x, y, cx, cy = dialog["rect"]
    out = bytearray(struct.pack("<HHIIIHhhhh", 1, 0xFFFF, 0, dialog["exstyle"], style, len(dialog["items"]),
                                x, y, cx, cy))
    out += b"\0\0" + b"\0\0" + utf16z(dialog["caption"])  # no menu, the dialog class
    if dialog["font"]:
        points, face, *rest = dialog["font"]
        weight, italic, charset = (list(rest) + [400, 0, 1][len(rest):])[:3]
        out += struct.pack("<HHBB", points, weight, italic, charset) + utf16z(face)
    for text, ident, cls, item_style, (ix, iy, icx, icy), exstyle in dialog["items"]:
        out += b"\0" * (-len(out) % 4)
        out += struct.pack("<IIIhhhhI", 0, exstyle, item_style, ix, iy, icx, icy, ident & 0xFFFFFFFF)
        out += class_field(cls) + utf16z(text) + b"\0\0"  # no creation data
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            data = compile_dialog(parse(f.read()))
    except DialogError as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    if os.path.exists(argv[2]):
        with open(argv[2], "rb") as f:
            if f.read() == data:
                return 0
    os.makedirs(os.path.dirname(os.path.abspath(argv[2])), exist_ok=True)
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
