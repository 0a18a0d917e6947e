#!/usr/bin/python3
"""Builds the pairs of several voices one after the other, as one long background job.

    TORVANE_TRAINING_DATA=/var/lib/torvane-training setsid nohup nice -n 19 \\
        /usr/bin/python3 tools/training/build_references.py fuzz mouse wooly --keep-gains \\
        > /var/lib/torvane-training/logs/references.log 2>&1 &

Every simulation lands in the cache as soon as it is done, so a killed job loses at most the
run in progress: start the same command again and it goes on from there. A lock in the data
folder keeps a second copy from starting beside it (the simulator gets one core, not two).
"""

import argparse
import fcntl
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_voice  # noqa: E402
import references  # noqa: E402
import spice  # noqa: E402
from common import DATA_DIR  # noqa: E402


def stamp():
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()) + " UTC"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("voices", nargs="+", choices=references.VOICES)
    parser.add_argument("--keep-gains", action="store_true",
                        help="level the targets with the gains in loudness_table.json instead of calibrating anew")
    args = parser.parse_args()
    os.makedirs(DATA_DIR, exist_ok=True)
    lock = open(os.path.join(DATA_DIR, "build.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit(f"another build holds {lock.name}")
    print(f"{stamp()}: pid {os.getpid()}, data in {DATA_DIR}, voices {' '.join(args.voices)}", flush=True)
    for voice in args.voices:
        for key in spice.stats:
            spice.stats[key] = 0 if key in ("runs", "cached") else 0.0
        print(f"{stamp()}: {voice} starts", flush=True)
        build_voice.build(voice, keep_gains=args.keep_gains)
        print(f"{stamp()}: {voice} done", flush=True)
    print(f"{stamp()}: all done", flush=True)


if __name__ == "__main__":
    main()
