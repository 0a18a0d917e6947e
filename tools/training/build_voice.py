#!/usr/bin/python3
"""Builds one voice's training, validation and test pairs from scratch.

    /usr/bin/python3 tools/training/build_voice.py fuzz      # or mouse, wooly, saw, bassy
    build_voice.py wooly --share 1/2 & build_voice.py wooly --share 2/2; wait
    build_voice.py wooly                                     # simulations on two cores, then the build
    build_voice.py wooly --share 1/2 --from-end              # a third process, meeting the first halfway
    build_voice.py fuzz --keep-gains                         # targets levelled as the table says

material (MIDI + fluidsynth, cached) -> model input staging -> circuit simulation or synth
reference (cached) -> DC removal -> loudness calibration per drive setting -> pairs.

Pairs land in DATA_DIR/pairs/VOICE/SET/*.wav (see common.py) as 2-channel float WAVs
(channel 0 the model input, channel 1 the calibrated target) with pairs.json beside them.
Training clips are each built at two drive settings three grid steps apart, so every
setting gets a sixth of the material twice over and the model hears the same phrase
soft and hard; the evaluation sets (sines, heldout, val, test) run every clip at every
setting, and are simulated first so that they can be measured before the rest is done.

Past the pot's end (voices 1-3 at l = 1, where the engine's extra gain and soft clip come
before the model) the circuit is fed what that curve makes: the evaluation sets run every
clip at Drive 36 and 50 as well, and every fourth training clip gets a third pair at one of
Drive 30, 36, 43 and 50 in turn. These come after the grid's pairs of the same kind, so a
build that is stopped has the grid complete first.
"""

import argparse
import json
import os
import resource
import sys
import time

import numpy as np
import soundfile as sf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loudness  # noqa: E402
import material  # noqa: E402
import references  # noqa: E402
import spice  # noqa: E402
from common import DATA_DIR, DRIVE_GRID, MODEL_RATE  # noqa: E402

PAIRS_DIR = os.path.join(DATA_DIR, "pairs")
EVAL_SETS = ("sines", "heldout", "val", "test")
SETS = EVAL_SETS + ("train",)


# Every this many training clips, one also gets a pair past the pot's end.
PAST_POT_TRAIN_EVERY = 4


def plan_pairs(manifest, voice):
    """(set, clip meta, l, Drive value or None) for every pair of a voice; None is the
    lowest Drive value that reaches l."""
    pairs = []
    past_eval = references.past_pot_drives(voice, references.PAST_POT_EVAL_DRIVES)
    for set_name in EVAL_SETS:
        for clip in (c for c in manifest["clips"] if c["set"] == set_name):
            for l in DRIVE_GRID:
                pairs.append((set_name, clip, l, None))
    for set_name in EVAL_SETS:
        for clip in (c for c in manifest["clips"] if c["set"] == set_name):
            for f in past_eval:
                pairs.append((set_name, clip, 1.0, f))
    train = [c for c in manifest["clips"] if c["set"] == "train"]
    for i, clip in enumerate(train):
        first = i % len(DRIVE_GRID)
        for j in sorted({first, (first + len(DRIVE_GRID) // 2) % len(DRIVE_GRID)}):
            pairs.append(("train", clip, DRIVE_GRID[j], None))
    past_train = references.past_pot_drives(voice)
    if past_train:
        for i, clip in enumerate(train):
            if i % PAST_POT_TRAIN_EVERY == 0:
                f = past_train[(i // PAST_POT_TRAIN_EVERY) % len(past_train)]
                pairs.append(("train", clip, 1.0, f))
    return pairs


# A smaller build (an experiment that cannot wait for the whole plan): only these sets,
# setting keys (l, or the Drive value past the pot's end) and, of the training pairs those
# leave, every n-th.
SUBSET = {"sets": None, "settings": None, "train_every": 1}


def subset(voice, plan):
    sets, settings = SUBSET["sets"], SUBSET["settings"]
    out, k = [], 0
    for set_name, clip, l, f in plan:
        if sets is not None and set_name not in sets:
            continue
        if settings is not None and references.setting_key(voice, l, f) not in settings:
            continue
        if set_name == "train":
            k += 1
            if (k - 1) % SUBSET["train_every"]:
                continue
        out.append((set_name, clip, l, f))
    return out


def pair_label(voice, l, drive_value):
    return references.setting_label(references.setting_key(voice, l, drive_value))


def cpu_seconds():
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def raw_pairs(voice, manifest, progress=True):
    """Model inputs and raw references for every planned pair, in plan order."""
    plan = subset(voice, plan_pairs(manifest, voice))
    total_audio = sum(clip["seconds"] for _, clip, _, _ in plan)
    # The estimate counts only what was made here: after a restart most of the start is cached.
    done_audio, made_audio, start = 0.0, 0.0, time.time()
    out = []
    for k, (set_name, clip, l, drive_value) in enumerate(plan):
        dry = material.load_clip(clip)
        label = pair_label(voice, l, drive_value)
        cached_before = spice.stats["cached"]
        t0 = time.time()
        x, y = references.pair(voice, dry, l, drive_value, MODEL_RATE)
        if len(y) != len(x):
            raise RuntimeError(f"{voice} {clip['name']} {label}: {len(y)} samples for {len(x)}")
        done_audio += clip["seconds"]
        cached = spice.stats["cached"] > cached_before
        made_audio += 0.0 if cached else clip["seconds"]
        if progress:
            elapsed = time.time() - start
            eta = elapsed / made_audio * (total_audio - done_audio) if made_audio else 0.0
            how = "cached" if cached else f"{time.time() - t0:.1f} s"
            print(f"[{voice} {k + 1}/{len(plan)}] {set_name} {clip['name']} {label} "
                  f"{clip['seconds']:.1f} s audio ({how}); eta {eta / 60:.1f} min", flush=True)
        out.append({"set": set_name, "clip": clip["name"], "family": clip.get("family", "gm"), "l": l,
                    "setting": references.setting_key(voice, l, drive_value), "label": label,
                    "dry": dry, "input": x, "raw": y})
    return out


def write_pairs(voice, pairs, calibration):
    root = os.path.join(PAIRS_DIR, voice)
    entries = []
    for p in pairs:
        # Past the pot's end the target keeps l = 1's gain: the level rises with the extra
        # gain there as the plug-in's does.
        gain_db = calibration["target_gain_db"][f"{p['l']:.1f}"]
        folder = os.path.join(root, p["set"])
        os.makedirs(folder, exist_ok=True)
        name = f"{p['clip']}__{p['label'].replace('=', '')}.wav"
        data = np.column_stack([p["input"], 10 ** (gain_db / 20) * p["raw"]]).astype(np.float32)
        sf.write(os.path.join(folder, name), data, MODEL_RATE, subtype="FLOAT")
        entries.append({"set": p["set"], "clip": p["clip"], "family": p["family"], "l": p["l"],
                        "setting": p["setting"], "file": f"{p['set']}/{name}",
                        "samples": len(p["input"]), "target_gain_db": gain_db})
    return entries


def stored_calibration(voice):
    """The voice's entry in the loudness table as it stands: the gains its embedded set was
    trained with."""
    with open(loudness.TABLE_PATH) as f:
        return json.load(f)[voice]


def build(voice, keep_gains=False):
    wall0, cpu0 = time.time(), cpu_seconds()
    manifest = material.build(verbose=False)
    pairs = raw_pairs(voice, manifest)
    # The levels are set on the pot's travel; past its end the engine's own gain takes over.
    grid = [p for p in pairs if p["setting"] <= 1.0]
    calibration = stored_calibration(voice) if keep_gains else loudness.calibrate(voice, grid)
    entries = write_pairs(voice, pairs, calibration)
    seconds = {s: sum(e["samples"] for e in entries if e["set"] == s) / MODEL_RATE for s in SETS}
    info = {"voice": voice, "sample_rate": MODEL_RATE, "drive_grid": list(DRIVE_GRID),
            "past_pot_drives": sorted({p["setting"] for p in pairs if p["setting"] > 1.0}),
            "channels": ["model input", "calibrated target"], "seconds": seconds,
            "calibration": calibration, "pairs": entries,
            "build": {"wall_seconds": round(time.time() - wall0, 1), "cpu_seconds": round(cpu_seconds() - cpu0, 1),
                      "simulated_audio_seconds": round(spice.stats["audio_seconds"], 1),
                      "simulator_cpu_seconds": round(spice.stats["cpu_seconds"], 1)}}
    with open(os.path.join(PAIRS_DIR, voice, "pairs.json"), "w") as f:
        json.dump(info, f, indent=1)
    if not keep_gains:
        loudness.store(voice, calibration)
    loudness.print_table(voice, calibration)
    print(f"{voice}: " + ", ".join(f"{s} {seconds[s]:.1f} s" for s in SETS) + " of pairs; "
          f"{info['build']['wall_seconds']} s wall, {info['build']['cpu_seconds']} s CPU "
          f"(simulator {info['build']['simulator_cpu_seconds']} s CPU for {info['build']['simulated_audio_seconds']} s audio)")
    return info


def simulate_share(voice, k, n, from_end=False):
    """Makes the references of every n-th pair from the k-th (0-based) and nothing else: n
    such processes fill the simulation cache on n cores, then `build` finds it all there.
    from_end walks the share backwards, so more processes can join one already running and
    meet it in the middle (a run already in the cache is skipped)."""
    manifest = material.build(verbose=False)
    plan = subset(voice, plan_pairs(manifest, voice))
    order = list(enumerate(plan))
    for i, (set_name, clip, l, drive_value) in (reversed(order) if from_end else order):
        if i % n == k:
            dry = references.at_model_rate(material.load_clip(clip), MODEL_RATE)
            references.reference(voice, references.circuit_input(voice, dry, l, drive_value, MODEL_RATE), l,
                                 MODEL_RATE)
            print(f"[{voice} {i + 1}/{len(plan)}] {set_name} {clip['name']} {pair_label(voice, l, drive_value)}",
                  flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("voice", choices=references.VOICES)
    parser.add_argument("--share", metavar="K/N",
                        help="only simulate every N-th pair from the K-th (1..N), to run N at once before the build")
    parser.add_argument("--from-end", action="store_true", help="with --share: walk the share from its end")
    parser.add_argument("--keep-gains", action="store_true",
                        help="level the targets with the gains in loudness_table.json instead of calibrating anew")
    parser.add_argument("--sets", help="comma-separated sets to build (a subset; default all)")
    parser.add_argument("--settings", help="comma-separated setting keys to build: l values, "
                        "and Drive values past the pot's end (a subset; default all)")
    parser.add_argument("--train-every", type=int, default=1, metavar="N",
                        help="of the training pairs --sets and --settings leave, build every N-th (a subset)")
    args = parser.parse_args()
    if args.sets:
        SUBSET["sets"] = set(args.sets.split(","))
        if not SUBSET["sets"] <= set(SETS):
            parser.error(f"--sets: of {', '.join(SETS)}")
    if args.settings:
        SUBSET["settings"] = {float(v) for v in args.settings.split(",")}
    SUBSET["train_every"] = max(1, args.train_every)
    if MODEL_RATE != references.SAMPLE_RATE:
        # The loudness emulation runs at 44.1 kHz; the experiment keeps the stored gains.
        if not args.keep_gains:
            parser.error(f"at a model rate of {MODEL_RATE} Hz, only --keep-gains")
        if not references.is_circuit(args.voice):
            parser.error(f"at a model rate of {MODEL_RATE} Hz, only the circuit voices")
    if args.share:
        k, n = (int(v) for v in args.share.split("/"))
        if not 1 <= k <= n:
            parser.error("--share takes K/N with 1 <= K <= N")
        simulate_share(args.voice, k - 1, n, args.from_end)
    else:
        build(args.voice, keep_gains=args.keep_gains)


if __name__ == "__main__":
    main()
