#!/usr/bin/env bash
# Builds and runs every test. With --sanitize: the archive tests again under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = "--sanitize" ]; then
  bash scripts/build.sh --sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd build-asan
  # The GUI is left out of this build, so every test in it is below the windows.
  ctest --output-on-failure --timeout 600 -j"$(nproc)"
else
  bash scripts/build.sh
  cd build
  ctest --output-on-failure --timeout 600 -j"$(nproc)"
fi
