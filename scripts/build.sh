#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/ with --sanitize). `--target NAME` (any number
# of them) builds only those targets and what they need; other extra arguments go to cmake.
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
targets=()
while (($#)); do
  case $1 in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

cmake -S . -B "$dir" "${args[@]}" >/dev/null
# One build at a time on this machine: parallel builds from several shells share two cores badly.
exec 9>/tmp/tovra2-build.lock
flock 9
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
