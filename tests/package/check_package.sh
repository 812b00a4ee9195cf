#!/usr/bin/env bash
# Makes the Debian package from this build, unpacks it into a temporary root and checks it there:
# the layout, the AppStream file's name, Depends and the maintainer scripts, every ELF hardened,
# no run path into the build tree, the installed program starts and loads its
# libraries from its own folder, the window built on that folder finds its help and lists and
# extracts an LZH, and nothing is written into the unpacked tree.
# The file managers' 「ここに解凍」 entries are run from the unpacked tree on real archives.
# Arguments: cpack, the build's CPackConfig.cmake, the installed_tree test program, the
# filemanager_entries test program, the folder of its archives, then the file name of every
# archiver library (one a kind).
set -euo pipefail
cpack=$1 config=$2 driver=$3 entries=$4 archives=$5
shift 5
libs=("$@")
[ ${#libs[@]} -gt 0 ] || { echo "FAIL: no archiver libraries named"; exit 1; }

if ! command -v dpkg-deb >/dev/null; then
  echo "SKIPPED: dpkg-deb is not installed, so the package cannot be unpacked"
  exit 77
fi

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if ! "$cpack" -G DEB --config "$config" -B "$tmp/deb" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  fail "cpack could not make the package"
fi
debs=("$tmp"/deb/tovra2_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no tovra2_*.deb"
mkdir "$tmp/root"
dpkg-deb -x "${debs[0]}" "$tmp/root"
root=$(realpath "$tmp/root")
lib=usr/lib/tovra2

# The layout.
expected=("$lib/Tovra2" "$lib/Tovra2-window" "$lib/Tovra2.html" usr/share/applications/tovra2.desktop
          usr/share/icons/hicolor/scalable/apps/tovra2.svg
          usr/share/doc/tovra2/copyright usr/share/doc/tovra2/changelog.gz usr/share/man/man1/tovra2.1.gz
          usr/share/kio/servicemenus/tovra2-extract.desktop
          usr/share/file-manager/actions/tovra2-extract-here.desktop
          usr/share/file-manager/actions/tovra2-extract-to-folder.desktop
          usr/share/nemo/actions/tovra2-extract-here.nemo_action
          usr/share/nemo/actions/tovra2-extract-to-folder.nemo_action
          usr/libexec/thunar-archive-plugin/tovra2.tap)
for l in "${libs[@]}"; do expected+=("$lib/$l"); done
for s in 16 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${s}x$s/apps/tovra2.png"); done
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "$f is not in the package"; done
[ -x "$root/usr/libexec/thunar-archive-plugin/tovra2.tap" ] || fail "the Thunar plugin's script is not executable"
# desktop-file-validate knows the desktop entry's own types only; the service menu, the actions
# and the plugin's script are checked by running them (below).
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/tovra2.desktop" || fail "the desktop entry does not validate"
fi
[ -L "$root/usr/bin/tovra2" ] || fail "usr/bin/tovra2 is not a link"
[ "$(realpath "$root/usr/bin/tovra2")" = "$root/$lib/Tovra2" ] || fail "usr/bin/tovra2 does not lead to $lib/Tovra2"

# The AppStream file is named by its component id, and there is one.
metainfo=("$root"/usr/share/metainfo/*)
[ ${#metainfo[@]} = 1 ] && [ -f "${metainfo[0]}" ] || fail "usr/share/metainfo holds ${#metainfo[@]} files, not one"
cid=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "${metainfo[0]}" | head -n 1)
[ "$(basename "${metainfo[0]}")" = "$cid.metainfo.xml" ] ||
  fail "the AppStream file is named $(basename "${metainfo[0]}"), but its id is '$cid'"

# The control fields and the maintainer scripts. The libraries are private to the program's folder,
# which ldconfig never reads.
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for d in qt6-translations-l10n; do
  [[ ", $depends," == *", $d"[\ ,]* ]] || fail "Depends lacks $d: $depends"
done
dpkg-deb -e "${debs[0]}" "$tmp/control"
for f in "$tmp"/control/*; do
  if grep -q ldconfig "$f"; then fail "the maintainer script $(basename "$f") calls ldconfig"; fi
done

# Every ELF is hardened as Debian builds its own: hardening-check fails on a missing feature.
# Debian 12's crti.o and crtn.o carry no CET mark, so no ELF linked there gets one (the system's own
# programs neither); there the code itself must be built for it: each function the ELF exports
# starts with endbr64.
command -v hardening-check >/dev/null || fail "hardening-check is not installed (package devscripts)"
cet_everywhere() {
  readelf -n "$(${CC:-cc} -print-file-name=crti.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'
}
cf_option=()
if ! cet_everywhere; then cf_option=(--nocfprotection); fi
starts_with_endbr() {
  local f=$1 n=0 addr type
  while read -r addr type _; do
    [[ $type == [TW] ]] || continue
    objdump -d --start-address=0x"$addr" --stop-address=$((0x$addr + 4)) "$f" | grep -q endbr64 || return 1
    n=$((n + 1))
  done < <(nm -D --defined-only "$f")
  [ "$n" -gt 0 ]
}
elfs=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
  elfs=$((elfs + 1))
  name=${f#"$root"/}
  if ! report=$(hardening-check "${cf_option[@]}" "$f"); then echo "$report"; fail "$name is not hardened"; fi
  if ((${#cf_option[@]})) && ! starts_with_endbr "$f"; then fail "$name was not built with -fcf-protection"; fi
done < <(find "$root" -type f -print0)
[ "$elfs" -ge $((${#libs[@]} + 2)) ] || fail "only $elfs ELF files in the package"
echo "$elfs ELF files hardened"

# The loader must not look into the build tree: no run path at all.
for f in "$lib/Tovra2" "$lib/Tovra2-window" "${libs[@]/#/$lib/}"; do
  if readelf -d "$root/$f" | grep -Eq '\((RPATH|RUNPATH)\)'; then fail "$f carries a run path"; fi
done
# The script commands and --help start without Qt: the file every start goes through needs none of it.
if readelf -d "$root/$lib/Tovra2" | grep -q 'NEEDED.*libQt'; then fail "$lib/Tovra2 links Qt"; fi

snapshot() { (cd "$root" && find . -printf '%p %y %s %T@ %m %l\n' | LC_ALL=C sort); }
# An installed program folder is not writable by its users. Root writes anyway, so the snapshot
# is what decides; the home folders are the run's own so nothing lands in the real ones.
chmod -R a-w "$root"
snapshot >"$tmp/before"
mkdir -p "$tmp/home"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
export XDG_DATA_HOME="$tmp/home/.local/share" XDG_RUNTIME_DIR="$tmp/home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

# The installed program itself, through its link: with TOVRA2_BENCH_SHOWN it prints "shown" after
# its first paint and quits. The loader's trace tells where each library came from.
if ! TOVRA2_BENCH_SHOWN=1 LD_DEBUG=files timeout 120 "$root/usr/bin/tovra2" >"$tmp/out" 2>"$tmp/err"; then
  grep -v '^ *[0-9]*:' "$tmp/err" || true
  fail "usr/bin/tovra2 did not start and quit"
fi
[ "$(cat "$tmp/out")" = "shown" ] || fail "usr/bin/tovra2 printed '$(cat "$tmp/out")', not 'shown'"
for l in "${libs[@]}"; do
  grep -q "calling init: $root/$lib/$l\$" "$tmp/err" || fail "usr/bin/tovra2 did not load $lib/$l"
done
echo "usr/bin/tovra2 started and loaded ${libs[*]} from $lib"

TOVRA2_UNPACKED="$root" "$driver" || fail "the window on the unpacked tree"
"$entries" "$root" "$archives" || fail "the file managers' entries"

snapshot >"$tmp/after"
if ! diff "$tmp/before" "$tmp/after"; then fail "the unpacked tree changed"; fi
echo "the unpacked tree is unchanged"
