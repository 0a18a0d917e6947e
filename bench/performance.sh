#!/usr/bin/env bash
# The performance figures in one run: the whole plug-in at the settings a user compares
# (stereo and mono track), each effect's added cost, the LSTM step on every vector path and
# the block-time spread, as real-time factors and as ratios measured in the same run.
# Usage: bench/performance.sh [build dir] [block-time seconds: 600, or 60 for a quick look]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${TORVANE_BUILD_DIR:-build}}
seconds=${2:-600}
case "$seconds" in 600|60) ;; *) echo "block-time seconds: 600 or 60" >&2; exit 2 ;; esac
json=$(mktemp)
trap 'rm -f "$json"' EXIT

"$build/bench/torvane_bench" --benchmark_min_time=1 --benchmark_format=json --benchmark_out="$json" \
    --benchmark_out_format=json \
    --benchmark_filter="settingsBench|ampStage|octaveUp|octaveDown|fatStage|bodyMix|lstmStep/features:0|blockTimes/seconds:${seconds}/" \
    > /dev/null
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def find(prefix):
    return next(v for k, v in runs.items() if k.startswith(prefix))
s = find("settingsBench")
def spread(name, key):
    return f"{s[name + '_' + key + 'Min']:.2f}-{s[name + '_' + key + 'Max']:.2f}"
print(f"Whole plug-in, 48 kHz, 512-sample blocks, plucked guitar; {int(s['rounds'])} interleaved rounds of thread CPU time")
print("(ranges: the lowest and highest round)")
print()
print("| setting | real-time factor, stereo | cost vs default | mono track | mono vs stereo |")
print("|---|---|---|---|---|")
labels = [("default", "default (Wooly)"), ("warp", "Warp"), ("fuzz", "Fuzz"), ("mouse", "Mouse"), ("saw", "Saw"),
          ("bassy", "Bassy"), ("everyEffect", "every effect on"), ("everyEffectMix50", "every effect on, Mix 50"),
          ("driveMax", "Drive at its maximum")]
for name, label in labels:
    print(f"| {label} | {s[name + '_realtime']:.0f}x | {s[name + '_vsDefault']:.2f} ({spread(name, 'vsDefault')}) | "
          f"{s[name + '_monoRealtime']:.0f}x | {s[name + '_monoVsStereo']:.2f} ({spread(name, 'monoVsStereo')}) |")
print(f"\nSlowest over fastest round, default: {s['default_spread']:.2f}")
print()
print("| effect alone (against the plug-in with every effect off, interleaved) | real-time factor | added cost |")
print("|---|---|---|")
for name, label in [("ampStage", "Amp"), ("octaveUp/fftwWhenAvailable", "Octave up (FFTW)"),
                    ("octaveUp/builtInFft", "Octave up (built-in FFT)"), ("octaveDown/fastest", "Octave down"),
                    ("fatStage", "Fat"), ("bodyMix", "Body")]:
    r = find(name)
    print(f"| {label} | {r['realtime']:.0f}x | +{r['costVsRef']:.2f} |")
print()
for path, label in [(1, "SSE2"), (2, "AVX2/FMA"), (3, "AVX-512")]:
    key = f"lstmStep/features:0/path:{path}"
    if any(k.startswith(key) for k in runs) and "ns_per_step" in find(key):
        l = find(key)
        print(f"LSTM-24 step, {label}: {l['ns_per_step']:.0f} ns ({l['speedup']:.2f}x a plain Eigen LSTM)")
b = find("blockTimes")
print()
print(f"Block times, {int(b['blocks'])} blocks of 256 at 48 kHz (first after prepare apart):")
for clock in ["wall", "cpu", "own", "own4"]:
    print(f"  {clock:4s}: median {b[clock + '_median_us']:.0f} us, 99.9th percentile {b[clock + '_p999_us']:.0f} us, "
          f"slowest {b[clock + '_max_us']:.0f} us = {b[clock + '_max/median']:.1f}x the median; "
          f"first block {b[clock + '_first/median']:.1f}x")
PY
