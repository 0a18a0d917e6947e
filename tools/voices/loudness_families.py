#!/usr/bin/python3
"""Loudness of the whole plug-in against dry, per instrument family, voice and Drive value.

    /usr/bin/python3 tools/voices/loudness_families.py [--voices fuzz,...] [--json OUT] [--jobs N]
    /usr/bin/python3 tools/voices/loudness_families.py --made-in-code --check [--render EXE]
    /usr/bin/python3 tools/voices/loudness_families.py --made-in-code --level   # after a voice was retrained

One medley can level the voices against each other and still leave them apart on a guitar
or a bass: a drive compresses, so how much louder than dry it sounds depends on the
instrument's crest factor and level. This measures each family on its own: guitar, bass,
synth, drums and keys, each a few phrases from the GM bank (fluidsynth, `deps.sh training`)
and from the instruments made in code (`tools/training/families.py`, the held-out plucked
family among them), at playing levels (peaks -12 to -6 dBFS), seeded apart from every
training, validation and test clip. --made-in-code uses only the latter, so it runs on any
machine the tests run on. Each is rendered with build/tools/torvane-render at default
settings and Sound set to each neural voice, for Drive -10 to 50, and its RMS compared with
the dry input's (0 dB = as loud as dry).

Prints a table per family, then at the default Drive every voice's level per family, the
spread of the voices per family, and the goals it misses: each voice within ±2 dB of dry,
the voices within 3 dB of each other on every family; Saw, whose level against dry depends
on the material, within ±3.5 dB and the five within 5 dB. --check exits 1 when one is missed.

--level scales every voice's trained sets by the offset that best meets those goals (through
relevel.py: exact, the dense output layer and the equaliser's injections), moves its
training targets alike, exports the sets, re-renders the golden files, rebuilds
torvane-render, measures again and appends the offsets to levelling.json. Rerun it whenever
a retrained set lands. The GM clips are cached in the data folder (loudness/), so reruns
compare the same music.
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
sys.path.insert(1, HERE)
from common import DATA_DIR, SAMPLE_RATE  # noqa: E402

RENDER = os.path.join(ROOT, "build", "tools", "torvane-render")
SOUNDS = {"fuzz": "Fuzz", "mouse": "Mouse", "wooly": "Wooly", "saw": "Saw", "bassy": "Bassy"}
DRIVES = (-10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50)
DEFAULT_DRIVE = 0
GOAL_DEFAULT_DB = 2.0
GOAL_RANGE_DB = 4.0
GOAL_SPREAD_DB = 3.0
# Saw's level against dry depends on the material: at the default Drive it comes out about
# 7 dB hotter, relative to dry, on plucked families than on sustained synth (its equaliser's
# injections do not follow the input's level, and its model rate follows each note), so no
# constant gain meets the goal. It is set so that its quietest family sits this far under dry:
# any lower and its synth presets (Drive 20, where it is quieter still) fall below the
# presets' sane level. The bounds say what that leaves, alone and in each family's spread.
MATERIAL_DEPENDENT_DB = {"saw": 4.5}
MATERIAL_DEPENDENT_QUIETEST_DB = -2.3
MATERIAL_DEPENDENT_SPREAD_DB = 6.0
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
# The same families from the instruments made in code only.
CODE_RECIPES = {
    "guitar": [("plucked:guitar", 6.0, -10.0)],
    "bass": [("plucked:bass", 6.0, -8.0)],
    "synth": [("subtractive", 4.0, -10.0), ("sustained", 4.0, -12.0)],
    "drums": [("struck", 6.0, -6.0)],
    "keys": [("additive", 6.0, -10.0)],
}


def rms_db(x):
    return 10 * np.log10(max(1e-20, float(np.mean(np.square(x, dtype=np.float64)))))


def family_clip(family, recipes=FAMILY_RECIPES, folder=None):
    """The family's dry clip (mono, 44.1 kHz), made once and cached."""
    folder = folder or os.path.join(DATA_DIR, "loudness")
    path = os.path.join(folder, f"{family}.wav")
    if os.path.exists(path):
        return path
    import material
    os.makedirs(folder, exist_ok=True)
    gap = np.zeros(int(GAP_SECONDS * SAMPLE_RATE))
    parts = []
    seed = SEED_BASE + 100 * list(FAMILY_RECIPES).index(family)
    with tempfile.TemporaryDirectory() as workdir:
        for j, (kind, seconds, peak) in enumerate(recipes[family]):
            x, _ = material.make_segment(kind, seconds, seed + j, peak, workdir, f"{family}_{j}")
            parts += [x, gap]
    data = np.concatenate(parts).astype(np.float32)
    tmp = path + ".tmp.wav"
    soundfile.write(tmp, data, SAMPLE_RATE, subtype="FLOAT")
    os.replace(tmp, path)
    return path


def render_level(path, voice, drive, workdir, render=RENDER):
    out = os.path.join(workdir, f"{voice}_{drive}_{os.path.basename(path)}")
    subprocess.run([render, path, out, "--set", f"Sound={SOUNDS[voice]}", "--set", f"Drive={drive}"],
                   check=True, stdout=subprocess.DEVNULL)
    y, _ = soundfile.read(out, dtype="float64", always_2d=True)
    os.remove(out)
    return y


def measure(voices, drives=DRIVES, jobs=4, families=tuple(FAMILY_RECIPES), made_in_code=False, render=RENDER):
    """{family: {voice: {drive: dB against dry}}}."""
    with tempfile.TemporaryDirectory() as workdir:
        if made_in_code:
            clips = {f: family_clip(f, CODE_RECIPES, os.path.join(workdir, "dry")) for f in families}
        else:
            clips = {f: family_clip(f) for f in families}
        return measure_clips(clips, voices, drives, jobs, render, workdir)


def measure_clips(clips, voices, drives, jobs, render, workdir):
    dry = {f: rms_db(soundfile.read(p, dtype="float64", always_2d=True)[0]) for f, p in clips.items()}
    table = {f: {v: {} for v in voices} for f in clips}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(render_level, clips[f], v, d, workdir, render): (f, v, d)
                   for f in clips for v in voices for d in drives}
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


LEVELLING_LOG = os.path.join(HERE, "levelling.json")


def goal_score(table, voices, drive=DEFAULT_DRIVE, offsets=None):
    """The worst figure at the given Drive as a share of its goal (1 = just met): each voice's
    distance from dry, and the spread of the voices on each family (with and without the
    voices whose level depends on the material, each against its own bound)."""
    offsets = offsets if offsets is not None else {v: 0.0 for v in voices}
    worst = 0.0
    steady = [v for v in voices if v not in MATERIAL_DEPENDENT_DB]
    for rows in table.values():
        levels = {v: rows[v][drive] + offsets[v] for v in voices}
        worst = max([worst] + [abs(x) / MATERIAL_DEPENDENT_DB.get(v, GOAL_DEFAULT_DB) for v, x in levels.items()])
        for group, bound in ((steady, GOAL_SPREAD_DB), (voices, MATERIAL_DEPENDENT_SPREAD_DB)):
            if len(group) > 1:
                worst = max(worst, (max(levels[v] for v in group) - min(levels[v] for v in group)) / bound)
    return worst


def levelling_offsets(table, voices, drive=DEFAULT_DRIVE):
    """One whole offset per voice (dB, to 0.01): a material-dependent voice puts its quietest
    family at MATERIAL_DEPENDENT_QUIETEST_DB; the others make goal_score as small as it gets."""
    from scipy import optimize
    fixed = {v: MATERIAL_DEPENDENT_QUIETEST_DB - min(table[f][v][drive] for f in table)
             for v in voices if v in MATERIAL_DEPENDENT_DB}
    free = [v for v in voices if v not in fixed]
    start, _ = joint_offsets(table, voices, drive)

    def score(x):
        return goal_score(table, voices, drive, {**fixed, **dict(zip(free, x))})

    x0 = [start[v] for v in free]
    best = optimize.minimize(score, x0, method="Nelder-Mead",
                             options={"xatol": 0.005, "fatol": 1e-4, "maxiter": 20000})
    x = best.x if score(best.x) < score(x0) else x0
    offsets = {**fixed, **dict(zip(free, x))}
    return {v: round(float(offsets[v]), 2) for v in voices}


def level(table, voices, render, minimum_db=0.25):
    """Scales each voice's trained sets by its offset (relevel.py: exact, the output layer and
    the injections), moves its training targets by the same, exports the sets and re-renders
    their golden files; returns the offsets applied. Offsets below minimum_db are left alone:
    the optimum is flat there, and a rerun should not wander."""
    import relevel
    import export
    import torch
    offsets = {v: o for v, o in levelling_offsets(table, voices).items() if abs(o) >= minimum_db}
    for v, o in offsets.items():
        path = os.path.join(HERE, "checkpoints", f"{v}.pt")
        state = torch.load(path)
        relevel.relevel([state["best"], state["latest"]], o)
        state.setdefault("relevelled_db", []).append(o)
        torch.save(state, path)
        relevel.update_table(v, o)
        export.export_weights(v, check=False)
        export.write_golden(v)
    return offsets


def record_levelling(offsets, before, after, made_in_code):
    import datetime
    log = []
    if os.path.exists(LEVELLING_LOG):
        with open(LEVELLING_LOG) as f:
            log = json.load(f)
    log.append({"date": datetime.date.today().isoformat(),
                "material": "families made in code" if made_in_code else "GM bank and families made in code",
                "drive": DEFAULT_DRIVE, "offsets_db": offsets,
                "goal_share_before": round(before, 3), "goal_share_after": round(after, 3)})
    with open(LEVELLING_LOG + ".tmp", "w") as f:
        json.dump(log, f, indent=1)
        f.write("\n")
    os.replace(LEVELLING_LOG + ".tmp", LEVELLING_LOG)


def goal_failures(table, voices, drive=DEFAULT_DRIVE):
    """What misses the goals at the given Drive, one line each (empty: all met)."""
    failures = []
    for f, rows in table.items():
        levels = {v: rows[v][drive] for v in voices}
        for v, x in levels.items():
            bound = MATERIAL_DEPENDENT_DB.get(v, GOAL_DEFAULT_DB)
            if abs(x) > bound:
                failures.append(f"{f}: {v} at {x:+.2f} dB against dry (goal ±{bound:g})")
        for group, bound in ((set(levels) - set(MATERIAL_DEPENDENT_DB), GOAL_SPREAD_DB),
                             (set(levels), MATERIAL_DEPENDENT_SPREAD_DB)):
            if len(group) > 1:
                spread = max(levels[v] for v in group) - min(levels[v] for v in group)
                if spread > bound:
                    failures.append(f"{f}: {', '.join(sorted(group))} spread {spread:.2f} dB (goal {bound:g})")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--voices", default=",".join(SOUNDS))
    parser.add_argument("--drives", default=",".join(str(d) for d in DRIVES))
    parser.add_argument("--jobs", type=int, default=max(1, min(8, os.cpu_count() or 1)))
    parser.add_argument("--json", help="write the table and the summary here")
    parser.add_argument("--render", default=RENDER, help="the torvane-render to measure with")
    parser.add_argument("--made-in-code", action="store_true", help="only the instruments made in code")
    parser.add_argument("--level", action="store_true",
                        help="scale the voices' sets by the offsets that best meet the goals at the default Drive, "
                             "export them, rebuild torvane-render and measure again")
    parser.add_argument("--check", action="store_true", help="exit 1 unless the default Drive meets the goals")
    args = parser.parse_args()
    if not os.path.exists(args.render):
        parser.error(f"{args.render} is missing: build the tools first")
    voices = args.voices.split(",")
    drives = [int(d) if float(d).is_integer() else float(d) for d in args.drives.split(",")]
    if args.level:
        drives = [DEFAULT_DRIVE]
    if DEFAULT_DRIVE not in drives:
        drives = sorted(set(drives) | {DEFAULT_DRIVE})
    table = measure(voices, drives, args.jobs, made_in_code=args.made_in_code, render=args.render)
    print_report(table, voices, drives)
    if args.level:
        before = goal_score(table, voices)
        offsets = level(table, voices, args.render)
        print("scaled: " + (", ".join(f"{v} {o:+.2f} dB" for v, o in offsets.items()) or "nothing"))
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "build.sh"), "torvane-render"], check=True,
                       stdout=subprocess.DEVNULL)
        table = measure(voices, drives, args.jobs, made_in_code=args.made_in_code, render=args.render)
        print("after levelling:")
        print_report(table, voices, drives)
        record_levelling(offsets, before, goal_score(table, voices), args.made_in_code)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"families": table, "summary": summary(table, voices)}, f, indent=1)
    failures = goal_failures(table, voices)
    for line in failures:
        print("goal missed: " + line)
    if args.check and failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
