#!/usr/bin/python3
"""Loudness of the whole plug-in against the dry input, per voice and Drive value.

    /usr/bin/python3 tools/voices/loudness_check.py INPUT.wav [--voices fuzz,...] [--json OUT]

Renders INPUT.wav with build/tools/torvane-render at default settings and Sound set to each
voice, for Drive from -10 to 50, and prints the RMS level of the output relative to the
input in dB (0 = as loud as dry). The embedded weights are the ones the build compiled in.
"""

import argparse
import json
import os
import subprocess
import tempfile

import numpy as np
import soundfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RENDER = os.path.join(ROOT, "build", "tools", "torvane-render")
SOUNDS = {"fuzz": "Fuzz", "mouse": "Mouse", "wooly": "Wooly", "saw": "Saw", "bassy": "Bassy"}
DRIVES = (-10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50)


def rms_db(x):
    return 10 * np.log10(max(1e-20, float(np.mean(np.square(x, dtype=np.float64)))))


def measure(path, voices, drives=DRIVES):
    dry, _ = soundfile.read(path, dtype="float64", always_2d=True)
    table = {}
    with tempfile.TemporaryDirectory() as workdir:
        out = os.path.join(workdir, "out.wav")
        for voice in voices:
            row = {}
            for drive in drives:
                subprocess.run([RENDER, path, out, "--set", f"Sound={SOUNDS[voice]}", "--set", f"Drive={drive}"],
                               check=True)
                y, _ = soundfile.read(out, dtype="float64", always_2d=True)
                row[drive] = round(rms_db(y) - rms_db(dry), 2)
            table[voice] = row
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input")
    parser.add_argument("--voices", default=",".join(SOUNDS))
    parser.add_argument("--json")
    args = parser.parse_args()
    table = measure(args.input, args.voices.split(","))
    print("Drive  " + "".join(f"{d:>7}" for d in DRIVES))
    for voice, row in table.items():
        print(f"{voice:<7}" + "".join(f"{row[d]:>7.2f}" for d in DRIVES))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(table, f, indent=1)


if __name__ == "__main__":
    main()
