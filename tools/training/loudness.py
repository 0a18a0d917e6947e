#!/usr/bin/python3
"""Loudness of each reference against its input, and the target gains that level the plug-in.

    /usr/bin/python3 tools/training/loudness.py [VOICE ...]   # from cached references

The plug-in scales every model's output by a fixed output level table and trims the wet
path, so a target's level decides how loud the voice is.  For each drive setting l this
measures, on the validation medley (the same material at every setting, and the same
level sequence as the test medley):

  raw gain     RMS of the reference minus RMS of the model input (dB)
  target gain  the gain applied to the reference so that the whole plug-in at default
               settings (Tone 50, Mix 100, Out 0, no gate) is as loud as the dry input at
               the Drive values that reach l, then moved with the rest of the voice so
               that the voice is as loud as dry at the default Drive (see `calibrate`)

A drive compresses, so a soft clip comes out relatively louder than a loud one; the range
over single played training clips shows how much.

Circuit voices get one target gain per drive setting.  Saw and Bassy have no conditioning
input, so they get one gain for all settings.  The check column is the plug-in loudness
over the test medley with calibrated targets across Drive values, which is what the level
goals are about: within +-4 dB of dry over the Drive range, the voices within +-2 dB of
each other at the default Drive.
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
DRIVE_MIN, DRIVE_MAX = references.DRIVE_MIN, references.DRIVE_MAX
DEFAULT_DRIVE = 0.0
# The validation medley is levelled within this, so other material stays within +-4 dB.
RANGE_MARGIN_DB = 3.5


def _by(pairs, set_name):
    """The medley of a set: the levelling was set on it, and other families are judged against it."""
    return [p for p in pairs if p["set"] == set_name and p.get("family", "gm") == "gm"]


def _dry(p):
    """Dry plug-in input of a pair (its model input before the engine's input staging)."""
    return p["dry"] if "dry" in p else p["input"]


def plugin_loudness(voice, dry, reference, l, drive_value, gain_db):
    out = references.plugin_output(voice, reference * db_to_gain(gain_db), l, drive_value)
    return rms_db(out) - rms_db(dry)


def stretch(voice, l):
    """Drive values that give setting l: one point inside the grid, a stretch at each end.

    l = 0 runs from the lowest Drive (input attenuated by 10 dB) to Drive 0, the default, just
    before the pot starts to move; l = 1 from where the pot reaches its end to the top of the
    range, where the engine adds its own gain and saturation."""
    if not references.is_circuit(voice):
        return ()
    if l == DRIVE_GRID[0]:
        return (DRIVE_MIN, DEFAULT_DRIVE)
    if l == DRIVE_GRID[-1]:
        return (references.drive_value_for(voice, l), 45.0, DRIVE_MAX)
    return (references.drive_value_for(voice, l),)


def level_points(voice, l):
    """Drive values whose loudness sets setting l's own gain: the lowest Drive that reaches l,
    and for l = 0 its whole stretch, where the engine's input attenuation moves a circuit
    that compresses little. l = 1 is levelled where the pot reaches its end: past it the
    engine's own gain and saturation raise the level as the Drive goes up, as turning a drive
    up should, and centring that stretch (about 7.5 dB on Wooly) would leave a dip of 4 dB
    where the pot reaches its end."""
    points = stretch(voice, l)
    return points if l == DRIVE_GRID[0] else points[:1]


def sweep_references(voice, clip_pairs):
    """(Drive value, l, dry, raw reference) at Drive values that show the whole range: every
    setting's stretch for a circuit voice, steps of 5 for Saw and Bassy (whose model input,
    not l, follows the Drive)."""
    dry = _dry(clip_pairs[0])
    if references.is_circuit(voice):
        by_l = {p["l"]: p for p in clip_pairs}
        points = [(d, l) for l in DRIVE_GRID for d in stretch(voice, l)]
    else:
        by_l = {}
        points = [(float(d), references.controls(voice, d)[0]) for d in SYNTH_DRIVE_VALUES]
    out = []
    for drive_value, l in points:
        lc, _ = references.controls(voice, drive_value)
        # Drive 0 sits a hair past where the pot starts to move (l = 0.006): as good as l = 0.
        assert abs(lc - l) < 0.01, (drive_value, lc, l)
        x = references.model_input(voice, dry, l, drive_value)
        p = by_l.get(l)
        y = p["raw"] if p is not None and np.array_equal(x, p["input"]) else references.reference(voice, x, l)
        out.append((float(drive_value), l, dry, y))
    return out


def sweep(voice, refs, gains):
    """Plug-in loudness against dry at each sweep point; gains maps "l" to a target gain."""
    return [{"drive": round(d, 2), "l": round(l, 3),
             "db": round(plugin_loudness(voice, dry, y, l, d, gains[f"{l:.1f}"] if references.is_circuit(voice)
                                         else gains["all"]), 2)}
            for d, l, dry, y in refs]


def search(cost, centre, span, step):
    """Coarse then fine grid search of a one-dimensional cost (the engine's saturation past
    l = 1, and Saw's and Bassy's output clip, make loudness non-linear in the gain)."""
    best = None
    for s, w in ((step, span), (step / 20.0, step)):
        c = centre if best is None else best[1]
        for g in np.arange(c - w, c + w + s / 2, s):
            v = cost(float(g))
            if best is None or v < best[0]:
                best = (v, round(float(g), 2))
    return best[1]


def minimax_gain(voice, refs, l, gain_db):
    """Gain for setting l that keeps its level points (`level_points`) nearest to dry."""
    at = [(d, dry, y) for d, lr, dry, y in refs if lr == l and d in level_points(voice, l)]
    d, dry, y = at[0]  # no saturation at the lowest Drive of a setting: linear in the gain
    first = round(gain_db - plugin_loudness(voice, dry, y, l, d, gain_db), 2)
    if len(at) == 1:
        return first
    return search(lambda g: max(abs(plugin_loudness(voice, dry, y, l, d, g)) for d, dry, y in at), first, 8.0, 0.5)


def default_level_cost(rows, fallback):
    """Each voice as loud as dry at the default Drive, as long as the whole Drive range stays
    within the margin; where it cannot, `fallback` decides."""
    if max(abs(r["db"]) for r in rows) > RANGE_MARGIN_DB:
        return 100.0 + fallback
    return abs(next(r["db"] for r in rows if r["drive"] == DEFAULT_DRIVE))


MUSICAL = ("guitar", "bass", "synth", "drums", "piano", "medley")


def played(pairs, l):
    """Played training clips at setting l (no sweeps, noise or silence)."""
    return [p for p in pairs if p["set"] == "train" and p["l"] == l and any(k in p["clip"] for k in MUSICAL)]


def calibrate(voice, pairs):
    """Target gains per drive setting from the validation medley, whose level sequence the
    test medley shares.

    A circuit voice's setting is first levelled on its own: as loud as dry at the lowest
    Drive that reaches it, l = 0 centred on its stretch. Then one offset
    for the whole voice (for Saw and Bassy, whose settings share one gain, that gain alone)
    brings it as near to dry as it can at the default Drive while every Drive value stays
    within the margin, so the voices match where a player first hears them. The spread over
    single played clips shows how much a voice's loudness depends on how hard it is played."""
    val, test = _by(pairs, "val"), _by(pairs, "test")
    raw_gain = {f"{p['l']:.1f}": round(rms_db(p["raw"]) - rms_db(p["input"]), 2) for p in val}
    val_refs, test_refs = sweep_references(voice, val), sweep_references(voice, test)
    if references.is_circuit(voice):
        gains = {f"{l:.1f}": minimax_gain(voice, val_refs, l, 0.0) for l in DRIVE_GRID}
        # Where no offset keeps the margin, the settings stay as levelled on their own.
        offset = search(lambda o: default_level_cost(sweep(voice, val_refs, {k: g + o for k, g in gains.items()}),
                                                     abs(o)), 0.0, 12.0, 0.5)
        gains = {k: round(g + offset, 2) for k, g in gains.items()}
        spread = {}
        for p in val:
            key = f"{p['l']:.1f}"
            drive_value = DEFAULT_DRIVE if p["l"] == DRIVE_GRID[0] else references.drive_value_for(voice, p["l"])
            dev = [plugin_loudness(voice, _dry(q), q["raw"], p["l"], drive_value, gains[key]) for q in played(pairs, p["l"])]
            spread[key] = [round(min(dev), 1), round(max(dev), 1)] if dev else []
        check = sweep(voice, test_refs, gains)
    else:
        def cost(g):
            # One gain for every setting: where none keeps the margin, the smallest worst deviation.
            rows = sweep(voice, val_refs, {"all": g})
            return default_level_cost(rows, max(abs(r["db"]) for r in rows))

        gain = search(cost, 0.0, 40.0, 1.0)
        gains = {f"{l:.1f}": gain for l in DRIVE_GRID}
        spread = {}
        check = sweep(voice, test_refs, {"all": gain})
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
        pairs = build_voice.raw_pairs(voice, manifest, progress=False)
        cal = calibrate(voice, [p for p in pairs if p["setting"] <= 1.0])
        store(voice, cal)
        print_table(voice, cal)


if __name__ == "__main__":
    main()
