#!/usr/bin/python3
"""Judges a drive voice's trained set at the model rate its pairs were built at, the way a
44.1 kHz host would hear it: validation ESR, and the content between the harmonics of the
2489 Hz sine at -6 dBFS at every setting the sines set holds.

    TORVANE_TRAINING_DATA=DIR TORVANE_MODEL_RATE=88200 \\
        /usr/bin/python3 tools/voices/rate_experiment.py fuzz --checkpoint FILE [--set latest]

A model run at 88.2 kHz is heard through the engine's half-band decimator, so both its output
and its reference are brought to 44.1 kHz that way before anything between the harmonics is
measured; the ESR is given at the model's own rate (what training judges) and at 44.1 kHz.
"""

import argparse
import json
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "training"))
import families  # noqa: E402
import measure  # noqa: E402
import references  # noqa: E402
import staging  # noqa: E402
import train  # noqa: E402
import voicemodel as vm  # noqa: E402
from common import MODEL_RATE, SAMPLE_RATE  # noqa: E402

SINE_HZ, SINE_DBFS = 2489.0, -6.0


class PostCurve:
    """The saturation to D the engine runs after voices 1-3 past the pot's end, with what
    `staging.antialiased` needs of a curve."""

    active = True

    def __init__(self, voice, drive_value):
        _, extra = references.controls(voice, drive_value)
        self.gain = staging.F32(10.0 ** (extra / 40.0))
        self.level = staging.F32(references.SATURATION_LEVEL[voice])

    def __call__(self, v):
        return (self.level * np.tanh(np.asarray(v, staging.F32) * self.gain / self.level)).astype(staging.F32)

    def antiderivative(self, v):
        g, d = float(self.gain), float(self.level)
        return d * d / g * staging._log_cosh(v * g / d)


def after_model(voice, y, drive_value):
    """What follows the model in the engine up to its linear stages, brought to 44.1 kHz:
    past the pot's end the saturation, at twice the model's rate with antiderivative
    anti-aliasing, as the engine runs it at its host rate."""
    if references.controls(voice, drive_value)[1] > 0.0:
        y = staging.oversampled(y, PostCurve(voice, drive_value), MODEL_RATE)
    return references.from_model_rate(y, MODEL_RATE)


def model_of(checkpoint, which):
    state = torch.load(checkpoint)
    model = train.VoiceLstm(vm.KIND_DRIVE_LSTM)
    model.load_state_dict(state[which]["lstm"])
    return train.FastLstm(model), state


def run(net, clips):
    """Model output for each whole clip (after VAL_WARMUP zeros), at the model rate."""
    out = []
    with torch.no_grad():
        for c in clips:
            pad = np.zeros((train.VAL_WARMUP, 1), np.float32)
            x = torch.from_numpy(np.concatenate([pad, c["inputs"]])[None])
            out.append(net(x, torch.tensor([c["l"]]), train.VAL_WARMUP)[0].numpy())
    return out


def esr_table(ys, clips, to_host):
    """Mean over settings of the mean clip ESR (validation's measure), and per setting."""
    per = {}
    for y, c in zip(ys, clips):
        t = c["target"]
        if to_host:
            y, t = references.from_model_rate(y, MODEL_RATE), references.from_model_rate(t, MODEL_RATE)
        if float(np.mean(np.square(t, dtype=np.float64))) < train.validation.SILENT_POWER:
            continue
        per.setdefault(c["setting"], []).append(measure.esr(y, t))
    per = {k: float(np.mean(v)) for k, v in sorted(per.items())}
    return float(np.mean(list(per.values()))), per


def sine_part():
    with open(os.path.join(train.TRAINING_DATA, "material", "manifest.json")) as f:
        clip = next(c for c in json.load(f)["clips"] if c["set"] == "sines")
    part = next(p for p in clip["segments"][0]["parts"] if p["hz"] == SINE_HZ and p["dbfs"] == SINE_DBFS)
    settle = int(round(families.STEADY_SETTLE_SECONDS * SAMPLE_RATE))
    fade = int(round(0.004 * SAMPLE_RATE))
    return slice(part["start"] + settle, part["start"] + part["samples"] - fade)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("voice", choices=train.DRIVE_VOICES)
    parser.add_argument("--checkpoint", required=True)
    parser.add_argument("--set", choices=["best", "latest"], default="best")
    parser.add_argument("--json", help="also write the figures here")
    args = parser.parse_args()
    torch.set_num_threads(1)
    net, state = model_of(args.checkpoint, args.set)
    trained_at = state.get("model_rate", SAMPLE_RATE)
    val = train.load_set(args.voice, "val")
    sines = train.load_set(args.voice, "sines")
    ys = run(net, val)
    model_esr, model_per = esr_table(ys, val, False)
    host_esr, host_per = esr_table(ys, val, True)
    span = sine_part()
    alias = {}
    for y, c in zip(run(net, sines), sines):
        y44 = references.from_model_rate(y, MODEL_RATE)[span]
        t44 = references.from_model_rate(c["target"], MODEL_RATE)[span]
        _, drive = references.setting_drive(args.voice, c["setting"])
        alias[c["setting"]] = {"model_db": measure.inharmonic_db(y44, SINE_HZ),
                               "reference_db": measure.inharmonic_db(t44, SINE_HZ),
                               "esr": measure.esr(y44, t44),
                               "engine_db": measure.inharmonic_db(after_model(args.voice, y, drive)[span], SINE_HZ),
                               "engine_reference_db": measure.inharmonic_db(
                                   after_model(args.voice, c["target"], drive)[span], SINE_HZ)}
    result = {"voice": args.voice, "checkpoint": args.checkpoint, "set": args.set, "model_rate": MODEL_RATE,
              "trained_at": trained_at, "val_esr_model_rate": model_esr, "val_esr_model_rate_per": model_per,
              "val_esr_44k": host_esr, "val_esr_44k_per": host_per, "alias_2489_m6": alias,
              "trained_minutes": state["trained_seconds"]["lstm"] / 60, "epochs": state["epochs"]["lstm"]}
    print(f"{args.voice} at {MODEL_RATE} Hz ({args.set} set of {args.checkpoint})")
    print(f"  validation ESR at the model rate {model_esr:.4f} "
          f"({', '.join(f'{references.setting_label(k)} {v:.4f}' for k, v in model_per.items())})")
    print(f"  validation ESR at 44.1 kHz      {host_esr:.4f} "
          f"({', '.join(f'{references.setting_label(k)} {v:.4f}' for k, v in host_per.items())})")
    for k, a in alias.items():
        print(f"  {references.setting_label(k):6s} 2489 Hz at -6 dBFS, between the harmonics: model {a['model_db']:.1f} dB "
              f"(reference {a['reference_db']:.1f}), after the saturation {a['engine_db']:.1f} dB "
              f"(reference {a['engine_reference_db']:.1f}); ESR {a['esr']:.4f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
