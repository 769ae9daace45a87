#!/usr/bin/env python3
"""Writes a program's version resource (a VS_VERSIONINFO block with its fixed file information).

Usage: make_version.py OUTPUT MAJOR MINOR BUILD
The file and product versions are MAJOR.MINOR.0.BUILD. The file changes only when its bytes do,
so a configure run does not rebuild what embeds it.
"""
import struct
import sys


def version_block(major, minor, build):
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    header_size = 6 + len(key)
    padding = (4 - header_size % 4) % 4
    ms = (major << 16) | minor
    ls = build & 0xFFFF
    fixed = struct.pack(
        "<13I",
        0xFEEF04BD,  # signature
        0x00010000,  # structure version
        ms, ls,      # file version
        ms, ls,      # product version
        0x3F, 0,     # flags mask, flags
        0x00040004,  # VOS_NT_WINDOWS32
        1, 0,        # VFT_APP, no subtype
        0, 0)        # no date
    total = header_size + padding + len(fixed)
    return struct.pack("<3H", total, len(fixed), 0) + key + b"\0" * padding + fixed


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    data = version_block(int(argv[2]), int(argv[3]), int(argv[4]))
    try:
        with open(argv[1], "rb") as f:
            if f.read() == data:
                return 0
    except OSError:
        pass
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
