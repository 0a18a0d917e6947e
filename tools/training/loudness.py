#!/usr/bin/python3
"""Loudness of each reference against its input, and the target gains that level the plug-in.

    /usr/bin/python3 tools/training/loudness.py [VOICE ...]   # from cached references

The plug-in scales every model's output by a fixed output level table and trims the wet
path, so a target's level decides how loud the voice is.  For each drive setting l this
measures, on the validation medley (the same material at every setting, and the same
level sequence as the test medley):

  raw gain     RMS of the reference minus RMS of the model input (dB)
  target gain  the gain applied to the reference so that the whole plug-in at default
               settings (Tone 50, Mix 100, Out 0, no gate) is as loud as the dry input,
               at the lowest Drive value that reaches l (Drive 0, the default, for l = 0)

A drive compresses, so a soft clip comes out relatively louder than a loud one; the range
over single played training clips shows how much.

Circuit voices get one target gain per drive setting.  Saw and Bassy have no conditioning
input, so they get one gain for all settings, chosen to minimise the largest deviation over
the Drive range.  The check column is the plug-in loudness over the test medley with
calibrated targets across Drive values, which is what the level goal (+-4 dB) is about.
"""

import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import references  # noqa: E402
from common import DRIVE_GRID, TOOLS_DIR, db_to_gain, rms_db  # noqa: E402

TABLE_PATH = os.path.join(TOOLS_DIR, "loudness_table.json")
SYNTH_DRIVE_VALUES = tuple(range(-10, 51, 5))
DRIVE_MIN = references.DRIVE_MIN


def _by(pairs, set_name):
    return [p for p in pairs if p["set"] == set_name]


def _dry(p):
    """Dry plug-in input of a pair (its model input before the engine's input staging)."""
    return p["dry"] if "dry" in p else p["input"]


def plugin_loudness(voice, dry, reference, l, drive_value, gain_db):
    out = references.plugin_output(voice, reference * db_to_gain(gain_db), l, drive_value)
    return rms_db(out) - rms_db(dry)


def circuit_sweep(voice, clip_pairs, gains):
    """Plug-in loudness on one clip at Drive values whose l lies on the grid, plus the ends of
    the Drive range (input attenuation below 0, extra gain past l = 1)."""
    by_l = {p["l"]: p for p in clip_pairs}
    dry = _dry(clip_pairs[0])
    rows = []
    points = [(-10.0, 0.0), (0.0, 0.0)] + [(references.drive_value_for(voice, l), l) for l in DRIVE_GRID[1:]]
    points += [(45.0, 1.0), (50.0, 1.0)]
    for drive_value, l in points:
        lc, _ = references.controls(voice, drive_value)
        # Drive 0 sits a hair past where the pot starts to move (l = 0.006): as good as l = 0.
        assert abs(lc - l) < 0.01, (drive_value, lc, l)
        x = references.model_input(voice, dry, l, drive_value)
        if np.array_equal(x, by_l[l]["input"]):
            y = by_l[l]["raw"]
        else:
            y = references.reference(voice, x, l)
        rows.append({"drive": round(drive_value, 2), "l": l,
                     "db": round(plugin_loudness(voice, dry, y, l, drive_value, gains[f"{l:.1f}"]), 2)})
    return rows


def synth_sweep_references(voice, dry, drive_values=SYNTH_DRIVE_VALUES):
    """(Drive value, l, reference) per Drive value; the gain search reuses them."""
    out = []
    for drive_value in drive_values:
        l, _ = references.controls(voice, drive_value)
        out.append((float(drive_value), l, references.reference(voice, references.model_input(voice, dry, l, drive_value), l)))
    return out


def synth_sweep(voice, dry, sweep, gain_db):
    return [{"drive": drive_value, "l": round(l, 3),
             "db": round(plugin_loudness(voice, dry, y, l, drive_value, gain_db), 2)}
            for drive_value, l, y in sweep]


MUSICAL = ("guitar", "bass", "synth", "drums", "piano", "medley")


def played(pairs, l):
    """Played training clips at setting l (no sweeps, noise or silence)."""
    return [p for p in pairs if p["set"] == "train" and p["l"] == l and any(k in p["clip"] for k in MUSICAL)]


def centred_gain(voice, p, gain_db):
    """l = 0 covers a stretch of the Drive range, from the lowest Drive (the input
    attenuated by 10 dB) to where the pot starts to move. A nearly clean circuit there
    follows the attenuation dB for dB, so its target gain is centred between the two ends
    of that stretch rather than set at Drive 0."""
    dry = _dry(p)
    outs = []
    for drive_value in (DRIVE_MIN, 0.0):
        x = references.model_input(voice, dry, 0.0, drive_value)
        outs.append((drive_value, p["raw"] if np.array_equal(x, p["input"]) else references.reference(voice, x, 0.0)))
    best = None
    for g in np.arange(gain_db - 8.0, gain_db + 8.0001, 0.1):
        dev = [plugin_loudness(voice, dry, y, 0.0, d, g) for d, y in outs]
        worst = max(abs(min(dev)), abs(max(dev)))
        if best is None or worst < best[0]:
            best = (worst, round(float(g), 2))
    return best[1]


def calibrate(voice, pairs):
    """Target gains per drive setting from the validation medley, whose level sequence the
    test medley shares; the spread over single played clips shows how much a voice's
    loudness depends on how hard it is played."""
    val, test = _by(pairs, "val"), _by(pairs, "test")
    raw_gain = {f"{p['l']:.1f}": round(rms_db(p["raw"]) - rms_db(p["input"]), 2) for p in val}
    if references.is_circuit(voice):
        gains, spread = {}, {}
        for p in val:
            l = p["l"]
            drive_value = 0.0 if l == 0 else references.drive_value_for(voice, l)
            gains[f"{l:.1f}"] = round(-plugin_loudness(voice, _dry(p), p["raw"], l, drive_value, 0.0), 2)
            if l == DRIVE_GRID[0]:
                gains[f"{l:.1f}"] = centred_gain(voice, p, gains[f"{l:.1f}"])
            dev = [plugin_loudness(voice, _dry(q), q["raw"], l, drive_value, gains[f"{l:.1f}"]) for q in played(pairs, l)]
            spread[f"{l:.1f}"] = [round(min(dev), 1), round(max(dev), 1)]
        check = circuit_sweep(voice, test, gains)
    else:
        dry = _dry(val[0])
        sweep = synth_sweep_references(voice, dry)
        # Post-saturation makes loudness non-linear in the gain: coarse then fine search.
        best = None
        for step, span in ((1.0, 40.0), (0.05, 1.0)):
            centre = 0.0 if best is None else best[1]
            for g in np.arange(centre - span, centre + span + step / 2, step):
                worst = max(abs(r["db"]) for r in synth_sweep(voice, dry, sweep, g))
                if best is None or worst < best[0]:
                    best = (worst, round(float(g), 2))
        gains = {f"{l:.1f}": best[1] for l in DRIVE_GRID}
        spread = {}
        test_dry = _dry(test[0])
        check = synth_sweep(voice, test_dry, synth_sweep_references(voice, test_dry), best[1])
    return {"measured_on": "val", "checked_on": "test", "raw_gain_db": raw_gain, "target_gain_db": gains,
            "played_clip_range_db": spread, "plugin_loudness_db": check}


def print_table(voice, cal):
    print(f"{voice}: drive l | raw gain dB | target gain dB")
    for key in sorted(cal["target_gain_db"]):
        print(f"  {key:>5} | {cal['raw_gain_db'].get(key, float('nan')):+8.2f} | {cal['target_gain_db'][key]:+8.2f}")
    if cal["played_clip_range_db"]:
        print(f"{voice}: loudness range over single played training clips (l: min..max dB): " +
              ", ".join(f"{k}: {v[0]:+.1f}..{v[1]:+.1f}" for k, v in cal["played_clip_range_db"].items()))
    print(f"{voice}: plug-in loudness vs dry on test (Drive value -> dB): " +
          ", ".join(f"{r['drive']:g}->{r['db']:+.1f}" for r in cal["plugin_loudness_db"]))


def store(voice, cal):
    """Keeps the measured table beside the tools, one entry per voice."""
    table = {}
    if os.path.exists(TABLE_PATH):
        with open(TABLE_PATH) as f:
            table = json.load(f)
    table[voice] = cal
    with open(TABLE_PATH, "w") as f:
        json.dump(table, f, indent=1, sort_keys=True)


def main():
    import build_voice
    import material
    manifest = material.build(verbose=False)
    for voice in sys.argv[1:] or list(references.VOICES):
        cal = calibrate(voice, build_voice.raw_pairs(voice, manifest, progress=False))
        store(voice, cal)
        print_table(voice, cal)


if __name__ == "__main__":
    main()
