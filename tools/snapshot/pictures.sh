#!/usr/bin/env bash
# Redraws the editor's pictures in docs/images from a build: the editor at its three sizes and
# on a 2x display while a plucked riff plays, the band display at low, middle and full Drive,
# the editor in host windows off its shape, the preset menu and the standalone program's
# window. Needs sox and an X display (menus and the standalone):
#   xvfb-run -a bash tools/snapshot/pictures.sh [build] [out]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-docs/images}
snap="$build/tools/torvane-snapshot"

# The riff of scripts/demo.sh.
notes=$(mktemp -d)
trap 'rm -rf "$notes"' EXIT
riff="$notes/riff.wav"
bash scripts/riff.sh "$riff"

editor=(--feed "$riff" --at 2.6 --set Sound=Wooly --set Drive=20)
"$snap" "$out/editor.png" "${editor[@]}"
"$snap" "$out/editor@2x.png" --scale 2 "${editor[@]}"
"$snap" "$out/editor-450x175.png" --size 450x175 "${editor[@]}"
"$snap" "$out/editor-1800x700.png" --size 1800x700 "${editor[@]}"
# A host window dragged off 18:7: the editor whole in its largest centred area.
"$snap" "$out/editor-window-wide.png" --size 1200x350 "${editor[@]}"
"$snap" "$out/editor-window-tall.png" --size 700x500 "${editor[@]}"

# The band display and what is around it, on a 2x display.
for band in low:2 mid:20 full:40; do
    "$snap" "$out/band-${band%%:*}.png" --scale 2 --area 300,80,300,215 --feed "$riff" --at 2.6 \
        --set Sound=Wooly --set "Drive=${band##*:}"
done

# The preset menu open on its first category, as a user clicks it.
"$snap" "$out/preset-menu.png" --menu --set Sound=Wooly --set Drive=20

/usr/bin/python3 tools/snapshot/standalone_window.py \
    "$build/TorvaneDemo_artefacts/Release/Standalone/TorvaneDemo" "$out/standalone.png"
