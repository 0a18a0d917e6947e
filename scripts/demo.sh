#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs it where hosts look for it
# (~/.vst3) and renders a short demo through it into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh TorvaneDemo_VST3 torvane-render

build_dir=${TORVANE_BUILD_DIR:-build}
bundle="$build_dir/TorvaneDemo_artefacts/Release/VST3/TorvaneDemo.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TorvaneDemo.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/TorvaneDemo.vst3"

mkdir -p out
# A short plucked riff ending on a chord, made on the spot.
notes=$(mktemp -d)
trap 'rm -rf "$notes"' EXIT
i=0
for note in E2 G2 A2 E2 G2 B2 A2; do
    sox -q -n -r 48000 -b 24 -c 1 "$notes/$i.wav" synth 0.35 pluck "$note" fade 0 0.35 0.04 gain -6
    i=$((i + 1))
done
sox -q -n -r 48000 -b 24 -c 3 "$notes/chord3.wav" synth 1.6 pluck E2 pluck B2 pluck E3 fade 0 1.6 0.9 gain -12
sox -q "$notes/chord3.wav" "$notes/$i.wav" remix -m 1-3
sox -q $(for n in $(seq 0 "$i"); do echo "$notes/$n.wav"; done) -c 2 out/demo-dry.wav
"$build_dir/tools/torvane-render" out/demo-dry.wav out/demo.wav --set Drive=20 --set Sound=Wooly --set Tone=55
echo "Rendered out/demo.wav from out/demo-dry.wav"
