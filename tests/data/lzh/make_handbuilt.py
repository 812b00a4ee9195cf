#!/usr/bin/env python3
"""Writes the hand-built LZH fixtures of this folder, byte by byte (all data stored as -lh0-)."""
import struct

def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

DOS_TIME = (45 << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (34 << 5) | 28  # 2025-06-15 12:34:56

def level0(name, data, method=b'-lh0-', unix_mode=None, crc=None, mtime=1750000000, attr=0x20, fix_sum=True,
           os_id=None):
    ext = b'' if os_id is None else os_id  # an OS ID alone after the CRC, as Amiga LhA wrote it
    if unix_mode is not None:
        ext = b'U\x00' + struct.pack('<IHHH', mtime, unix_mode, 1000, 1000)
    body = (method + struct.pack('<IIIBB', len(data), len(data), DOS_TIME, attr, 0) + bytes([len(name)]) + name
            + struct.pack('<H', crc16(data) if crc is None else crc) + ext)
    s = sum(body) & 0xFF if fix_sum else (sum(body) + 1) & 0xFF
    return bytes([len(body), s]) + body + data

def ext2(t, payload):
    return bytes([t]) + payload

def chain(exts, wide=False):
    """Extended headers as a chain: each carries the size of the next one at its end."""
    out = b''
    fmt = '<I' if wide else '<H'
    sizes = [len(e) + (4 if wide else 2) for e in exts] + [0]
    first = sizes[0]
    for i, e in enumerate(exts):
        out += e + struct.pack(fmt, sizes[i + 1])
    return first, out

def level1(name, data, exts=(), method=b'-lh0-'):
    first, ext = chain(list(exts))
    body = (method + struct.pack('<IIIBB', len(data) + len(ext), len(data), DOS_TIME, 0x20, 1)
            + bytes([len(name)]) + name + struct.pack('<H', crc16(data)) + b'M' + struct.pack('<H', first))
    return bytes([len(body), sum(body) & 0xFF]) + body + ext + data

def level2(data, exts, method=b'-lh0-', mtime=1750000000, os_id=b'U', bad_crc=False, packed=None, size=None):
    exts = [ext2(0x00, b'\x00\x00')] + list(exts)
    first, ext = chain(exts)
    total = 26 + len(ext)
    hdr = bytearray(struct.pack('<H', total) + method
                    + struct.pack('<IIIBBH', len(data) if packed is None else packed,
                                  len(data) if size is None else size, mtime, 0x20, 2, crc16(data))
                    + os_id + struct.pack('<H', first) + ext)
    c = crc16(bytes(hdr)) ^ (1 if bad_crc else 0)
    hdr[27:29] = struct.pack('<H', c)  # the 0x00 extended header's CRC field
    return bytes(hdr) + data

def level3(data, exts, method=b'-lh0-', mtime=1750000000):
    exts = [ext2(0x00, b'\x00\x00')] + list(exts)
    first, ext = chain(exts, wide=True)
    total = 32 + len(ext)
    hdr = bytearray(struct.pack('<H', 4) + method
                    + struct.pack('<IIIBBH', len(data), len(data), mtime, 0x20, 3, crc16(data))
                    + b'w' + struct.pack('<II', total, first) + ext)
    hdr[33:35] = struct.pack('<H', crc16(bytes(hdr)))
    return bytes(hdr) + data

END = b'\x00'

def write(name, content):
    with open(name, 'wb') as f:
        f.write(content)

# CP932 names whose trail bytes are 0x5C (ソ 83 5C, 表 95 5C, 能 94 5C) next to real "\" separators.
write('trail5c.lzh',
      level0(b'\x83\x5c\x83\x74\x83\x67\\\x95\x5c.txt', b'sofuto hyou\n')
      + level1(b'\x94\x5c.txt', b'nou\n', exts=[ext2(0x02, b'\x95\x5c\x8e\xa6\xff')])
      + level2(b'upper\n', [ext2(0x01, b'README.TXT'), ext2(0x02, b'DOCS\xff')])
      + END)

# Names that try to leave the destination, and one good entry.
write('traversal.lzh',
      level1(b'..\\evil1.txt', b'evil\n')
      + level1(b'a\\..\\..\\evil2.txt', b'evil\n')
      + level0(b'C:\\evil3.txt', b'evil\n')
      + level2(b'evil\n', [ext2(0x01, b'evil4.txt'), ext2(0x02, b'..\xff..\xff')])
      + level1(b'good.txt', b'good\n')
      + END)

# Unix symlinks (mode 0120777, "name|target"): one leading out, one inside, then a file below
# the outward link's name, and a link whose name's last byte (ポ, 83 7C) looks like the "|".
write('symlinks.lzh',
      level0(b'out|..\\..\\outside', b'', method=b'-lhd-', unix_mode=0o120777)
      + level0(b'good.txt', b'good\n', unix_mode=0o100644)
      + level0(b'sub\\in|..\\good.txt', b'', method=b'-lhd-', unix_mode=0o120777)
      + level0(b'out\\x.txt', b'through the link\n', unix_mode=0o104755)
      + level0(b'\x83\x7c.lnk|good.txt', b'', method=b'-lhd-', unix_mode=0o120777)  # ポ ends in 0x7C
      + END)

# Level 3: name, folder, MS-DOS attribute (read-only), Windows times, 64-bit sizes, Unix mode.
ft = (1700000000 + 11644473600) * 10000000
data3 = b'level three\n'
write('level3.lzh',
      level3(data3, [ext2(0x01, b'L3.txt'), ext2(0x02, b'deep\xffer\xff'), ext2(0x40, b'\x21\x00'),
                     ext2(0x41, struct.pack('<QQQ', ft, ft, ft)),
                     ext2(0x42, struct.pack('<QQ', len(data3), len(data3))), ext2(0x50, struct.pack('<H', 0o644))])
      + level3(b'', [ext2(0x02, b'emptydir\xff')], method=b'-lhd-')
      + END)

# UTF-8 names announced by code page 65001, and UTF-16 names beside CP932 ones.
write('unicode.lzh',
      level2(b'utf8\n', [ext2(0x01, '日本語.txt'.encode()), ext2(0x46, struct.pack('<I', 65001))])
      + level2(b'utf16\n', [ext2(0x01, b'_.txt'), ext2(0x44, 'Ünï.txt'.encode('utf-16-le')),
                            ext2(0x45, 'Ördner'.encode('utf-16-le') + b'\xff\xff')])
      + END)

# A self-extracting stub (junk that is no header) before a level-1 archive.
write('sfx.lzh', b'MZ' + bytes(range(256)) * 8 + level1(b'inside.txt', b'found\n') + END)

# Damaged archives.
good = level1(b'first.txt', b'first\n')
write('bad_checksum.lzh', good + level0(b'second.txt', b'x\n', fix_sum=False) + END)
write('bad_header_crc.lzh', good + level2(b'x\n', [ext2(0x01, b'second.txt')], bad_crc=True) + END)
# An extended header whose length runs past its header.
h = bytearray(level2(b'x\n', [ext2(0x01, b'second.txt')]))
h[24:26] = struct.pack('<H', 0x7000)
write('bad_ext_length.lzh', good + bytes(h) + END)
# The data CRC does not match.
write('bad_data_crc.lzh', good + level0(b'crcfail.txt', b'damaged data\n', crc=0x1234) + END)
# A packed size far past the end of the file.
write('bad_packed_size.lzh', good + level2(b'short', [ext2(0x01, b'huge.bin')], packed=0x7FFFFFF0, size=0x7FFFFFF0))
# A level byte that does not exist.
h = bytearray(level0(b'lvl.txt', b'x'))
h[20] = 7
write('bad_level.lzh', bytes(h) + level1(b'second.txt', b'sound\n') + END)
# No entries at all: only the end marker.
write('empty.lzh', END)
# Latin-1 names from a Western DOS or Windows LHA, "\" between folders. é (0xE9) is a CP932 lead
# byte, so read as CP932 "café\" would swallow its separator; "été.txt" ends in é + "." and is
# not CP932 at all, which is what tells this archive's names apart from Japanese ones.
write('latin1.lzh',
      level0('café\\menu.txt'.encode('latin-1'), b'menu\n')
      + level0('résumé\\été.txt'.encode('latin-1'), b'summer\n')
      + level0('naïve.txt'.encode('latin-1'), b'naive\n')
      + END)

# Amiga LhA (OS ID 'A'), Latin-1 names: "català\\" ends in à = E0, which with the "\\" after it CP932
# reads as one kanji, so the file would land in a folder "catal濬mui.catalog". Level 0 (the OS ID
# after the CRC) and level 2 (folder header 0x02, the "\\" a 0xFF).
write('amiga_h0.lzh',
      level0('català\\mui.catalog'.encode('latin-1'), b'catalan\n', os_id=b'A')
      + level0('català\\Léame.txt'.encode('latin-1'), b'readme\n', os_id=b'A')
      + END)
write('amiga_h2.lzh',
      level2(b'catalan\n', [ext2(0x01, b'mui.catalog'), ext2(0x02, 'català'.encode('latin-1') + b'\xff')], os_id=b'A')
      + level2(b'readme\n', [ext2(0x01, 'Léame.txt'.encode('latin-1')), ext2(0x02, 'català'.encode('latin-1') + b'\xff')],
               os_id=b'A')
      + END)
