#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in every format, installs each where hosts
# and users look for it (~/.vst3, ~/.lv2, ~/.local/bin) and renders a short demo into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh TorvaneDemo_VST3 TorvaneDemo_LV2 TorvaneDemo_Standalone TorvaneDemo_AAX torvane-render

build_dir=${TORVANE_BUILD_DIR:-build}
artefacts="$build_dir/TorvaneDemo_artefacts/Release"

# Where Linux hosts look for each format; an older copy is replaced, not merged.
install_bundle() {
    mkdir -p "$2"
    rm -rf "$2/$(basename "$1")"
    cp -r "$1" "$2/"
    echo "Installed $2/$(basename "$1")"
}
install_bundle "$artefacts/VST3/TorvaneDemo.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/TorvaneDemo.lv2" "$HOME/.lv2"

# The standalone program keeps its presets beside it, where the preset browser looks; the
# command on the PATH is a link to it.
app="$HOME/.local/lib/torvane-demo"
rm -rf "$app"
mkdir -p "$app" "$HOME/.local/bin"
cp "$artefacts/Standalone/TorvaneDemo" "$app/"
cp -r "$artefacts/Standalone/Resources" "$app/"
ln -sfn "$app/TorvaneDemo" "$HOME/.local/bin/TorvaneDemo"
echo "Installed $HOME/.local/bin/TorvaneDemo (program and presets in $app)"
# No AAX host runs on this platform: the AAX stand-in bundle stays where it was built.
echo "Built $artefacts/AAX/TorvaneDemo.aaxplugin (AAX stand-in, see Source/formats/aax/README.md)"

mkdir -p out
# A short plucked riff ending on a chord, made on the spot.
bash scripts/riff.sh out/demo-dry.wav
"$build_dir/tools/torvane-render" out/demo-dry.wav out/demo.wav --set Drive=20 --set Sound=Wooly --set Tone=55
echo "Rendered out/demo.wav from out/demo-dry.wav"
