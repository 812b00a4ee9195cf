#!/usr/bin/env python3
"""Builds the hand-made ARJ fixtures of this folder byte by byte (stored members only).

    python3 make_handmade.py      # writes traversal.arj and dos.arj here
"""
import struct
import zlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def header(fields, name, comment=b""):
    (host, flags, method, ftype, stamp, packed, orig, crc, mode) = fields
    first = struct.pack("<BBBBBBBBIIIIHHBB", 46, 11, 1, host, flags, method, ftype, 0,
                        stamp, packed, orig, crc, 0, mode, 0, 0)
    first += struct.pack("<IIII", 0, 0, 0, 0)  # ext position, access and creation times, size
    body = first + name + b"\0" + comment + b"\0"
    return b"\x60\xea" + struct.pack("<H", len(body)) + body + struct.pack("<I", zlib.crc32(body)) + b"\0\0"


def archive(host, stamp, members):
    out = header((host, 0x10 if host == 2 else 0, 0, 2, stamp, stamp, 0, 0, 0), b"made.arj")
    for name, data, ftype, mode, flags in members:
        out += header((host, flags, 0, ftype, stamp, len(data), len(data), zlib.crc32(data), mode), name)
        out += data
    return out + b"\x60\xea\0\0"


UNIX_STAMP = 1709618828  # 2024-03-05 06:07:08 UTC
DOS_STAMP = ((2024 - 1980) << 25) | (3 << 21) | (5 << 16) | (6 << 11) | (7 << 5) | (8 // 2)

traversal = archive(2, UNIX_STAMP, [
    (b"ok.txt", b"fine\n", 0, 0o100644, 0x10),
    (b"../evil.txt", b"up one\n", 0, 0o100644, 0x10),
    (b"/tmp/abs-evil.txt", b"absolute\n", 0, 0o100644, 0x10),
    (b"a/../../up.txt", b"up two\n", 0, 0o100644, 0x10),
    (b"..\\dos-evil.txt", b"backslash\n", 0, 0o100644, 0x10),
    (b"\x95\\..\\..\\trail-evil.txt", b"trail byte\n", 0, 0o100644, 0x10),
    (b"also-ok.txt", b"fine too\n", 0, 0o100644, 0x10),
])
with open(os.path.join(HERE, "traversal.arj"), "wb") as f:
    f.write(traversal)

dos = archive(0, DOS_STAMP, [
    (b"DIR", b"", 3, 0x10, 0),
    (b"DIR\\FILE.TXT", b"dos text\r\n", 1, 0x21, 0),
    (b"\x95\\\\\x83\\.TXT", b"cp932 under a backslash\r\n", 0, 0x20, 0),
    (b"HIDDEN.SYS", b"hs\r\n", 0, 0x06, 0),
])
with open(os.path.join(HERE, "dos.arj"), "wb") as f:
    f.write(dos)
