#!/usr/bin/env bash
# The performance figures in one run: the whole plug-in with every effect off and on, each
# effect's added cost, every voice, the LSTM step and the block-time spread, as real-time
# factors and as ratios against everything off measured in the same run.
# Usage: bench/performance.sh [build dir] [block-time seconds: 600]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${TORVANE_BUILD_DIR:-build}}
seconds=${2:-600}
json=$(mktemp)
trap 'rm -f "$json"' EXIT

"$build/bench/torvane_bench" --benchmark_min_time=1 --benchmark_format=json --benchmark_out="$json" \
    --benchmark_out_format=json \
    --benchmark_filter="everyEffectBench|voiceBench/sound:[0-5]/rate:48000/identical:0|ampStage|octaveUp|octaveDown|fatStage|bodyMix|lstmStep/features:0/path:2|blockTimes/seconds:${seconds}/" \
    > /dev/null
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def find(prefix):
    return next(v for k, v in runs.items() if k.startswith(prefix))
off, on = find("everyEffectBench/effects:0"), find("everyEffectBench/effects:1")
print("| configuration | real-time factor | cost vs. everything off |")
print("|---|---|---|")
print(f"| everything off (Wooly, 48 kHz, stereo) | {off['realtime']:.1f}x | 1 |")
for name, label in [("ampStage", "Amp on"), ("octaveUp/fftwWhenAvailable", "Octave up (FFTW)"),
                    ("octaveUp/builtInFft", "Octave up (built-in FFT)"), ("octaveDown/fastest", "Octave down"),
                    ("fatStage", "Fat"), ("bodyMix", "Body")]:
    r = find(name)
    print(f"| {label} | {r['realtime']:.0f}x alone | +{r['costVsRef']:.2f} |")
print(f"| every effect on | {on['realtime']:.1f}x | {off['realtime'] / on['realtime']:.2f} |")
voices = ["Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"]
print("| voices, 48 kHz: " + " / ".join(voices) + " | " +
      " / ".join(f"{find(f'voiceBench/sound:{v}/rate:48000/identical:0')['realtime']:.0f}" for v in range(6)) + "x | |")
l = find("lstmStep/features:0/path:2")
print(f"| LSTM-24 step, AVX2/FMA | {l['ns_per_step']:.0f} ns, {l['speedup']:.2f}x a plain Eigen LSTM | |")
b = find("blockTimes")
print()
print(f"Block times, {int(b['blocks'])} blocks of 256 at 48 kHz (first after prepare apart):")
for clock in ["wall", "cpu", "own"]:
    print(f"  {clock:4s}: median {b[clock + '_median_us']:.0f} us, 99.9th percentile {b[clock + '_p999_us']:.0f} us, "
          f"slowest {b[clock + '_max_us']:.0f} us = {b[clock + '_max/median']:.1f}x the median; "
          f"first block {b[clock + '_first/median']:.1f}x")
PY
