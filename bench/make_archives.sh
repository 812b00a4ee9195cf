#!/usr/bin/env bash
# Makes the benchmark archives with real tools, deterministically, outside the repository.
# Usage: bench/make_archives.sh [folder]   (default /tmp/tovra2-bench)
set -euo pipefail
root=${1:-/tmp/tovra2-bench}
src=$root/src
out=$root/arc
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$src" "$out"
python3 "$here/gen_data.py" "$src"

make() {  # make NAME COMMAND...: skipped when the archive is already there
  local name=$1
  shift
  if [ ! -s "$out/$name" ]; then
    echo "bench: making $name"
    "$@" >/dev/null 2>&1 || { echo "bench: $name failed" >&2; rm -f "$out/$name"; return 0; }
  fi
}

# A fixed time on every source file, so the archives come out the same on every run.
find "$src" -exec touch -h -d '2020-01-02 03:04:05' {} + 2>/dev/null || true

(cd "$src/many" && make many.zip zip -q -r "$out/many.zip" .)
(cd "$src/many" && make many.lzh jlha c2o5q "$out/many.lzh" *)
(cd "$src/many" && make many.arj arj a -r -y -m1 "$out/many.arj" '*')
# One gcab call for all 60,000 names (a CAB holds at most 65,535 files): xargs would split them
# over several calls, each replacing the archive.
(cd "$src/many" && mapfile -t cabfiles < <(find . -type f | sort | head -n 60000 | sed 's|^\./||') &&
  make many.cab gcab -c -z "$out/many.cab" "${cabfiles[@]}")

(cd "$src/mid" && make mid.zip zip -q -r "$out/mid.zip" .)
(cd "$src/mid" && make mid.lzh jlha c2o5q "$out/mid.lzh" *)
(cd "$src/mid" && make mid.arj arj a -y -m1 "$out/mid.arj" '*')
(cd "$src/mid" && make mid.cab bash -c "ls | sort | xargs gcab -c -z '$out/mid.cab'")

(cd "$src/big" && make big.zip zip -q "$out/big.zip" big.bin)
(cd "$src/big" && make big-lh5.lzh jlha c2o5q "$out/big-lh5.lzh" big.bin)
(cd "$src/big" && make big-lh7.lzh jlha c2o7q "$out/big-lh7.lzh" big.bin)
(cd "$src/big" && make big.arj arj a -y -m1 "$out/big.arj" big.bin)
(cd "$src/big" && make big.cab gcab -c -z "$out/big.cab" big.bin)

# Real data: the system's own headers (bench/gen_data.py copies them), in all four kinds with the
# same tools and switches as the generated sets. A cabinet takes at most 65,535 files.
(cd "$src/usrinclude" && make usrinclude.zip zip -q -r "$out/usrinclude.zip" .)
(cd "$src/usrinclude" && make usrinclude.lzh jlha c2o5q "$out/usrinclude.lzh" *)
(cd "$src/usrinclude" && make usrinclude.arj arj a -r -y -m1 "$out/usrinclude.arj" '*')
(cd "$src/usrinclude" && mapfile -t cabfiles < <(find . -type f | LC_ALL=C sort | head -n 65535 | sed 's|^\./||') &&
  make usrinclude.cab gcab -c -z "$out/usrinclude.cab" "${cabfiles[@]}")

# More real data (bench/gen_data.py's REAL_SETS), each set by every archiver, and ZIP with both of
# its common methods: deflate, and bzip2 (whose blocks the ZIP library decodes on several threads).
for set in realsmall realbig realmixed; do
  [ -d "$src/$set" ] || continue
  (cd "$src/$set" && make $set.zip zip -q -r "$out/$set.zip" .)
  (cd "$src/$set" && make $set-bz2.zip zip -q -r -Z bzip2 "$out/$set-bz2.zip" .)
  (cd "$src/$set" && make $set-lh5.lzh jlha c2o5q "$out/$set-lh5.lzh" *)
  (cd "$src/$set" && make $set-lh7.lzh jlha c2o7q "$out/$set-lh7.lzh" *)
  (cd "$src/$set" && make $set.arj arj a -r -y -m1 "$out/$set.arj" '*')
  (cd "$src/$set" && mapfile -t cabfiles < <(find . -type f | LC_ALL=C sort | head -n 65535 | sed 's|^\./||') &&
    make $set.cab gcab -c -z "$out/$set.cab" "${cabfiles[@]}")
done

# A million empty files in a ZIP and an LZH, written byte by byte: the archivers would take hours.
if [ -f "$here/gen_million.py" ] && { [ ! -s "$out/million.zip" ] || [ ! -s "$out/million.lzh" ]; }; then
  echo "bench: making million.zip and million.lzh"
  python3 "$here/gen_million.py" "$out"
fi

# The kinds read through libarchive: tar (plain and gzip), 7z not solid (every file its own block,
# so extraction is not one long stream) and one big member of each.
T=(tar --sort=name --owner=0 --group=0 --numeric-owner)
(cd "$src/many" && make many.tar "${T[@]}" -cf "$out/many.tar" .)
(cd "$src/many" && make many.tar.gz "${T[@]}" -czf "$out/many.tar.gz" .)
(cd "$src/many" && make many.7z 7zz a -bd -mx=1 -ms=off "$out/many.7z" .)
(cd "$src/big" && make big.tar.gz "${T[@]}" -czf "$out/big.tar.gz" big.bin)
(cd "$src/big" && make big.7z 7zz a -bd -mx=1 "$out/big.7z" big.bin)

(cd "$src/view" && make view.lzh jlha c2o5q "$out/view.lzh" view.txt)
(cd "$src/view" && make view.zip zip -q "$out/view.zip" view.txt)
(cd "$src/view" && make view.arj arj a -y -m1 "$out/view.arj" view.txt)
ls -l "$out"
