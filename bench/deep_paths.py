#!/usr/bin/env python3
"""Peak memory of extracting small archives whose members lie very deep in folders.

Usage: bench/deep_paths.py BUILD_BIN_DIR [--keep DIR]

Each archive is written here byte by byte (every member stored), is well under 1 MB, and is
extracted once by bench_driver (the program's own library binding) pinned to two CPUs, under
/usr/bin/time -v; the line printed per archive gives its size, the library's result and the
peak resident memory. The target is that extracting any archive under 1 MB peaks under 64 MiB.

  zip-10000       one file 10,000 folders deep (20 KB of name)
  zip-32000       one file 32,000 folders deep
  zip-4x32000     four files 32,000 folders deep, each under its own top folder (512 KB)
  lzh-2x30000     two files 30,000 folders deep, each under its own top folder (level-2 headers,
                  the folders in one folder header of 60 KB each; 120 KB)
  zip-100x2000    100 files 2,000 folders deep, each under its own top folder (800 KB): paths
                  the file system takes, so all of them are written, in batches of files
                  extracted at once

Nothing is kept unless --keep names a folder for the archives.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def zip_archive(members):
    """members: (name bytes, data bytes); stored, made on Unix."""
    out, central = b"", b""
    for name, data in members:
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x2100, crc, len(data), len(data), len(name), 0)
        out += name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 0, 0, 0, 0x2100, crc, len(data),
                               len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, offset)
        central += name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(out), 0)
    return out + central + end


def lzh_archive(members):
    """members: (folder components, file name, data); level-2 headers, -lh0-, OS 'U'."""
    out = b""
    for folders, name, data in members:
        exts = [b"\x00\x00\x00", b"\x01" + name, b"\x02" + b"\xff".join(folders), b"\x50" + struct.pack("<H", 0o100644)]
        h = struct.pack("<H5sIIIBBHc", 0, b"-lh0-", len(data), len(data), 961070400, 0x20, 2, crc16(data), b"U")
        crc_at = None
        for e in exts:
            h += struct.pack("<H", len(e) + 2)
            if crc_at is None:
                crc_at = len(h) + 1
            h += e
        h += b"\x00\x00"
        if len(h) & 0xFF == 0:
            h += b"\x00"
        assert len(h) <= 0xFFFF, "an LZH header holds at most 64 KiB"
        h = struct.pack("<H", len(h)) + h[2:]
        h = h[:crc_at] + struct.pack("<H", crc16(h)) + h[crc_at + 2:]
        out += h + data
    return out + b"\x00"


def deep_name(letter, depth, leaf=b"f.txt"):
    return (letter + b"/") * depth + leaf


def archives():
    data = b"deep\n"
    yield "zip-10000", ".zip", zip_archive([(deep_name(b"a", 10000), data)])
    yield "zip-32000", ".zip", zip_archive([(deep_name(b"a", 32000), data)])
    yield "zip-4x32000", ".zip", zip_archive([(deep_name(c, 32000), data) for c in (b"a", b"b", b"c", b"d")])
    yield "lzh-2x30000", ".lzh", lzh_archive([([c] * 30000, b"f.txt", data) for c in (b"a", b"b")])
    yield "zip-100x2000", ".zip", zip_archive([(b"t%03d/" % i + deep_name(b"a", 1999), data) for i in range(100)])


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    bindir = os.path.abspath(sys.argv[1])
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    driver = os.path.join(bindir, "bench_driver")
    work = tempfile.mkdtemp(prefix="tovra-deep-")
    try:
        for label, ext, data in archives():
            path = os.path.join(keep or work, label + ext)
            with open(path, "wb") as f:
                f.write(data)
            dest = os.path.join(work, "out-" + label)
            run = subprocess.run(["taskset", "-c", "0,1", "/usr/bin/time", "-v", driver, bindir, "extract", path, dest],
                                 capture_output=True, text=True)
            peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
            result = re.search(r"rc=(-?\d+)", run.stdout)
            print("%-12s %7d bytes  result %-3s peak %8.1f MiB" %
                  (label, len(data), result.group(1) if result else "?", int(peak.group(1)) / 1024 if peak else -1))
            # rm -r walks a deep tree with descriptors, as the extraction made it.
            subprocess.run(["rm", "-rf", dest])
    finally:
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
