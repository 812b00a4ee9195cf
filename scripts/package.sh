#!/usr/bin/env bash
# Builds the program and its Debian package, build/tovra2_<version>_<arch>.deb, and checks the
# package with lintian, desktop-file-validate and appstreamcli. Install it with
#   sudo apt install ./build/tovra2_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

cd build
rm -f tovra2_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then
  cat cpack.log
  exit 1
fi
debs=(tovra2_*.deb)
deb=${debs[0]}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
desktop-file-validate "$tmp/usr/share/applications/tovra2.desktop"
appstreamcli validate --no-net "$tmp"/usr/share/metainfo/*.metainfo.xml
# Warnings are shown; an error fails the script.
lintian --fail-on error "$deb"
echo "package: $PWD/$deb"
