#!/usr/bin/python3
"""Constants and small helpers shared by the reference-data tools."""

import os

import numpy as np

SAMPLE_RATE = 44100
TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))
# Simulations take hours; keeping them outside the work tree lets them outlive a fresh checkout.
DATA_DIR = os.environ.get("TORVANE_TRAINING_DATA") or os.path.join(TOOLS_DIR, "data")

# The rate a model is trained and judged at. The plug-in's models run at 44.1 kHz; 88200 is
# an experiment (pairs, training and evaluation with the model at twice that rate, to see
# what oversampling would buy against its aliasing), never what ships.
MODEL_RATES = (44100, 88200)
MODEL_RATE = int(os.environ.get("TORVANE_MODEL_RATE") or SAMPLE_RATE)
if MODEL_RATE not in MODEL_RATES:
    raise SystemExit(f"TORVANE_MODEL_RATE={MODEL_RATE}: one of {', '.join(map(str, MODEL_RATES))}")

# Conditioning values l at which every reference is built, for training and evaluation alike.
DRIVE_GRID = (0.0, 0.2, 0.4, 0.6, 0.8, 1.0)


def db_to_gain(db):
    return np.power(10.0, np.asarray(db) / 20.0)


def rms_db(x):
    return float(10 * np.log10(max(1e-20, float(np.mean(np.square(x))))))


def nice_prefix():
    """Heavy jobs yield the shared cores to interactive work and compiles."""
    return ["nice", "-n", "19"]
