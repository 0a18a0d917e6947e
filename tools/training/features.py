#!/usr/bin/python3
"""Input features of the synth voices: level, note-onset ramp and sub-octave square.

Same recurrences as the plug-in's feature model, at the 44.1 kHz model rate, in double
precision.  Used here only to build the Saw and Bassy targets; training must take its
features from the inference reference under tools/voices/ so that model and plug-in agree
to the last bit.
"""

import math

import numpy as np

RATE = 44100.0
ENV_ATTACK = 1.0 - math.exp(-1.0 / (0.004 * RATE))
ENV_RELEASE = 1.0 - math.exp(-1.0 / (0.12 * RATE))
ONSET_ON, ONSET_REARM = 0.0295, 0.0106  # hysteresis thresholds on env
ONSET_INCREMENT = 9.389539e-6  # per sample: the ramp takes about 2.4 s to reach 1
LOWPASS = 1.0 - math.exp(-2.0 * math.pi * 500.0 / RATE)
COMPARATOR_RATIO = 0.15


def extract(x):
    """Returns env, lvl, on, sq (arrays the length of x) from the reset state."""
    env, armed, h = 0.0, True, 1.0
    lp1 = lp2 = 0.0
    m, sign = -1.0, 1.0
    n = len(x)
    envs, ons, signs = np.empty(n), np.empty(n), np.empty(n)
    for i, v in enumerate(np.asarray(x, dtype=np.float64).tolist()):
        a = abs(v)
        env += (a - env) * (ENV_ATTACK if a > env else ENV_RELEASE)
        if env > ONSET_ON and armed:
            armed = False
            h = 0.0
        if env < ONSET_REARM:
            armed = True
        if h < 1.0:
            h = min(1.0, h + ONSET_INCREMENT)
        lp1 += (v - lp1) * LOWPASS
        lp2 += (lp1 - lp2) * LOWPASS
        if lp2 > COMPARATOR_RATIO * env:
            if m <= 0.0:
                sign = -sign
            m = 1.0
        elif lp2 < -COMPARATOR_RATIO * env:
            m = -1.0
        envs[i], ons[i], signs[i] = env, h, sign
    lvl = (20.0 * np.log10(envs + 0.00001) + 60.0) / 30.0
    sq = np.minimum(1.0, 8.0 * envs) * signs
    return {"env": envs, "lvl": lvl, "on": ons, "sq": sq}
