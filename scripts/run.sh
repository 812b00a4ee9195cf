#!/usr/bin/env bash
# Builds the program and its libraries (not the tests and benchmarks) and starts it; under
# xvfb-run when no display is there. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh --target tovra2_program
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/Tovra2 "$@"
fi

# No display: the window goes to a virtual X server that no screen shows, and this terminal waits
# until the program ends. Say so, and how to look at it.
n=99
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
auth=$(mktemp -d /tmp/tovra2-run.XXXXXX)/Xauthority
trap 'rm -rf "$(dirname "$auth")"' EXIT
cat <<MSG
run.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are empty), so Tovra2 runs under xvfb-run
run.sh: on the virtual X server :$n (1280x800), which no screen shows. This terminal waits until
run.sh: the program ends; Ctrl+C here ends it. To see the window, start run.sh from a desktop
run.sh: session (or over ssh -X). A screenshot of it, from another terminal:
run.sh:   DISPLAY=:$n XAUTHORITY=$auth xwd -root -silent | convert xwd:- tovra2.png
run.sh: (xwd is in the package x11-apps, convert in imagemagick)
MSG
status=0
xvfb-run -n "$n" -f "$auth" -s "-screen 0 1280x800x24" build/bin/Tovra2 "$@" || status=$?
exit "$status"
