#!/usr/bin/env bash
# Builds the program and starts it; under xvfb-run when no display is there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/bin/Tovra2 "$@"
fi
exec build/bin/Tovra2 "$@"
