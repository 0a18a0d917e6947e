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

Before the files replace the embedded ones, the new set runs through the C++ inference
path (build/tools/torvane-voice-run) on every validation clip at every setting, and the
export stops unless the DC and the drift (the energy below 20 Hz) of its error against the
reference each stay at least 60 dB below the reference's energy on every clip that is not
near silence: a model that drifts below hearing costs headroom and pumps the plug-in's
output high-pass. --no-check skips that (for example before the tools are built); --warn
measures and prints it but exports anyway (no set trained so far meets it).

--golden-only re-renders the golden files from the weights already in Resources/voices.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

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


LOW_BAND_LIMIT_DB = -60.0


def low_band_check(voice, files):
    """Worst DC and worst drift of the model output over the validation clips, in dB re each
    clip's reference energy, and the clip where the worse of the two lies."""
    from report import load_evaluate
    ev = load_evaluate()
    if not os.path.exists(ev.RUNNER):
        raise SystemExit(f"{ev.RUNNER} is missing: build the tools first (or export with --no-check)")
    rows = ev.evaluate_clips(voice, ev.set_cases(voice, "val"), files=files)
    heard = [r for r in rows if r["level_dbfs"] > ev.QUIET_DBFS]
    worst = max(heard, key=lambda r: max(r["added_dc_db"], r["drift_db"]))
    return (max(r["added_dc_db"] for r in heard), max(r["drift_db"] for r in heard),
            f"{worst['clip']} l = {worst['l']:.1f}")


def export_weights(voice, check=True, limit_db=LOW_BAND_LIMIT_DB, warn_only=False):
    import torch
    state = torch.load(os.path.join(HERE, "checkpoints", f"{voice}.pt"))
    kind = vm.KIND_DRIVE_LSTM if voice in DRIVE_VOICES else vm.KIND_FEATURE_LSTM
    os.makedirs(RESOURCES, exist_ok=True)
    with tempfile.TemporaryDirectory() as staging:
        names = [f"{voice}.tvw"]
        vm.write_weights(os.path.join(staging, names[0]), kind, arrays_from_state(kind, state["best"]["lstm"]))
        if voice not in DRIVE_VOICES:
            eq_state = state["best"].get("eq")
            trained = state["epochs"].get("eq", 0) > 0 and eq_state is not None
            eq = arrays_from_state(vm.KIND_NEURAL_EQ, eq_state) if trained else identity_eq()
            names.append(f"{voice}_eq.tvw")
            vm.write_weights(os.path.join(staging, names[1]), vm.KIND_NEURAL_EQ, eq)
        if check:
            dc, drift, where = low_band_check(voice, [os.path.join(staging, n) for n in names])
            print(f"{voice}: on the validation clips the model adds DC at worst {dc:.1f} dB and drift "
                  f"below 20 Hz {drift:.1f} dB re the reference (worst: {where})")
            if max(dc, drift) > limit_db:
                if not warn_only:
                    raise SystemExit(f"{voice}: not exported: DC or drift below 20 Hz above {limit_db:g} dB")
                print(f"{voice}: warning: DC or drift below 20 Hz above {limit_db:g} dB; exported anyway (--warn)")
        for n in names:
            shutil.copyfile(os.path.join(staging, n), os.path.join(RESOURCES, n))
    print(f"{voice}: exported the set with validation ESR {state['best_esr']:.5f} "
          f"({state['trained_seconds']['lstm'] / 60:.1f} min LSTM, {state['trained_seconds'].get('eq', 0) / 60:.1f} min NeuralEq)")


def golden_input(voice):
    """(source description, input): from the voice's test medley, or where its pairs are not
    built on this machine, the input the golden files already hold."""
    import soundfile
    name = "test_00_medley__l0.0.wav"
    path = os.path.join(PAIRS, voice, "test", name)
    stored = os.path.join(GOLDEN, f"{voice}.json")
    if not os.path.exists(path) and os.path.exists(stored):
        with open(stored) as f:
            meta = json.load(f)
        return meta["source"], np.fromfile(os.path.join(GOLDEN, meta["input"]), dtype="<f4").astype(np.float32)
    data, rate = soundfile.read(path, dtype="float32", always_2d=True)
    assert rate == vm.NOMINAL_RATE
    return (f"{name} (model input), samples {GOLDEN_OFFSET} to {GOLDEN_OFFSET + GOLDEN_SAMPLES}",
            data[GOLDEN_OFFSET:GOLDEN_OFFSET + GOLDEN_SAMPLES, 0].copy())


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
            "source": clip,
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
    parser.add_argument("--no-check", action="store_true", help="skip the DC and low-band check")
    parser.add_argument("--warn", action="store_true", help="export even when the check fails, with a warning")
    parser.add_argument("--low-band-limit", type=float, default=LOW_BAND_LIMIT_DB,
                        help="the most DC or drift below 20 Hz a set may add, dB re the reference")
    args = parser.parse_args()
    if not args.golden_only:
        export_weights(args.voice, check=not args.no_check, limit_db=args.low_band_limit, warn_only=args.warn)
    write_golden(args.voice)


if __name__ == "__main__":
    main()
