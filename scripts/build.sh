#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/ with --sanitize). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  args+=(-DTOVRA_SANITIZE=ON -DTOVRA_GUI=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
if [ -n "${CI:-}" ]; then args+=(-DTOVRA_WERROR=ON); fi

cmake -S . -B "$dir" "${args[@]}" "$@" >/dev/null
# One build at a time on this machine: parallel builds from several shells share two cores badly.
exec 9>/tmp/tovra2-build.lock
flock 9
cmake --build "$dir" -j"$(nproc)"
