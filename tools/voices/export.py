#!/usr/bin/python3
"""Exports a voice's best trained set into the plug-in, with its golden output.

    /usr/bin/python3 tools/voices/export.py VOICE [--golden-only]

checkpoints/VOICE.pt (best by validation ESR) -> Resources/voices/VOICE.tvw, plus
VOICE_eq.tvw for Saw and Bassy (an identity NeuralEq if the equaliser was not trained).
Then renders a fixed stretch of the voice's test input through `voicemodel.render` at
44.1 kHz and writes tests/data/voices/golden/VOICE.json (clip, conditioning values),
VOICE_input.f32 and VOICE.f32 (one output per conditioning value, one after the other),
which the embedded-voice test reproduces through the C++ path. The next build embeds the
new files (a changed weight file re-runs the configure step).

--golden-only re-renders the golden files from the weights already in Resources/voices.
"""

import argparse
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "training"))
import voicemodel as vm  # noqa: E402
from common import DATA_DIR as TRAINING_DATA  # noqa: E402

RESOURCES = os.path.join(ROOT, "Resources", "voices")
GOLDEN = os.path.join(ROOT, "tests", "data", "voices", "golden")
PAIRS = os.path.join(TRAINING_DATA, "pairs")
DRIVE_VOICES = ("fuzz", "mouse", "wooly")
VOICES = DRIVE_VOICES + ("saw", "bassy")

# The golden clip: this many samples of the voice's test medley, from this offset (a
# stretch with notes starting and ringing), at these conditioning values.
GOLDEN_SAMPLES = 4096
GOLDEN_OFFSET = 44100
GOLDEN_DRIVES = (0.0, 0.5, 1.0)


def identity_eq():
    """A NeuralEq that passes the LSTM's output through: gains exp(0) = 1, injections
    exp(-30), about 1e-13; the GRU's own weights then do not matter."""
    return {"W_ih": np.zeros((vm.EQ_ROWS, vm.EQ_INPUTS)), "W_hh": np.zeros((vm.EQ_ROWS, vm.EQ_HIDDEN)),
            "b_ih": np.zeros(vm.EQ_ROWS), "b_hh": np.zeros(vm.EQ_ROWS),
            "W_out": np.zeros((vm.EQ_OUTPUTS, vm.EQ_HIDDEN)),
            "b_out": np.concatenate([np.zeros(vm.EQ_BANDS), np.full(vm.EQ_BANDS, -30.0)])}


def arrays_from_state(kind, state_dict):
    names = [n for n, _ in vm.LAYOUTS[kind][1]]
    return {n: state_dict[n].detach().cpu().numpy().astype(np.float32) for n in names}


def export_weights(voice):
    import torch
    state = torch.load(os.path.join(HERE, "checkpoints", f"{voice}.pt"))
    kind = vm.KIND_DRIVE_LSTM if voice in DRIVE_VOICES else vm.KIND_FEATURE_LSTM
    os.makedirs(RESOURCES, exist_ok=True)
    vm.write_weights(os.path.join(RESOURCES, f"{voice}.tvw"), kind, arrays_from_state(kind, state["best"]["lstm"]))
    if voice not in DRIVE_VOICES:
        eq_state = state["best"].get("eq")
        trained = state["epochs"].get("eq", 0) > 0 and eq_state is not None
        eq = arrays_from_state(vm.KIND_NEURAL_EQ, eq_state) if trained else identity_eq()
        vm.write_weights(os.path.join(RESOURCES, f"{voice}_eq.tvw"), vm.KIND_NEURAL_EQ, eq)
    print(f"{voice}: exported the set with validation ESR {state['best_esr']:.5f} "
          f"({state['trained_seconds']['lstm'] / 60:.1f} min LSTM, {state['trained_seconds'].get('eq', 0) / 60:.1f} min NeuralEq)")


def golden_input(voice):
    import soundfile
    name = "test_00_medley__l0.0.wav"
    data, rate = soundfile.read(os.path.join(PAIRS, voice, "test", name), dtype="float32", always_2d=True)
    assert rate == vm.NOMINAL_RATE
    return name, data[GOLDEN_OFFSET:GOLDEN_OFFSET + GOLDEN_SAMPLES, 0].copy()


def write_golden(voice):
    _, lstm = vm.read_weights(os.path.join(RESOURCES, f"{voice}.tvw"))
    eq = None
    if voice not in DRIVE_VOICES:
        _, eq = vm.read_weights(os.path.join(RESOURCES, f"{voice}_eq.tvw"))
    clip, x = golden_input(voice)
    drives = GOLDEN_DRIVES if voice in DRIVE_VOICES else (0.0,)
    cases = [{"input": x, "host_rate": vm.NOMINAL_RATE, "blocks": [(len(x), vm.NOMINAL_RATE)], "conditioning": l}
             for l in drives]
    outputs = [r["output"] for r in vm.render(lstm, eq, cases)]
    os.makedirs(GOLDEN, exist_ok=True)
    x.astype("<f4").tofile(os.path.join(GOLDEN, f"{voice}_input.f32"))
    np.concatenate(outputs).astype("<f4").tofile(os.path.join(GOLDEN, f"{voice}.f32"))
    meta = {"voice": voice, "sample_rate": vm.NOMINAL_RATE, "samples": len(x),
            "source": f"{clip} (model input), samples {GOLDEN_OFFSET} to {GOLDEN_OFFSET + len(x)}",
            "conditioning": list(drives), "input": f"{voice}_input.f32", "output": f"{voice}.f32",
            "output_rms": [float(np.sqrt(np.mean(np.square(o, dtype=np.float64)))) for o in outputs]}
    with open(os.path.join(GOLDEN, f"{voice}.json"), "w") as f:
        json.dump(meta, f, indent=1)
        f.write("\n")
    print(f"{voice}: golden output for l = {', '.join(str(l) for l in drives)}, "
          f"RMS {', '.join(f'{r:.4f}' for r in meta['output_rms'])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("voice", choices=VOICES)
    parser.add_argument("--golden-only", action="store_true")
    args = parser.parse_args()
    if not args.golden_only:
        export_weights(args.voice)
    write_golden(args.voice)


if __name__ == "__main__":
    main()
