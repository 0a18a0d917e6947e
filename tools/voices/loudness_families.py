#!/usr/bin/python3
"""Loudness of the whole plug-in against dry, per instrument family, voice and Drive value.

    /usr/bin/python3 tools/voices/loudness_families.py [--voices fuzz,...] [--json OUT] [--jobs N]

One medley can level the voices against each other and still leave them apart on a guitar
or a bass: a drive compresses, so how much louder than dry it sounds depends on the
instrument's crest factor and level. This measures each family on its own: guitar, bass,
synth, drums and keys, each a few phrases from the GM bank and from the instruments made in
code (`tools/training/families.py`), at playing levels (peaks -12 to -6 dBFS), seeded
apart from every training, validation and test clip. Each is rendered with
build/tools/torvane-render at default settings and Sound set to each neural voice, for Drive
-10 to 50, and its RMS compared with the dry input's (0 dB = as loud as dry).

Prints a table per family, then at the default Drive every voice's level per family, the
spread of the voices per family, and each voice's whole offset that would bring its worst
family nearest to dry (the middle of its lowest and highest family). The dry clips are
cached in the data folder (loudness/), so reruns compare the same music.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "training"))
from common import DATA_DIR, SAMPLE_RATE  # noqa: E402

RENDER = os.path.join(ROOT, "build", "tools", "torvane-render")
SOUNDS = {"fuzz": "Fuzz", "mouse": "Mouse", "wooly": "Wooly", "saw": "Saw", "bassy": "Bassy"}
DRIVES = (-10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50)
DEFAULT_DRIVE = 0
GOAL_DEFAULT_DB = 2.0
GOAL_RANGE_DB = 4.0
SEED_BASE = 7001
GAP_SECONDS = 0.3

# (material kind, seconds, peak dBFS) per family: GM-bank phrases and instruments made in code.
FAMILY_RECIPES = {
    "guitar": [("guitar_single", 4.0, -10.0), ("guitar_chords", 4.0, -8.0), ("plucked:guitar", 4.0, -10.0)],
    "bass": [("bass", 4.0, -8.0), ("plucked:bass", 4.0, -8.0)],
    "synth": [("synth", 4.0, -10.0), ("subtractive", 4.0, -10.0), ("sustained", 4.0, -12.0)],
    "drums": [("drums", 4.0, -6.0), ("struck", 4.0, -6.0)],
    "keys": [("piano", 4.0, -10.0), ("additive", 4.0, -10.0)],
}


def rms_db(x):
    return 10 * np.log10(max(1e-20, float(np.mean(np.square(x, dtype=np.float64)))))


def family_clip(family):
    """The family's dry clip (mono, 44.1 kHz), made once and cached."""
    folder = os.path.join(DATA_DIR, "loudness")
    path = os.path.join(folder, f"{family}.wav")
    if os.path.exists(path):
        return path
    import material
    os.makedirs(folder, exist_ok=True)
    gap = np.zeros(int(GAP_SECONDS * SAMPLE_RATE))
    parts = []
    seed = SEED_BASE + 100 * list(FAMILY_RECIPES).index(family)
    with tempfile.TemporaryDirectory() as workdir:
        for j, (kind, seconds, peak) in enumerate(FAMILY_RECIPES[family]):
            x, _ = material.make_segment(kind, seconds, seed + j, peak, workdir, f"{family}_{j}")
            parts += [x, gap]
    data = np.concatenate(parts).astype(np.float32)
    tmp = path + ".tmp.wav"
    soundfile.write(tmp, data, SAMPLE_RATE, subtype="FLOAT")
    os.replace(tmp, path)
    return path


def render_level(path, voice, drive, workdir):
    out = os.path.join(workdir, f"{voice}_{drive}_{os.path.basename(path)}")
    subprocess.run([RENDER, path, out, "--set", f"Sound={SOUNDS[voice]}", "--set", f"Drive={drive}"],
                   check=True, stdout=subprocess.DEVNULL)
    y, _ = soundfile.read(out, dtype="float64", always_2d=True)
    os.remove(out)
    return y


def measure(voices, drives=DRIVES, jobs=4, families=tuple(FAMILY_RECIPES)):
    """{family: {voice: {drive: dB against dry}}}."""
    clips = {f: family_clip(f) for f in families}
    dry = {f: rms_db(soundfile.read(p, dtype="float64", always_2d=True)[0]) for f, p in clips.items()}
    table = {f: {v: {} for v in voices} for f in families}
    with tempfile.TemporaryDirectory() as workdir, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(render_level, clips[f], v, d, workdir): (f, v, d)
                   for f in families for v in voices for d in drives}
        for future, (f, v, d) in futures.items():
            table[f][v][d] = round(rms_db(future.result()) - dry[f], 2)
    return table


def summary(table, voices, drive=DEFAULT_DRIVE):
    """Per voice at the given Drive: level per family, and the offset that centres it."""
    out = {}
    for v in voices:
        levels = {f: table[f][v][drive] for f in table}
        low, high = min(levels.values()), max(levels.values())
        span = {f: (min(table[f][v].values()), max(table[f][v].values())) for f in table}
        out[v] = {"levels": levels, "centring_offset_db": round(-(low + high) / 2, 2),
                  "worst_default_db": max(abs(low), abs(high)),
                  "range_db": [min(s[0] for s in span.values()), max(s[1] for s in span.values())]}
    return out


def joint_offsets(table, voices, drive=DEFAULT_DRIVE):
    """One whole offset per voice (dB) that makes the worse of two figures at the given Drive
    as small as it gets: the largest deviation of any voice from dry on any family, and the
    largest spread of the voices on one family. Centring each voice on its own ignores the
    second; this trades them off."""
    from scipy import optimize
    levels = np.array([[table[f][v][drive] for f in table] for v in voices])

    def worst(offsets):
        moved = levels + offsets[:, None]
        return max(float(np.max(np.abs(moved))), float(np.max(moved.max(axis=0) - moved.min(axis=0))))

    start = -(levels.min(axis=1) + levels.max(axis=1)) / 2
    best = optimize.minimize(worst, start, method="Nelder-Mead",
                             options={"xatol": 0.01, "fatol": 0.001, "maxiter": 20000})
    offsets = best.x if worst(best.x) < worst(start) else start
    return {v: round(float(o), 2) for v, o in zip(voices, offsets)}, round(worst(offsets), 2)


def print_report(table, voices, drives):
    for family, rows in table.items():
        print(f"{family}: dB against dry")
        print("  Drive  " + "".join(f"{d:>7}" for d in drives))
        for v in voices:
            print(f"  {v:<7}" + "".join(f"{rows[v][d]:>+7.1f}" for d in drives))
    s = summary(table, voices)
    print(f"At Drive {DEFAULT_DRIVE}: dB against dry per family (goal within ±{GOAL_DEFAULT_DB:g} dB of dry and "
          f"of each other; across the Drive range ±{GOAL_RANGE_DB:g} dB)")
    print("  " + f"{'voice':7s}" + "".join(f"{f:>8s}" for f in table) + "   worst  centring offset  Drive range")
    for v in voices:
        r = s[v]
        print(f"  {v:<7}" + "".join(f"{r['levels'][f]:>+8.1f}" for f in table)
              + f"  {r['worst_default_db']:6.1f}  {r['centring_offset_db']:+8.2f} dB     "
                f"{r['range_db'][0]:+.1f} … {r['range_db'][1]:+.1f}")
    print("  " + f"{'spread':7s}" + "".join(
        f"{max(s[v]['levels'][f] for v in voices) - min(s[v]['levels'][f] for v in voices):>8.1f}" for f in table))
    if len(voices) > 1:
        offsets, worst = joint_offsets(table, voices)
        print("  offsets that keep the voices nearest to dry and to each other: "
              + ", ".join(f"{v} {o:+.2f} dB" for v, o in offsets.items())
              + f" (then worst deviation from dry or spread {worst:.2f} dB)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--voices", default=",".join(SOUNDS))
    parser.add_argument("--drives", default=",".join(str(d) for d in DRIVES))
    parser.add_argument("--jobs", type=int, default=max(1, min(8, os.cpu_count() or 1)))
    parser.add_argument("--json", help="write the table and the summary here")
    args = parser.parse_args()
    if not os.path.exists(RENDER):
        parser.error(f"{RENDER} is missing: build the tools first")
    voices = args.voices.split(",")
    drives = [int(d) if float(d).is_integer() else float(d) for d in args.drives.split(",")]
    if DEFAULT_DRIVE not in drives:
        drives = sorted(set(drives) | {DEFAULT_DRIVE})
    table = measure(voices, drives, args.jobs)
    print_report(table, voices, drives)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"families": table, "summary": summary(table, voices)}, f, indent=1)


if __name__ == "__main__":
    main()
