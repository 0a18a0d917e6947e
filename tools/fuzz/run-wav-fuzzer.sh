#!/usr/bin/env bash
# Fuzzes the tools' WAV reading path with libFuzzer. Usage: tools/fuzz/run-wav-fuzzer.sh [guarded|unguarded] [seconds]
# "guarded" is the reader torvane-render and torvane-snapshot use and must never fail;
# "unguarded" is the framework's WAV reader alone. Findings land in build-fuzz/wav-findings;
# keep the ones worth keeping in tests/data/wav/malformed, which WavReading tests read.
set -euo pipefail
cd "$(dirname "$0")/../.."
variant=${1:-guarded}
seconds=${2:-300}

. tools/fuzz/fuzz-build.sh
build_fuzzer "torvane_wav_fuzzer_$variant"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$build/wav-findings"
# Seed with the kept malformed files and a few small well-formed ones made on the spot.
cp tests/data/wav/malformed/* "$corpus/" 2>/dev/null || true
if command -v sox > /dev/null; then
    sox -q -n -r 44100 -b 16 -c 1 "$corpus/mono16.wav" synth 0.01 sine 440
    sox -q -n -r 48000 -b 24 -c 2 "$corpus/stereo24.wav" synth 0.01 sine 440
    sox -q -n -r 96000 -e floating-point -b 32 -c 2 "$corpus/float32.wav" synth 0.005 sine 440
    sox -q -n -r 22050 -e unsigned-integer -b 8 -c 1 "$corpus/u8.wav" synth 0.01 sine 440
fi

"$fuzzer_exe" "$corpus" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix="$build/wav-findings/" -print_final_stats=1
