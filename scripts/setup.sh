#!/usr/bin/env bash
# Installs what building, running and testing Tovra2 need, with apt-get, and only what is missing.
# Quiet, and safe to run any number of times.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  liblhasa-dev libmspack-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libdeflate-dev libisal-dev libmimalloc-dev
  libuchardet-dev libutf8proc-dev
  libarchive-dev  # the 7z, RAR and tar libraries read through libarchive
  libssl-dev  # libcrypto: WinZip AES in the ZIP library
  xvfb xauth fonts-ipafont-gothic fonts-ipafont-mincho
  # a real window manager for the window tests and screenshots; Qt's own Japanese dialog texts
  openbox xdotool x11-utils qt6-translations-l10n
  lhasa arj gcab zip unzip cabextract libarchive-tools 7zip unar python3 zstd linux-perf valgrind
  # bench/: jlha makes the LZH archives, hyperfine times the listings; the real-data set is the
  # system's /usr/include, whose C headers come with libc6-dev
  jlha-utils hyperfine libc6-dev
  # the screenshots under Xvfb, framed by a window manager
  openbox
  # scripts/package.sh and the package test (devscripts: hardening-check)
  dpkg-dev file lintian desktop-file-utils appstream devscripts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
