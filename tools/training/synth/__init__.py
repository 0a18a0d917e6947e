#!/usr/bin/python3
"""Synth-style references for the Saw and Bassy voices.

Both are built from the same pieces the model has: a core that is a function of the
input sample and its envelope (what the feature LSTM can learn), followed by the nine
fixed band-pass filters with band gains and band-limited injections whose targets are
set every 512 samples from level and onset and smoothed per sample (what the GRU
equaliser can learn).  See README.md in this folder.
"""

import hashlib
import os

import numpy as np
from scipy import signal

from common import DATA_DIR
import features

# Band-pass biquads (b0, a1, a2) with b1 = 0 and b2 = -b0; centres 40 * 2^k Hz at 44.1 kHz.
BANDS = (
    (0.0020109, -1.9959459, 0.9959783),
    (0.0040137, -1.9918433, 0.9919726),
    (0.0079954, -1.9834937, 0.9840092),
    (0.0158649, -1.9662246, 0.9682701),
    (0.0312422, -1.9294635, 0.9375156),
    (0.0606507, -1.8475004, 0.8786986),
    (0.1147889, -1.6533104, 0.7704222),
    (0.2087253, -1.1707374, 0.5825493),
    (0.3618467, -0.0342462, 0.2763065),
)
SUB_BANDS = 3  # bands 0..2 inject the sub-octave square, the others the hard-clipped input
CONTROL_PERIOD = 512
SMOOTHING = 0.0226
INJECTION_CAP = 8.0
SYNTH_VERSION = 4
CACHE_DIR = os.path.join(DATA_DIR, "synth")


def band(k, x):
    b0, a1, a2 = BANDS[k]
    return signal.lfilter([b0, 0.0, -b0], [1.0, a1, a2], x)


def control_track(values_at_steps, initial, n):
    """Per-sample smoothed control from targets chosen every CONTROL_PERIOD samples.

    values_at_steps[j] is the target chosen after sample (j + 1) * CONTROL_PERIOD - 1 and in
    force from the next sample on; before the first step the target is `initial`.
    """
    target = np.full(n, float(initial))
    for j, v in enumerate(values_at_steps):
        start = (j + 1) * CONTROL_PERIOD
        if start >= n:
            break
        target[start:] = v
    zi = [(1.0 - SMOOTHING) * initial]
    out, _ = signal.lfilter([SMOOTHING], [1.0, -(1.0 - SMOOTHING)], target, zi=zi)
    return out


def equalise(x, y, feats, gains, injections):
    """y plus per-band gain changes of y and band-limited injections.

    gains(lvl, on) and injections(lvl, on) give nine targets each from the feature values at
    a control step; the injection source is the sub-octave square in the lowest bands and
    the hard-clipped input above them.
    """
    n = len(x)
    steps = np.arange(CONTROL_PERIOD - 1, n, CONTROL_PERIOD)
    lvl, on = feats["lvl"][steps], feats["on"][steps]
    gain_targets = np.array([gains(a, b) for a, b in zip(lvl, on)]).reshape(-1, 9)
    inject_targets = np.minimum(INJECTION_CAP, np.array([injections(a, b) for a, b in zip(lvl, on)]).reshape(-1, 9))
    clipped = np.tanh(185.0 * x)
    out = np.array(y, dtype=np.float64)
    for k in range(9):
        s = control_track(gain_targets[:, k], 1.0, n)
        t = control_track(inject_targets[:, k], 0.0, n)
        out += (s - 1.0) * band(k, y) + t * band(k, feats["sq"] if k < SUB_BANDS else clipped)
    return out


def level_of(lvl):
    """Envelope value back from the level feature."""
    return 10.0 ** ((30.0 * lvl - 60.0) / 20.0)


# --- Saw: a buzzy, bright tone that follows the player ------------------------------

SAW_GAINS = (1.0, 1.0, 1.0, 1.0, 1.15, 1.4, 1.8, 2.2, 2.2)
SAW_BUZZ = (0.0, 0.0, 0.0, 0.0, 0.12, 0.15, 0.15, 0.12, 0.1)  # per unit of (env / 0.1) ** SAW_BUZZ_POWER
# The buzz grows as the 0.4th power of the level, so 13 dB more input (Drive 0 to 20, where
# the engine lifts the model's input and lowers its output level by 5 dB) brings about 5 dB
# more buzz and the voice stays about as loud; growing linearly it rose 7 dB over that stretch.
SAW_BUZZ_POWER = 0.4
SAW_KNEE = 0.1  # input level (-20 dBFS) where the tone turns from clean to clipped
SAW_EVEN = 0.5  # weight of the squared term (the even harmonics); larger would fold it over


def saw_core(x):
    """A smooth, lopsided soft clip: tanh for the odd harmonics, plus its square for the even
    ones, so a sine comes out with the whole harmonic series. Soft playing stays near the
    clean input, harder playing clips, so the tone follows the player in level and in
    brightness; the band stage on top makes it bright and buzzy. Memoryless and monotone,
    which a small recurrent network reproduces far better than a shaper working on the
    input divided by its envelope or a fifth-order polynomial."""
    u = np.tanh(np.asarray(x, dtype=np.float64) / SAW_KNEE)
    return SAW_KNEE * (u + SAW_EVEN * u * u)


SAW_DC_BLOCK_HZ = 10.0


def dc_block(y, corner_hz):
    """First-order high-pass: the even harmonics leave an offset that follows the envelope."""
    r = np.exp(-2.0 * np.pi * corner_hz / features.RATE)
    return signal.lfilter([1.0, -1.0], [1.0, -r], y)


def core(voice, x):
    """The part of a reference before its band stage: what the feature LSTM alone should make."""
    if voice == "saw":
        return dc_block(saw_core(x), SAW_DC_BLOCK_HZ)
    return BASSY_DIRECT * np.asarray(x, dtype=np.float64)


def saw(x):
    feats = features.extract(x)
    y = core("saw", x)
    return equalise(x, y, feats, lambda lvl, on: SAW_GAINS,
                    lambda lvl, on: [b * (level_of(lvl) / 0.1) ** SAW_BUZZ_POWER for b in SAW_BUZZ])


# --- Bassy: the sub-octave and the low end -------------------------------------------

BASSY_DIRECT = 0.5
BASSY_GAINS = (2.5, 2.5, 2.0, 1.5, 1.0, 0.6, 0.4, 0.3, 0.3)
BASSY_SUB = (0.2, 0.25, 0.15, 0, 0, 0, 0, 0, 0)


def bassy(x):
    feats = features.extract(x)
    y = core("bassy", x)
    return equalise(x, y, feats, lambda lvl, on: BASSY_GAINS, lambda lvl, on: BASSY_SUB)


RENDERERS = {"saw": saw, "bassy": bassy}


def render(voice, x, use_cache=True):
    x = np.asarray(x, dtype=np.float64)
    h = hashlib.sha256(f"{voice}/{SYNTH_VERSION}".encode())
    with open(__file__, "rb") as f:
        h.update(f.read())
    with open(features.__file__, "rb") as f:
        h.update(f.read())
    h.update(np.ascontiguousarray(x, dtype="<f8").tobytes())
    path = os.path.join(CACHE_DIR, voice, h.hexdigest()[:24] + ".npy")
    if use_cache and os.path.exists(path):
        return np.load(path)
    y = RENDERERS[voice](x)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    np.save(path, y)
    return y
