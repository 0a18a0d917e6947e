#!/usr/bin/python3
"""Stages inputs as the training pipeline feeds the models, for the engine's parity test.

    /usr/bin/python3 tools/training/stage_reference.py MANIFEST.json

    {"cases": [{"voice": "fuzz", "drive": 36.0, "hostRate": 44100, "antiAliasing": true,
                "inputs": ["left.f32", "right.f32"], "outputs": ["left.out", "right.out"]}]}

Inputs and outputs are raw little-endian float32 host samples; each channel is staged on
its own with `references.model_input` at the conditioning the Drive value gives.
"""

import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import references  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        manifest = json.load(f)
    for c in manifest["cases"]:
        drive = float(c["drive"])
        l = references.controls(c["voice"], drive)[0]
        for source, target in zip(c["inputs"], c["outputs"]):
            x = np.fromfile(source, dtype="<f4").astype(np.float64)
            y = references.model_input(c["voice"], x, l, drive, float(c["hostRate"]), bool(c["antiAliasing"]))
            y.astype("<f4").tofile(target)


if __name__ == "__main__":
    main()
