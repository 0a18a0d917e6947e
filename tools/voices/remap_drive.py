#!/usr/bin/python3
"""Re-expresses a drive voice's trained set after its circuit's pot travel changed.

    /usr/bin/python3 tools/voices/remap_drive.py VOICE START

When a circuit's drive setting l now means what l_old = START + (1 - START) * l meant
before (the pot's travel starts further in), the set that was trained on the old settings
already holds the new ones: the drive enters the LSTM only as l * W_d + b, so
W_d' = (1 - START) * W_d and b' = b + START * W_d give exactly the old model at l_old.
Both the best and the latest set in checkpoints/VOICE.pt are rewritten and the optimiser
state, which belongs to the old parameters, is dropped. Resume training with --rejudge on
pairs rebuilt from the changed circuit.
"""

import argparse
import os

import torch

HERE = os.path.dirname(os.path.abspath(__file__))


def remap(lstm, start):
    w_d = lstm["W_d"].clone()
    lstm["W_d"] = (1.0 - start) * w_d
    lstm["b"] = lstm["b"] + start * w_d


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("voice", choices=["fuzz", "mouse", "wooly"])
    parser.add_argument("start", type=float)
    args = parser.parse_args()
    if not 0.0 <= args.start < 1.0:
        parser.error("START lies in [0, 1)")
    path = os.path.join(HERE, "checkpoints", f"{args.voice}.pt")
    state = torch.load(path)
    for key in ("best", "latest"):
        remap(state[key]["lstm"], args.start)
    state.pop("optimiser", None)
    state.setdefault("remapped_drive", []).append(args.start)
    torch.save(state, path)
    print(f"{args.voice}: drive settings now start at l_old = {args.start:g}; best and latest sets rewritten")


if __name__ == "__main__":
    main()
