#!/usr/bin/env python3
"""Makes the CAB test fixtures in this folder (see README.md): some with gcab, the rest byte by
byte. Run from anywhere; it writes next to itself. gcab stamps the current time into its
cabinets, so rerunning changes those files' dates but nothing the tests look at."""
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Fixed DOS date and time for the hand-made cabinets: 2001-02-03 04:05:06.
DOS_DATE = ((2001 - 1980) << 9) | (2 << 5) | 3
DOS_TIME = (4 << 11) | (5 << 5) | (6 // 2)


def big_text():
    """70,000 bytes of varied lines: large enough for three data blocks, not all one byte."""
    out = bytearray()
    n = 0
    while len(out) < 70000:
        out += b"line %05d: the quick brown fox jumps over the lazy dog %d\n" % (n, (n * 7919) % 1000)
        n += 1
    return bytes(out[:70000])


def checksum(data, seed=0):
    """The CFDATA checksum: XOR of little-endian words, the odd tail bytes folded in high first."""
    c = seed
    whole = len(data) // 4 * 4
    for i in range(0, whole, 4):
        c ^= struct.unpack_from("<I", data, i)[0]
    tail = data[whole:]
    ul = 0
    if len(tail) == 3:
        ul = (tail[0] << 16) | (tail[1] << 8) | tail[2]
    elif len(tail) == 2:
        ul = (tail[0] << 8) | tail[1]
    elif len(tail) == 1:
        ul = tail[0]
    return c ^ ul


def data_block(payload, good_sum=True, uncomp=None):
    sizes = struct.pack("<HH", len(payload), len(payload) if uncomp is None else uncomp)
    s = checksum(sizes, checksum(payload))
    if not good_sum:
        s ^= 0x5A5A5A5A
    return struct.pack("<I", s) + sizes + payload


def cabinet(folders, files, flags=0, prev=None, nxt=None, set_id=0x1234, index=0, comp=0):
    """A cabinet of stored folders (or, with comp=1, MSZIP ones, whose blocks are given made).

    folders: list of lists of block payloads (bytes); a block may also be a tuple
             (payload, good_sum[, uncompressed size]): a block split across cabinets has
             uncompressed size 0 in all but its last piece, which gives the whole block's.
    files:   list of (name bytes, length, offset in folder, folder index, attributes).
    prev/nxt: (cabinet name, disk name) of the neighbours in a set.
    """
    if prev:
        flags |= 0x0001
    if nxt:
        flags |= 0x0002
    head_len = 36
    names = b""
    if prev:
        names += prev[0] + b"\0" + prev[1] + b"\0"
    if nxt:
        names += nxt[0] + b"\0" + nxt[1] + b"\0"
    folder_table_len = 8 * len(folders)
    file_table = b""
    for name, length, offset, folder, attribs in files:
        file_table += struct.pack("<IIHHHH", length, offset, folder, DOS_DATE, DOS_TIME, attribs) + name + b"\0"
    files_at = head_len + len(names) + folder_table_len
    data_at = files_at + len(file_table)
    folder_table = b""
    data = b""
    for blocks in folders:
        folder_table += struct.pack("<IHH", data_at + len(data), len(blocks), comp)
        for b in blocks:
            data += data_block(b) if isinstance(b, bytes) else data_block(*b)
    total = data_at + len(data)
    header = b"MSCF" + struct.pack(
        "<IIIIIBBHHHHH", 0, total, 0, files_at, 0, 3, 1, len(folders), len(files), flags, set_id, index
    )
    out = header + names + folder_table + file_table + data
    assert len(out) == total
    return out


def mszip_blocks(data):
    """MSZIP blocks of 32 KiB as (payload, uncompressed size): "CK" and a deflate stream whose
    history is the block before."""
    blocks, prev = [], b""
    for i in range(0, len(data), 32768):
        chunk = data[i : i + 32768]
        z = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=prev) if prev else zlib.compressobj(9, zlib.DEFLATED, -15)
        blocks.append((b"CK" + z.compress(chunk) + z.flush(), len(chunk)))
        prev = chunk
    return blocks


def split_last(blocks):
    """The folder's blocks with the last one split in two pieces across a cabinet boundary: the
    blocks for this cabinet (the first piece with uncompressed size 0) and the rest's piece."""
    payload, size = blocks[-1]
    cut = len(payload) // 2
    here = [(p, True, n) for p, n in blocks[:-1]] + [(payload[:cut], True, 0)]
    return here, (payload[cut:], True, size)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def gcab(out, files, compress):
    with tempfile.TemporaryDirectory() as tmp:
        for rel, content in files:
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        args = ["gcab", "-cz" if compress else "-c", os.path.join(HERE, out)] + [rel for rel, _ in files]
        subprocess.run(args, cwd=tmp, check=True)


def mixed_files():
    """Files for a many-block MSZIP folder: incompressible bytes (deflate's stored blocks), text,
    zeros, an empty file, and sizes that start and end files inside blocks."""
    import random
    rng = random.Random(20261216)
    noise = bytes(rng.getrandbits(8) for _ in range(100_003))
    lines = b"".join(b"%06d the cabinet keeps its history for %d blocks\n" % (n, n % 97) for n in range(2600))
    return [
        ("noise.bin", noise),
        ("text/lines.txt", lines),
        ("empty.txt", b""),
        ("zeros.bin", bytes(50_000)),
        ("tail.txt", b"the last few bytes\n"),
    ]


def main_mixed():
    gcab("mszip_mixed.cab", mixed_files(), compress=True)


def main():
    main_mixed()
    small = b"hello world\n"
    big = big_text()
    gcab("stored.cab", [("a.txt", small), ("sub/big.txt", big)], compress=False)
    gcab("mszip.cab", [("a.txt", small), ("sub/big.txt", big)], compress=True)
    # gcab marks a non-ASCII name as UTF-8 (attribute 0x80).
    gcab("utf8name.cab", [("日本語/テスト.txt", b"utf-8\n")], compress=False)

    # A CP932 name: gcab writes an 11-byte UTF-8 placeholder, which is then overwritten with the
    # 11 CP932 bytes of 表\漢字.txt (表 = 95 5C) and the UTF-8 flag cleared.
    placeholder = "é/abcd.txt"
    gcab("cp932name.cab", [(placeholder, b"cp932\n")], compress=False)
    path = os.path.join(HERE, "cp932name.cab")
    raw = bytearray(open(path, "rb").read())
    stored = placeholder.replace("/", "\\").encode()
    target = "表\\漢字.txt".encode("cp932")
    assert len(stored) == len(target) == 11
    at = raw.index(stored + b"\0")
    raw[at : at + 11] = target
    attr_at = at - 2
    attribs = struct.unpack_from("<H", raw, attr_at)[0]
    assert attribs & 0x80, "gcab was expected to set the UTF-8 flag"
    struct.pack_into("<H", raw, attr_at, attribs & ~0x80)
    with open(path, "wb") as f:
        f.write(raw)

    # Names that try to leave the destination, and one harmless file after them.
    evil = [b"../evil1.txt", b"..\\evil2.txt", b"a\\..\\..\\evil3.txt", b"ok.txt"]
    body = b"".join(n + b"\n" for n in evil)
    files, off = [], 0
    for n in evil:
        files.append((n, len(n) + 1, off, 0, 0x20))
        off += len(n) + 1
    write("traversal.cab", cabinet([[body]], files))

    absn = [b"/tmp/tovra-abs1.txt", b"\\tovra-abs2.txt", b"C:\\tovra-abs3.txt", b"C:tovra-abs4.txt", b"ok.txt"]
    body = b"".join(n + b"\n" for n in absn)
    files, off = [], 0
    for n in absn:
        files.append((n, len(n) + 1, off, 0, 0x20))
        off += len(n) + 1
    write("absolute.cab", cabinet([[body]], files))

    # Second of two files sits in a block whose checksum is wrong; the first block is fine.
    write("badsum.cab", cabinet([[b"A" * 100, (b"B" * 100, False)]],
                                [(b"good.txt", 100, 0, 0, 0x20), (b"bad.txt", 100, 100, 0, 0x20)]))

    # Declares 2,000,000,000 bytes but holds 10.
    write("hugesize.cab", cabinet([[b"0123456789"]], [(b"huge.bin", 2000000000, 0, 0, 0x20)]))

    # Attribute letters: read-only, hidden, system, archive, and none.
    write("attribs.cab", cabinet([[b"rhsan"]], [(b"r", 1, 0, 0, 0x01), (b"h", 1, 1, 0, 0x02), (b"s", 1, 2, 0, 0x04),
                                               (b"a", 1, 3, 0, 0x20), (b"n", 1, 4, 0, 0x00)]))

    # A set of three. one.txt lies in part a; span.txt runs from a through b into c; tail.txt
    # is in a folder of its own in c. The folder's one 400-byte data block is split in three
    # pieces, one per cabinet, as cabinet sets split blocks. Part a names part b in upper case.
    one = bytes((i * 3) % 256 for i in range(100))
    span = bytes((i * 5 + 1) % 256 for i in range(300))
    tail = b"tail of the set\n" * 3 + b"!!"
    stream = one + span
    write("set_a.cab", cabinet([[(stream[0:200], True, 0)]],
                               [(b"one.txt", 100, 0, 0, 0x20), (b"span.txt", 300, 100, 0xFFFE, 0x20)],
                               nxt=(b"SET_B.CAB", b"disk 2"), index=0))
    write("set_b.cab", cabinet([[(stream[200:300], True, 0)]],
                               [(b"span.txt", 300, 100, 0xFFFF, 0x20)],
                               prev=(b"set_a.cab", b"disk 1"), nxt=(b"set_c.cab", b"disk 3"), index=1))
    write("set_c.cab", cabinet([[(stream[300:400], True, 400)], [tail]],
                               [(b"span.txt", 300, 100, 0xFFFD, 0x20), (b"tail.txt", len(tail), 0, 1, 0x20)],
                               prev=(b"set_b.cab", b"disk 2"), index=2))

    # A set of two in which the second cabinet's continued folder holds a file of its own after
    # the continued one (libmspack forgets such files when it joins the folder).
    extra = b"extra file in the continued folder\n"
    write("set2_a.cab", cabinet([[(stream[0:200], True, 0)]],
                                [(b"one.txt", 100, 0, 0, 0x20), (b"span.txt", 300, 100, 0xFFFE, 0x20)],
                                nxt=(b"set2_b.cab", b"disk 2"), set_id=0x5678, index=0))
    write("set2_b.cab", cabinet([[(stream[200:400], True, 400), extra]],
                                [(b"span.txt", 300, 100, 0xFFFD, 0x20), (b"extra.txt", len(extra), 400, 0, 0x20)],
                                prev=(b"set2_a.cab", b"disk 1"), set_id=0x5678, index=1))

    # A set of three MSZIP cabinets as cabinet makers write them: a folder that goes on in the next
    # cabinet ends in a block split between the two, and new files start a new folder.
    # msz_a: a1.txt, a2.txt (into msz_b). msz_b: a2.txt's end, b1.txt, b2.txt (into msz_c).
    # msz_c: b2.txt's end, c1.txt.
    texts = {}
    for name, n, seed in (("a1", 20000, 1), ("a2", 30000, 2), ("b1", 10000, 3), ("b2", 35000, 4), ("c1", 20000, 5)):
        lines, i = [], 0
        while sum(map(len, lines)) < n:
            lines.append(b"%s line %05d value %06d\n" % (name.encode(), i, (i * 7919 * seed) % 1000003))
            i += 1
        texts[name] = b"".join(lines)[:n]
    fa, carry_a = split_last(mszip_blocks(texts["a1"] + texts["a2"]))
    fb, carry_b = split_last(mszip_blocks(texts["b1"] + texts["b2"]))
    fc = [(p, True, n) for p, n in mszip_blocks(texts["c1"])]
    write("msz_a.cab", cabinet([fa], [(b"a1.txt", 20000, 0, 0, 0x20), (b"a2.txt", 30000, 20000, 0xFFFE, 0x20)],
                               nxt=(b"msz_b.cab", b"disk 2"), set_id=0x2323, index=0, comp=1))
    write("msz_b.cab", cabinet([[carry_a], fb],
                               [(b"a2.txt", 30000, 20000, 0xFFFD, 0x20), (b"b1.txt", 10000, 0, 1, 0x20),
                                (b"b2.txt", 35000, 10000, 0xFFFE, 0x20)],
                               prev=(b"msz_a.cab", b"disk 1"), nxt=(b"msz_c.cab", b"disk 3"),
                               set_id=0x2323, index=1, comp=1))
    write("msz_c.cab", cabinet([[carry_b], fc],
                               [(b"b2.txt", 35000, 10000, 0xFFFD, 0x20), (b"c1.txt", 20000, 0, 1, 0x20)],
                               prev=(b"msz_b.cab", b"disk 2"), set_id=0x2323, index=2, comp=1))

    # 50 files of 2,000 bytes in one stored folder, listed from the last to the first: decoding
    # them in listed order starts the folder over for every file.
    stream = bytes((i * 7 + i // 2000) % 256 for i in range(100000))
    blocks = [stream[i : i + 32768] for i in range(0, len(stream), 32768)]
    files = [(b"part%02d.bin" % k, 2000, k * 2000, 0, 0x20) for k in reversed(range(50))]
    write("backwards.cab", cabinet([blocks], files))

    # A cabinet after a 1,000-byte stub, as in a self-extracting program.
    inner = cabinet([[b"inside the stub\n"]], [(b"inner.txt", 16, 0, 0, 0x20)])
    write("embedded.cab", b"MZ" + bytes(998) + inner)


def main_names():
    """Cabinets whose names are in single-byte code pages, without the UTF-8 attribute (gcab
    cannot write them): byte by byte, one stored folder holding each file's name as its text."""
    for out, codec, names in [
        ("koi8r.cab", "koi8_r", ["Документы\\отчёт.txt", "Привет.txt", "новая папка\\файл.doc"]),
        ("latin1.cab", "latin-1", ["Café\\menü.txt", "résumé.doc", "Ça va.txt"]),
    ]:
        body, files = b"", []
        for name in names:
            text = (name + "\n").encode("utf-8")
            files.append((name.encode(codec), len(text), len(body), 0, 0x20))
            body += text
        write(out, cabinet([[body]], files))


if __name__ == "__main__":
    import sys
    # "mixed" remakes only mszip_mixed.cab and "names" only the cabinets of legacy names, leaving
    # the other cabinets' stamped dates alone.
    {"mixed": main_mixed, "names": main_names}.get(sys.argv[1] if sys.argv[1:] else "", main)()
