#!/usr/bin/python3
"""Scales a trained set by a gain, exactly, after its target level changed.

    /usr/bin/python3 tools/voices/relevel.py [--update-table] VOICE [--] DB   # "--" before a negative DB

The synth voices have one target gain for all settings, so a new loudness calibration
multiplies every target by the same factor; a circuit voice moved as a whole (the same
offset on every setting's target) is the same case. The output is linear in the LSTM's dense
layer and in the equaliser's injections (exp of the GRU's output layer), while the band
gains and the GRU's own inputs (input bands, level, onset) do not depend on it; so scaling
w_o, b_o by the factor and adding its logarithm to the injection biases scales the whole
output by it, with no retraining (an injection already at its cap of 8 stays there). Both
the best and the latest set in checkpoints/VOICE.pt are scaled; export and evaluate
afterwards.

--update-table moves the voice's target gains in tools/training/loudness_table.json by the
same DB (and adds it to `relevelled_db`), so that pairs rebuilt with `build_voice.py VOICE
--keep-gains` match the scaled set again.
"""

import argparse
import json
import math
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import voicemodel as vm  # noqa: E402

TABLE = os.path.normpath(os.path.join(HERE, "..", "training", "loudness_table.json"))


def relevel(sets, gain_db):
    k = 10.0 ** (gain_db / 20.0)
    for s in sets:
        s["lstm"]["w_o"] = s["lstm"]["w_o"] * k
        s["lstm"]["b_o"] = s["lstm"]["b_o"] * k
        if s.get("eq") is not None:
            b = s["eq"]["b_out"].clone()
            b[vm.EQ_BANDS:] += math.log(k)
            s["eq"]["b_out"] = b


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("voice", choices=["fuzz", "mouse", "wooly", "saw", "bassy"])
    parser.add_argument("gain_db", type=float)
    parser.add_argument("--update-table", action="store_true",
                        help="move the target gains in the loudness table by the same amount")
    args = parser.parse_args()
    path = os.path.join(HERE, "checkpoints", f"{args.voice}.pt")
    state = torch.load(path)
    relevel([state["best"], state["latest"]], args.gain_db)
    state.setdefault("relevelled_db", []).append(args.gain_db)
    torch.save(state, path)
    print(f"{args.voice}: best and latest sets scaled by {args.gain_db:+.2f} dB")
    if args.update_table:
        update_table(args.voice, args.gain_db)


def update_table(voice, gain_db, path=TABLE):
    with open(path) as f:
        table = json.load(f)
    entry = table[voice]
    entry["target_gain_db"] = {l: round(g + gain_db, 2) for l, g in entry["target_gain_db"].items()}
    entry["relevelled_db"] = round(entry.get("relevelled_db", 0.0) + gain_db, 2)
    with open(path + ".tmp", "w") as f:
        json.dump(table, f, indent=1, sort_keys=True)
    os.replace(path + ".tmp", path)
    print(f"{voice}: target gains in {os.path.relpath(path)} moved by {gain_db:+.2f} dB")


if __name__ == "__main__":
    main()
