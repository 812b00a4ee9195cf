#!/usr/bin/env bash
# Rebuilds the ZIP fixtures in this folder with the real tools (Python zipfile, Info-ZIP zip,
# 7zz) and, where no tool writes the case, byte by byte from Python. The output is committed;
# run this only to remake them. Needs: python3, zip, 7zz, zstd, bsdtar.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export TZ=UTC LC_ALL=C.UTF-8

# data.txt: 70 KB of text, so that every decoder crosses the reader's 64 KiB chunks.
python3 - <<'EOF'
with open("data.txt", "w", encoding="utf-8") as f:
    for i in range(1700):
        f.write(f"line {i:05d} トヴラ２ archive text {i * 7919 % 1000:03d}\n")
EOF
touch -d '2024-05-06 07:08:10' data.txt

# --- Python zipfile ------------------------------------------------------------------------
python3 - "$here" <<'EOF'
import sys, zipfile, zlib, struct, subprocess
out = sys.argv[1]
data = open("data.txt", "rb").read()
T = (2024, 5, 6, 7, 8, 10)

def info(name, method=zipfile.ZIP_STORED, system=0, attr=0):
    zi = zipfile.ZipInfo(name, T)
    zi.compress_type = method
    zi.create_system = system
    zi.external_attr = attr
    return zi

# methods.zip: the methods Python writes (stored, deflate, bzip2, LZMA with end marker)
with zipfile.ZipFile(f"{out}/methods.zip", "w") as z:
    z.writestr(info("stored.txt"), data[:5000])
    z.writestr(info("deflate.txt", zipfile.ZIP_DEFLATED), data)
    z.writestr(info("bzip2.txt", zipfile.ZIP_BZIP2), data)
    z.writestr(info("lzma.txt", zipfile.ZIP_LZMA), data)
    z.writestr(info("empty.txt", zipfile.ZIP_DEFLATED), b"")

# Raw names: encode as CP932 and clear the UTF-8 flag, as Japanese Windows tools write them.
class Cp932Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp932"), self.flag_bits & ~0x800

def cp932(name, attr=0x20):
    zi = Cp932Info(name, T)
    zi.create_system = 0
    zi.external_attr = attr
    return zi

with zipfile.ZipFile(f"{out}/cp932.zip", "w") as z:
    # 表 = 95 5C and ソ = 83 5C: trail bytes that look like "\".
    z.writestr(cp932("表/"), b"")
    z.writestr(cp932("表/ソフト.txt"), b"sjis\n")
    # A Windows tool's "\" separator right after a 0x5C trail byte.
    z.writestr(cp932("能\\表.txt"), b"backslash\n")

with zipfile.ZipFile(f"{out}/utf8.zip", "w") as z:
    z.writestr(info("日本語/"), b"")
    z.writestr(info("日本語/ファイル.txt"), b"utf8\n")  # Python sets bit 11 itself

# The Unicode path field 0x7075: CP932 bytes in the header, UTF-8 in the field. The second
# entry's field carries a wrong CRC, so its header name counts.
def up(raw, text, crc=None):
    crc = zlib.crc32(raw) if crc is None else crc
    body = b"\x01" + struct.pack("<I", crc) + text.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(body)) + body
class RawInfo(zipfile.ZipInfo):
    raw = b""
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800
def raw(rawname, extra=b""):
    zi = RawInfo("x", T)
    zi.raw = rawname
    zi.extra = extra
    zi.create_system = 0
    return zi
a = "漢字.txt".encode("cp932")
b = "ｶﾅ.txt".encode("cp932")
with zipfile.ZipFile(f"{out}/unicode_path.zip", "w") as z:
    z.writestr(raw(a, up(a, "ユニコード.txt")), b"one\n")
    z.writestr(raw(b, up(b, "wrong.txt", crc=0x12345678)), b"two\n")

# Hostile names and symlink tricks. Unix mode in the upper external attribute half.
def unix(name, mode):
    zi = zipfile.ZipInfo(name, T)
    zi.create_system = 3
    zi.external_attr = mode << 16
    return zi
with zipfile.ZipFile(f"{out}/traversal.zip", "w") as z:
    for n in ["../x", "/x", "C:\\x", "a/../../x", "a\\..\\..\\y", "ok.txt"]:
        z.writestr(info(n), b"evil\n" if n != "ok.txt" else b"fine\n")
with zipfile.ZipFile(f"{out}/symlinks.zip", "w") as z:
    z.writestr(unix("up", 0o120777), b"../..")            # link that leaves
    z.writestr(unix("up/escape.txt", 0o100644), b"through the link\n")
    z.writestr(unix("abs", 0o120777), b"/etc")             # absolute target
    z.writestr(unix("inside", 0o120777), b"sub/file.txt")  # harmless
    z.writestr(unix("sub/", 0o040755), b"")
    z.writestr(unix("sub/file.txt", 0o100640), b"real\n")

# DOS attributes only (made on MS-DOS): read-only, hidden, system, folder without "/", archive.
with zipfile.ZipFile(f"{out}/dosattr.zip", "w") as z:
    z.writestr(info("readonly.txt", attr=0x21), b"r\n")
    z.writestr(info("hidden.txt", attr=0x22), b"h\n")
    z.writestr(info("system.txt", attr=0x04), b"s\n")
    z.writestr(info("folder", attr=0x10), b"")
    z.writestr(info("plain.txt", attr=0x00), b"p\n")

# Zstandard (method 93): no tool here writes it into a ZIP, so the entry is put together by
# hand around the zstd command's output.
zst = subprocess.run(["zstd", "-q", "-19", "-c", "data.txt"], capture_output=True, check=True).stdout
name = b"zstd.txt"
crc = zlib.crc32(data)
dtime, ddate = (7 << 11) | (8 << 5) | 5, ((2024 - 1980) << 9) | (5 << 5) | 6
local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 63, 0, 93, dtime, ddate, crc, len(zst), len(data), len(name), 0) + name
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 63, 63, 0, 93, dtime, ddate, crc, len(zst), len(data),
                      len(name), 0, 0, 0, 0, 0x20, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(zst), 0)
open(f"{out}/zstd.zip", "wb").write(local + zst + central + end)
EOF

# --- Info-ZIP zip ----------------------------------------------------------------------------
mkdir -p tree/sub
printf 'unix file\n' > tree/sub/file.txt
chmod 640 tree/sub/file.txt
ln -s sub/file.txt tree/link
touch -h -d '2024-05-06 07:08:10' tree/sub/file.txt tree/link tree/sub tree
(cd tree && rm -f "$here/unix.zip" && zip -q -X- -y -r "$here/unix.zip" sub link)
rm -f "$here/zip64.zip" "$here/zipcrypto.zip"
zip -q -fz "$here/zip64.zip" data.txt                # ZIP64 end records and extra fields
zip -q -P secret "$here/zipcrypto.zip" data.txt      # traditional encryption

# A split set of three 64 KiB parts: first.txt in split.z01, noise.bin (stored, random) from
# split.z01 into split.z02, text.txt (deflate) from split.z02 into split.zip, last.txt in split.zip.
python3 - <<'PY'
import random
r = random.Random(23)
open("first.txt", "w").write("first file, in the first part\n")
open("noise.bin", "wb").write(bytes(r.randrange(256) for _ in range(120000)))
with open("text.txt", "w") as f:
    for i in range(3000):
        f.write(f"line {i:05d} split archive text {i * 7919 % 1000:03d}\n")
open("last.txt", "w").write("last file\n")
PY
touch -d '2024-05-06 07:08:10' first.txt noise.bin text.txt last.txt
rm -f "$here"/split.z?? "$here/split.zip"
zip -q -X -s 64k "$here/split.zip" first.txt noise.bin text.txt last.txt
# Split mode whose output fits one part: one file, still opening with the PK\7\8 split marker.
rm -f "$here/split_one.zip"
zip -q -X -s 1m "$here/split_one.zip" first.txt last.txt

# --- 7zz ---------------------------------------------------------------------------------------
for m in xz Deflate64 PPMd; do
  rm -f "$here/7z_$m.zip"
  7zz a -bso0 -tzip -mm=$m "$here/7z_$m.zip" data.txt
done
# far.bin: 33,000 random letters twice, then a long run: the copy of the first half lies more than
# 32 KiB back (Deflate64 distance codes 30/31) and the run needs lengths beyond 258 (code 285).
python3 - <<'PY'
import random
random.seed(9)
half = bytes(random.choice(b"abcdefghijklmnop") for _ in range(33000))
open("far.bin", "wb").write(half + half + b"z" * 100000)
PY
touch -d '2024-05-06 07:08:10' far.bin
rm -f "$here/7z_Deflate64_far.zip"
7zz a -bso0 -tzip -mm=Deflate64 "$here/7z_Deflate64_far.zip" far.bin
rm -f "$here/7z_aes.zip"
7zz a -bso0 -tzip -mem=AES256 -psecret "$here/7z_aes.zip" data.txt

# --- Encrypted members (password "secret") --------------------------------------------------
# small.txt is short enough that AES writers keep no CRC (AE-2); part.txt is the first 5,000
# bytes of data.txt, for the stored members.
printf 'short\n' > small.txt
head -c 5000 data.txt > part.txt
touch -d '2024-05-06 07:08:10' small.txt part.txt
rm -f "$here"/7z_aes128.zip "$here"/7z_aes192_stored.zip "$here"/7z_aes_*.zip "$here"/zipcrypto_stored.zip \
      "$here"/bsdtar_aes256.zip
7zz a -bso0 -tzip -mem=AES128 -psecret "$here/7z_aes128.zip" data.txt small.txt
7zz a -bso0 -tzip -mem=AES192 -mm=Copy -psecret "$here/7z_aes192_stored.zip" small.txt part.txt
for m in BZip2 LZMA Deflate64; do
  7zz a -bso0 -tzip -mem=AES256 -mm=$m -psecret "$here/7z_aes_$(echo $m | tr A-Z a-z).zip" data.txt
done
7zz a -bso0 -tzip -mem=ZipCrypto -mm=Copy -psecret "$here/zipcrypto_stored.zip" small.txt part.txt
# libarchive writes AE-1 (with the CRC) for members of 20 bytes and more, AE-2 below.
bsdtar --format zip --options zip:encryption=aes256 --passphrase secret -cf "$here/bsdtar_aes256.zip" data.txt small.txt
