#!/usr/bin/env python3
"""Self-extracting programs for the tests: a small Windows program written here, byte by byte,
with an archive made by a real tool after it. The program does nothing (its one section returns
at once); it only has to look like what stands in front of a self-extracting archive.

Run from this folder: python3 make_exes.py (zip -A from Debian's zip adjusts zip_adjusted.exe)."""
import os
import random
import struct
import subprocess
import tempfile


def pe_stub(section_size=0x200, sections=1):
    """An MS-DOS header, the PE header, one section table and the sections' stored bytes."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<HH", dos, 2, 0x90, 3)  # the MS-DOS image: the header's first page or so
    struct.pack_into("<I", dos, 0x3C, 0x80)  # where the PE header is
    dos_program = b"\x0e\x1f\xb4\x4c\xcd\x21"  # push cs; pop ds; mov ah,4Ch; int 21h: ends at once
    head = bytes(dos) + dos_program.ljust(0x80 - 64, b"\0")
    optional_size = 0xE0
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C, sections, 0x5F5E1000, 0, 0, optional_size, 0x0102)
    headers_size = 0x200
    image = 0x1000 + sections * 0x1000
    opt = bytearray(optional_size)
    struct.pack_into("<HBBIIIIII", opt, 0, 0x10B, 1, 0, section_size * sections, 0, 0, 0x1000, 0x1000, 0)
    struct.pack_into("<III", opt, 28, 0x400000, 0x1000, 0x200)
    struct.pack_into("<HHHHHH", opt, 40, 4, 0, 0, 0, 4, 0)
    struct.pack_into("<IIII", opt, 56, image, headers_size, 0, 3)  # size of image and of headers; console
    struct.pack_into("<IIIIII", opt, 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    table = b""
    for i in range(sections):
        table += struct.pack("<8sIIIIIIHHI", b".text" if i == 0 else b".data%d" % i, section_size,
                             0x1000 * (i + 1), section_size, headers_size + i * section_size, 0, 0, 0, 0, 0x60000020)
    headers = (head + coff + bytes(opt) + table).ljust(headers_size, b"\0")
    rng = random.Random(20270104)  # the sections: "ret", then fixed filler that is no archive
    body = b"\xc3" + bytes(rng.randrange(256) for _ in range(section_size * sections - 1))
    return headers + body


def dos_stub(size=1536):
    """An MS-DOS program (no PE header) whose image is `size` bytes, as old LZH self-extractors."""
    dos = bytearray(size)
    dos[0:2] = b"MZ"
    struct.pack_into("<HHHH", dos, 2, size % 512, (size + 511) // 512, 0, 4)
    dos[64:70] = b"\x0e\x1f\xb4\x4c\xcd\x21"
    return bytes(dos)


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def read(name):
    with open(name, "rb") as f:
        return f.read()


stub = pe_stub()
write("stub.exe", stub)
write("lzh.exe", stub + read("../lzh/jlha_h1_lh6.lzh"))
write("zip.exe", stub + read("../app/three.zip"))
write("zip_adjusted.exe", stub + read("../app/three.zip"))
subprocess.run(["zip", "-q", "-A", "zip_adjusted.exe"], check=True)
write("cab.exe", stub + read("../cab/mszip.cab"))
write("arj.exe", stub + read("../arj/m1.arj"))
write("dos_lzh.exe", dos_stub() + read("../app/three.lzh"))

# 7zz's own archive of two small files (LZMA2), alone and after the program.
with tempfile.TemporaryDirectory() as tmp:
    os.makedirs(os.path.join(tmp, "docs"))
    for name, text in (("hello.txt", "hello\n"), ("docs/long.txt", "abc" * 300 + "\n")):
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)
        os.utime(os.path.join(tmp, name), (981173106, 981173106))  # 2001-02-03 04:05:06 UTC
    if os.path.exists("plain.7z"):
        os.remove("plain.7z")
    subprocess.run(["7zz", "a", "-t7z", "-m0=lzma2", "-bd", "-bso0", os.path.abspath("plain.7z"), "hello.txt", "docs"],
                   cwd=tmp, check=True)
write("7z.exe", stub + read("plain.7z"))
