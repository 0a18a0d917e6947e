#!/usr/bin/env bash
# Writes the demo's material to OUT.wav (stereo, 48 kHz, 24-bit): a short plucked riff ending
# on a chord, made on the spot with sox. Usage: scripts/riff.sh OUT.wav
set -euo pipefail
out=$1
notes=$(mktemp -d)
trap 'rm -rf "$notes"' EXIT
i=0
for note in E2 G2 A2 E2 G2 B2 A2; do
    sox -q -n -r 48000 -b 24 -c 1 "$notes/$i.wav" synth 0.35 pluck "$note" fade 0 0.35 0.04 gain -6
    i=$((i + 1))
done
sox -q -n -r 48000 -b 24 -c 3 "$notes/chord3.wav" synth 1.6 pluck E2 pluck B2 pluck E3 fade 0 1.6 0.9 gain -12
sox -q "$notes/chord3.wav" "$notes/$i.wav" remix -m 1-3
sox -q $(for n in $(seq 0 "$i"); do echo "$notes/$n.wav"; done) -c 2 "$out"
