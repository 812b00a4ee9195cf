#!/usr/bin/env bash
# Screenshots of the main window as a desktop shows it: under Xvfb with openbox, in Japanese, in a
# light and a dark palette, at scale 1 and 2, narrow, and with the deletion's question and the
# folder dialog, an archive with folders and the question before its folder row goes, viewers in
# a cascade, the notice after one archive; and the progress dialog during a real 300 MB extraction,
# the report after a failed one, the refused-drop message and the overwrite question, with the
# libraries of build/bin; the viewer, the options dialog
# (light and dark) and the password prompt. Writes into the folder given
# (build/screenshots when none); docs/ keeps a few.
#   bash scripts/screenshots.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
shot=build/bin/tovra_screenshot work=build/bin/tovra_work_screenshots ask=build/bin/tovra_overwrite_screenshots
[ -x "$shot" ] && [ -x "$work" ] && [ -x "$ask" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
# The archives under Japanese names in a folder of their own, as a user's downloads would be.
data=tests/data/app
inbox=$(mktemp -d /tmp/dlXXXX)/ダウンロード
trap 'rm -rf "$(dirname "$inbox")"' EXIT
mkdir -p "$inbox"
cp "$data/three.lzh" "$inbox/資料.lzh"
cp "$data/twins.lzh" "$inbox/写真.lzh"
cp "$data/three.zip" "$inbox/説明書.zip"
cp "$data/twins.zip" "$inbox/twins.zip"
cp "$data/folders.lzh" "$inbox/会議資料.lzh"
# Folders beside them for the folder dialog, one named in CP932 (写真 as an old archive left it).
mkdir -p "$inbox/解凍先" "$inbox/$(printf '\x8e\xca\x90\x5e')"
archives=("$inbox/資料.lzh" "$inbox/写真.lzh" "$inbox/説明書.zip" "$inbox/twins.zip" "$inbox/会議資料.lzh")

# One X server with openbox for all of them; each run gets its own settings folder.
run() {
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    openbox --startup "touch $1/.wm" & wm=$!
    for _ in $(seq 100); do [ -e "$1/.wm" ] && break; sleep 0.05; done
    shift
    "$@"
    kill $wm' _ "$out" "$@"
  rm -f "$out/.wm"
}

export LANG=ja_JP.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb
for scale in 1 2; do
  for look in light dark; do
    flag=(); [ "$look" = dark ] && flag=(--dark)
    QT_SCALE_FACTOR=$scale run "$shot" "$out/main-$look-x$scale.png" build/bin --screen "${flag[@]}" \
      --select 0,2 "${archives[@]}"
    QT_SCALE_FACTOR=$scale run "$shot" "$out/contents-$look-x$scale.png" build/bin --screen "${flag[@]}" \
      --contents 1 "${archives[@]}"
  done
done
run "$shot" "$out/narrow.png" build/bin --screen --width 100 --select 1 "${archives[@]}"
# An archive that holds folders: the フォルダ column, and the question when its folder row is to go.
for look in light dark; do
  flag=(); [ "$look" = dark ] && flag=(--dark)
  run "$shot" "$out/folders-$look.png" build/bin --screen "${flag[@]}" --width 780 --contents 5 --members 1 \
    --message "${archives[@]}"
done
# Four viewers of one member, each a step below and right of the one before (cascade-viewers.png).
run "$shot" "$out/cascade.png" build/bin --screen --contents 1 --members 0 --viewers 4 "${archives[@]}"
# The notice after one archive, with its button that opens the folder (done-notice.png).
run "$shot" "$out/done.png" build/bin --screen --notice "${archives[@]}"
run "$shot" "$out/dialogs.png" build/bin --screen --message --folder --contents 1 "${archives[@]}"
# The viewer, the options dialog's pages light and dark, and the password prompt.
run build/bin/dialogs_screenshots "$out"
# The work's shots: progress.png, report.png and refused.png. Its archives are made in a temporary
# folder of its own (about 300 MB, removed afterwards).
run "$work" "$out" "$PWD/build/bin"
# The overwrite question over the progress dialog, light and dark: overwrite-light.png, overwrite-dark.png.
run "$ask" "$out" "$PWD/build/bin"
ls -1 "$out"/*.png
