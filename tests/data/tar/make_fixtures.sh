#!/usr/bin/env bash
# Remakes the tar-family fixtures of this folder with GNU tar, gzip, bzip2, xz and zstd (see
# README.md). Every source file is stamped 2024-03-05 06:07:08 UTC, owners are 0, names sorted,
# so the archives come out the same each time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
stamp='2024-03-05 06:07:08 UTC'
T=(tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$stamp")

# The tree: text, an empty file, an empty folder, a Japanese name, a symlink and a hard link.
mkdir -p src/docs src/empty_dir
printf 'hello world\n' > src/a.txt
python3 -c "import random; r=random.Random(7); print(''.join(r.choice('abcdefgh \n') for _ in range(70000)), end='')" > src/docs/big.txt
: > src/empty.txt
printf '日本語のテキスト\n' > 'src/docs/日本語.txt'
ln -s ../a.txt src/docs/link.txt
ln src/a.txt src/hard.txt
chmod 0444 src/docs/big.txt
find src -exec touch -h -d "$stamp" {} +
(cd src && "${T[@]}" --format=ustar -cf "$here/ustar.tar" .)
(cd src && "${T[@]}" --format=ustar -cf - . | gzip -9n > "$here/ustar.tar.gz")
(cd src && "${T[@]}" --format=ustar -cf - . | bzip2 -9 > "$here/ustar.tar.bz2")
(cd src && "${T[@]}" --format=ustar -cf - . | xz -6 > "$here/ustar.txz")
(cd src && "${T[@]}" --format=ustar -cf - . | zstd -q -19 > "$here/ustar.tar.zst")

# Long names: a 150-byte file name under a 120-byte folder path, pax and GNU.
long_dir=src_long/$(printf 'd%.0s' {1..60})/$(printf 'e%.0s' {1..59})
mkdir -p "$long_dir"
printf 'deep\n' > "$long_dir/$(printf 'f%.0s' {1..146}).txt"
printf 'short\n' > src_long/short.txt
find src_long -exec touch -h -d "$stamp" {} +
(cd src_long && "${T[@]}" --format=pax --pax-option=delete=atime,delete=ctime -cf "$here/pax_long.tar" .)
(cd src_long && "${T[@]}" --format=gnu -cf "$here/gnu_long.tar" .)

# A sparse file: 1 MiB with 4 KiB of data at 0, 512 KiB and at its end; GNU and pax sparse forms.
mkdir -p src_sparse
python3 - <<'PY'
f = open('src_sparse/sparse.bin', 'wb')
f.truncate(1 << 20)
for at in (0, 512 << 10, (1 << 20) - 4096):
    f.seek(at)
    f.write(bytes((at // 4096 + i) % 251 for i in range(4096)))
f.close()
g = open('src_sparse/hole_end.bin', 'wb')
g.write(b'head' * 1024)
g.truncate(300000)
g.close()
PY
find src_sparse -exec touch -h -d "$stamp" {} +
(cd src_sparse && "${T[@]}" --format=gnu --sparse -cf "$here/sparse_gnu.tar" .)
(cd src_sparse && "${T[@]}" --format=pax --sparse --sparse-version=1.0 \
  --pax-option=delete=atime,delete=ctime -cf "$here/sparse_pax.tar" .)

# Legacy names: EUC-JP and CP932 bytes, as old Japanese Unix and Windows systems wrote them.
mkdir -p src_euc src_sjis
python3 - <<'PY'
import os
for folder, enc in (('src_euc', 'euc_jp'), ('src_sjis', 'cp932')):
    for name in ('日本語.txt', '表示/ソフト.txt'):
        raw = name.encode(enc)
        path = folder.encode() + b'/' + raw
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(name.encode('utf-8') + b'\n')
PY
find src_euc src_sjis -exec touch -h -d "$stamp" {} +
(cd src_euc && "${T[@]}" --format=ustar -cf "$here/eucjp.tar" .)
(cd src_sjis && "${T[@]}" --format=ustar -cf "$here/cp932.tar" .)

# Single compressed files.
printf 'one compressed file\n' > note.txt
touch -d "$stamp" note.txt
gzip -9nc note.txt > "$here/note.txt.gz"
bzip2 -9c note.txt > "$here/note.txt.bz2"
xz -6c note.txt > "$here/note.txt.xz"
zstd -q -19c note.txt > "$here/note.txt.zst"

# A truncated tar.gz (cut inside big.txt's data) and a tar whose second header is damaged.
head -c 3000 "$here/ustar.tar.gz" > "$here/truncated.tar.gz"
python3 - "$here/ustar.tar" "$here/badheader.tar" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
# The first header is "./"; the second, a file, gets a wrong checksum.
off = 512
while data[off + 156] == ord('5'):
    off += 512
data[off + 148:off + 156] = b'0000000\0'
open(sys.argv[2], 'wb').write(bytes(data))
PY

# Special files: a FIFO and a character device, byte by byte through Python's tarfile.
python3 - "$here/special.tar" <<'PY'
import io, sys, tarfile
with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT) as t:
    for name, kind in (('fifo', tarfile.FIFOTYPE), ('null', tarfile.CHRTYPE)):
        i = tarfile.TarInfo(name); i.type = kind; i.mtime = 1709618828; i.mode = 0o644
        i.devmajor, i.devminor = (1, 3) if kind == tarfile.CHRTYPE else (0, 0)
        t.addfile(i)
    i = tarfile.TarInfo('ok.txt'); i.size = 3; i.mtime = 1709618828
    t.addfile(i, io.BytesIO(b'ok\n'))
    # Hard links that must not come out: to a name outside, to a name not in the archive.
    for name, target in (('out_link', '../../etc/passwd'), ('nowhere_link', 'missing.txt'), ('good_link', 'ok.txt')):
        i = tarfile.TarInfo(name); i.type = tarfile.LNKTYPE; i.linkname = target; i.mtime = 1709618828
        t.addfile(i)
PY

# Names and links that lead out, byte by byte through Python's tarfile: each must be refused while
# ok.txt still comes out.
python3 - "$here/traversal.tar" <<'PY'
import io, sys, tarfile
def add(t, name, data=None, link=None):
    i = tarfile.TarInfo(name); i.mtime = 1709618828
    if link is not None:
        i.type = tarfile.SYMTYPE; i.linkname = link; t.addfile(i)
    else:
        i.size = len(data); t.addfile(i, io.BytesIO(data))
with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, '../evil1.txt', b'x')
    add(t, '/tmp/tovra-evil2.txt', b'x')
    add(t, 'a/../../evil3.txt', b'x')
    add(t, 'up', link='../..')
    add(t, 'up/evil4.txt', b'x')
    add(t, 'abs', link='/etc')
    add(t, 'ok.txt', b'ok\n')
PY
