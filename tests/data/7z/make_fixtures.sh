#!/usr/bin/env bash
# Remakes the 7z fixtures of this folder with 7zz (see README.md). Sources are stamped
# 2024-03-05 06:07:08 UTC; 7zz stores that time, so a rerun gives the same members (the archives'
# bytes may differ in 7zz's own version stamp only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
stamp='2024-03-05 06:07:08 UTC'
mkdir -p src/docs src/empty_dir 'src/日本語'
printf 'hello world\n' > src/a.txt
python3 -c "import random; r=random.Random(7); print(''.join(r.choice('abcdefgh \n') for _ in range(20000)), end='')" > src/docs/big.txt
: > src/empty.txt
printf '日本語のテキスト\n' > 'src/日本語/テスト.txt'
# A small x86 program's bytes for the branch filters: the E8/E9 calls BCJ and BCJ2 rewrite.
python3 -c "
import random, sys
r = random.Random(3)
out = bytearray()
for i in range(1500):
    out += bytes([0xE8]) + r.getrandbits(16).to_bytes(4, 'little') + bytes(r.choice([0x90, 0x55, 0x89, 0xC3]) for _ in range(3))
sys.stdout.buffer.write(out)" > src/code.bin
find src -exec touch -h -d "$stamp" {} +
z() { rm -f "$here/$1"; (cd src && 7zz a -bd -y "${@:2}" "$here/$1" . >/dev/null); }
z lzma.7z -m0=LZMA -ms=off
z lzma2.7z -m0=LZMA2 -ms=off
z ppmd.7z -m0=PPMd -ms=off
z bcj.7z -m0=BCJ -m1=LZMA2 -ms=off
z bcj2.7z -m0=BCJ2 -m1=LZMA:d20 -m2=LZMA:d20 -m3=LZMA:d20 -mb0s0:1 -mb0s1:2 -mb0s2:3 -ms=off
z deflate.7z -m0=Deflate -ms=off
z bzip2.7z -m0=BZip2 -ms=off
z solid.7z -m0=LZMA2 -ms=on
z encrypted.7z -m0=LZMA2 -ms=off -psecret
z encrypted_headers.7z -m0=LZMA2 -psecret -mhe=on
# One member encrypted, the others not: two archives' worth, the second added with a password.
rm -f "$here/mixed.7z"
(cd src && 7zz a -bd -y -ms=off "$here/mixed.7z" a.txt docs >/dev/null && 7zz a -bd -y -ms=off -psecret "$here/mixed.7z" empty.txt '日本語' >/dev/null)
# A set of volumes of 20,000 bytes each.
rm -f "$here"/volumes.7z.*
(cd src && 7zz a -bd -y -mx=0 -v20000 "$here/volumes.7z" . >/dev/null)
# Damage: cut short, and a flipped byte inside the packed data.
head -c 2000 "$here/lzma2.7z" > "$here/truncated.7z"
python3 - "$here/lzma2.7z" "$here/flipped.7z" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
d[32 + 3000] ^= 0x55
open(sys.argv[2], 'wb').write(bytes(d))
PY
# A dictionary too large: lzma.7z's coder made again with a plain header (-mhc=off), its LZMA
# dictionary size patched to 4 GiB - 1 and 1.5 GiB, the header's CRCs made right again.
rm -f "$work/plain.7z"
(cd src && 7zz a -bd -y -m0=LZMA -ms=off -mhc=off "$work/plain.7z" a.txt >/dev/null)
python3 - "$work/plain.7z" "$here" <<'PY'
import struct, sys, zlib
d = bytearray(open(sys.argv[1], 'rb').read())
off, size = struct.unpack_from('<QQ', d, 12)
at = d.index(b'\x03\x01\x01\x05\x5d', 32 + off) + 5
for name, dictionary in (('bigdict.7z', 0xFFFFFFFF), ('bigdict15.7z', 0x60000000)):
    e = bytearray(d)
    struct.pack_into('<I', e, at, dictionary)
    struct.pack_into('<I', e, 28, zlib.crc32(e[32 + off:32 + off + size]))
    struct.pack_into('<I', e, 8, zlib.crc32(e[12:32]))
    open(sys.argv[2] + '/' + name, 'wb').write(bytes(e))
PY
