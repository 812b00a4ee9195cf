#!/usr/bin/env python3
"""Writes a stored ZIP and an LZH (level-2 headers, -lh0-) of many empty files, byte by byte.

Usage: bench/gen_million.py OUT_DIR [COUNT]   (COUNT defaults to 1,000,000)

Makes OUT_DIR/million.zip and OUT_DIR/million.lzh in a few seconds; the archivers themselves would
take many minutes for a million names. Files are named dNNNN/fNNNNNNN, a thousand to a folder, all
with the same time, so the output is the same on every run.
"""
import os
import struct
import sys

PER_FOLDER = 1000
MTIME = 1577934245  # 2020-01-02 03:04:05 UTC
DOS_TIME = (3 << 11) | (4 << 5) | (5 // 2)
DOS_DATE = ((2020 - 1980) << 9) | (1 << 5) | 2


def names(count):
    for i in range(count):
        yield "d%04d" % (i // PER_FOLDER), "f%07d" % i


def write_zip(path, count):
    cdir = bytearray()
    offset = 0
    with open(path, "wb") as out:
        chunk = bytearray()
        for folder, leaf in names(count):
            name = (folder + "/" + leaf).encode()
            chunk += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, DOS_TIME, DOS_DATE, 0, 0, 0, len(name), 0)
            chunk += name
            cdir += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 10, 0, 0, DOS_TIME, DOS_DATE,
                                0, 0, 0, len(name), 0, 0, 0, 0, 0o100644 << 16, offset)
            cdir += name
            offset += 30 + len(name)
            if len(chunk) > 1 << 20:
                out.write(chunk)
                chunk.clear()
        out.write(chunk)
        out.write(cdir)
        cd_offset, cd_size = offset, len(cdir)
        end = cd_offset + cd_size
        many = count > 0xFFFF
        if many:
            # More entries than the classic end record counts: the ZIP64 end record and its locator.
            out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size, cd_offset))
            out.write(struct.pack("<IIQI", 0x07064B50, 0, end, 1))
        n = 0xFFFF if many else count
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, cd_size, cd_offset, 0))


def crc16_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    return table


TABLE = crc16_table()


def crc16(data):
    c = 0
    for b in data:
        c = (c >> 8) ^ TABLE[(c ^ b) & 0xFF]
    return c


def lzh_header(folder, leaf):
    """One level-2 header with its CRC field zero, the CRC field's place and the names' places."""
    dirname = folder.encode() + b"\xff"
    filename = leaf.encode()
    ext = bytearray(struct.pack("<H", 5))  # the first extended header's size ends the base
    ext += b"\x00\x00\x00" + struct.pack("<H", 3 + len(dirname))  # common: the header CRC, filled in later
    dir_pos = 24 + len(ext) + 1
    ext += b"\x02" + dirname + struct.pack("<H", 3 + len(filename))
    file_pos = 24 + len(ext) + 1
    ext += b"\x01" + filename + b"\x00\x00"  # no further extended header
    total = 24 + len(ext)
    base = struct.pack("<H5sIIIBBHB", total, b"-lh0-", 0, 0, MTIME, 0x20, 2, 0, ord("U"))
    places = list(range(dir_pos, dir_pos + len(folder))) + list(range(file_pos, file_pos + len(leaf)))
    return bytearray(base + ext), 24 + 2 + 1, places


def write_lzh(path, count):
    # Every header has the same length and differs only in its names' characters. CRC-16 with a
    # zero start and no final xor is linear, so a header's CRC is the template's xor the CRC of
    # each character's difference at its place: a few lookups a header, not a byte loop in Python.
    template, crc_pos, places = lzh_header("d0000", "f0000000")
    assert template[0] != 0, "a level-2 header whose size ends in a zero byte reads as the end"
    base_crc = crc16(template)
    zero = bytes(len(template))
    delta = {}
    for p in places:
        for ch in range(256):
            unit = bytearray(zero)
            unit[p] = ch ^ template[p]
            delta[p, ch] = crc16(unit)
    with open(path, "wb") as out:
        chunk = bytearray()
        for folder, leaf in names(count):
            header = bytearray(template)
            crc = base_crc
            for p, ch in zip(places, (folder + leaf).encode()):
                header[p] = ch
                crc ^= delta[p, ch]
            header[crc_pos:crc_pos + 2] = struct.pack("<H", crc)
            chunk += header
            if len(chunk) > 1 << 20:
                out.write(chunk)
                chunk.clear()
        chunk += b"\x00"  # the end of the archive
        out.write(chunk)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 1_000_000
    os.makedirs(out, exist_ok=True)
    write_zip(os.path.join(out, "million.zip"), count)
    write_lzh(os.path.join(out, "million.lzh"), count)


if __name__ == "__main__":
    main()
