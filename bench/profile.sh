#!/usr/bin/env bash
# Where the plug-in's time goes, stage by stage: instruction counts from callgrind (valgrind),
# which stay the same however busy the machine is, for four seconds of plucked guitar at
# 48 kHz through torvane-render at the settings named (stereo and mono). Valgrind does not run AVX-512, so the LSTM is counted on its AVX2 path.
# Usage: bench/profile.sh [build dir] [setting...]   (needs valgrind and python3-numpy, scripts/deps.sh)
# Settings: default, every (every effect on), drive (Drive at its maximum), saw, bassy;
# default, every and drive when none are given.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${TORVANE_BUILD_DIR:-build}}
shift || true
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(default every drive)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys, wave
import numpy as np
rate, n = 48000, 48000 * 4
notes = [82.41, 110.0, 146.83, 196.0, 164.81, 123.47, 98.0, 130.81]
out = np.zeros((2, n))
for ch in range(2):  # the right side a little later and darker, as a second microphone
    for k, f in enumerate(notes):
        s = k * n // len(notes) + (0 if ch == 0 else 211)
        t = np.arange(n - s) / rate
        out[ch, s:] += 0.25 * sum(np.sin(2 * np.pi * f * h * t) * np.exp(-t * (2 + 1.5 * h)) / (h * (1 if ch == 0 else 0.8))
                                  for h in range(1, 9))
pcm = (np.clip(out.T, -1, 1) * 32767).astype("<i2")
for name, data, channels in [("stereo.wav", pcm, 2), ("mono.wav", pcm[:, :1].copy(), 1)]:
    w = wave.open(f"{sys.argv[1]}/{name}", "wb")
    w.setnchannels(channels)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(data.tobytes())
    w.close()
PY

for setting in "${settings[@]}"; do
    case $setting in
        default) args="" ;;
        every) args="--set Up=60 --set Down=60 --set Fat=60 --set Body=-12 --set Amp=1" ;;
        drive) args="--set Drive=50" ;;
        saw) args="--set Sound=Saw" ;;
        bassy) args="--set Sound=Bassy" ;;
        *) echo "unknown setting: $setting" >&2; exit 2 ;;
    esac
    for track in stereo mono; do
        # shellcheck disable=SC2086
        valgrind --tool=callgrind --callgrind-out-file="$work/$setting-$track.out" \
            "$build/tools/torvane-render" "$work/$track.wav" "$work/$setting-$track-out.wav" $args > /dev/null 2>&1 &
    done
done
wait

/usr/bin/python3 - "$work" "${settings[@]}" <<'PY'
import re, subprocess, sys
work = sys.argv[1]
names = {"default": "default", "every": "every effect on", "drive": "Drive at its maximum", "saw": "Saw", "bassy": "Bassy"}

def inclusive(path):
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                         capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(.*)", line)
        if m:
            rows.append((int(m.group(1).replace(",", "")), m.group(2)))
    return lambda pattern: sum(v for v, name in rows if re.search(pattern, name))

def stages(path):
    f = inclusive(path)
    block, chain = f(r"TorvaneProcessor::processBlock"), f(r"SignalChain::process\(")
    # A stereo block runs both channels through processPair; it calls process itself only for
    # channels out of step, which these runs (different sides from the first block) never have.
    lstm, model = f(r"StepKernel<.*>::step<"), f(r"VoiceModel::process\(") + f(r"VoiceModel::processPair\(")
    neural = f(r"NeuralEq::process\(") + f(r"VoiceFeatures::process\(")
    engine, curves = f(r"VoiceEngine::process\("), f(r"MinimumPhaseOversampler::process(Pair)?<")
    parts = {
        "LSTM steps": lstm,
        "resamplers (sinc kernels, rings)": model - lstm - neural,
        "NeuralEq and features": neural,
        "voice curves' oversampling": curves,
        "voice engine, the rest (gain, gate, shelf, level)": engine - model - curves,
        "amp stage": f(r"AmpStage::process\("),
        "dry side (alignment)": f(r"DryAlignment::process\("),
        "octave up": f(r"SignalChain::runOctaveUp\("),
        "fat": f(r"SignalChain::runFatStage\("),
        "body": f(r"BodyMix::process\("),
        "octave down": f(r"SignalChain::runOctaveDown\("),
        "tone": f(r"SignalChain::runToneStage\("),
    }
    parts["mixer, output gain, meter, fades, copies"] = chain - sum(parts.values())
    parts["block driver (scrub, slices, checks)"] = block - chain
    parts["whole processBlock"] = block
    return parts

columns = [(s, t) for s in sys.argv[2:] for t in ("stereo", "mono")]
data = [stages(f"{work}/{s}-{t}.out") for s, t in columns]
print("Instructions per second of audio (millions), share of the column")
print()
print("| stage | " + " | ".join(f"{names[s]}, {t}" for s, t in columns) + " |")
print("|---" * (len(columns) + 1) + "|")
for key in data[0]:
    cells = []
    for d in data:
        v = d[key] / 4.0 / 1e6
        cells.append(f"{v:.1f}" if key == "whole processBlock" else f"{v:.1f} ({100.0 * d[key] / d['whole processBlock']:.0f} %)")
    print(f"| {key} | " + " | ".join(cells) + " |")
PY
