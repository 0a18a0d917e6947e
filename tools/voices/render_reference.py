#!/usr/bin/python3
"""Renders channels through the reference voice model, for the parity tests.

    /usr/bin/python3 tools/voices/render_reference.py MANIFEST.json

The manifest names the weights and the cases:

    {"lstm": "voice.tvw", "eq": "eq.tvw" or null,
     "cases": [{"input": "in.f32", "output": "out.f32", "hostRate": 48000,
                "conditioning": 0.6, "blocks": [[512, 44100.0], ...]}, ...]}

Inputs and outputs are raw little-endian float32 host samples. With "onsetTime" set to a
path, a feature voice's case also writes the onset timer after each block (float32, one
per block).
All cases run as one batch, so several cost little more than one.
"""

import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import voicemodel as vm  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        manifest = json.load(f)

    _, lstm = vm.read_weights(manifest["lstm"])
    eq = vm.read_weights(manifest["eq"])[1] if manifest.get("eq") else None

    cases = []
    for c in manifest["cases"]:
        cases.append({
            "input": np.fromfile(c["input"], dtype="<f4").astype(np.float32),
            "host_rate": float(c["hostRate"]),
            "blocks": [(int(n), float(rate)) for n, rate in c["blocks"]],
            "conditioning": float(c.get("conditioning", 0.0)),
        })

    for c, result in zip(manifest["cases"], vm.render(lstm, eq, cases)):
        result["output"].astype("<f4").tofile(c["output"])
        if c.get("onsetTime") and "onset_time" in result:
            result["onset_time"].astype("<f4").tofile(c["onsetTime"])


if __name__ == "__main__":
    main()
