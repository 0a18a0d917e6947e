#!/usr/bin/python3
"""The five voice references and the plug-in's level staging around a voice model.

Voices 1-3 are circuits (ngspice); the conditioning value l is the drive pot position.
Voices 4-5 are synth references in code; the model has no conditioning input, so their
drive settings change only what reaches the model: the engine's input gain and its
pre-saturation.  `model_input` reproduces that staging, so a pair is always
(what the model is fed, what it should produce).
"""

import math

import numpy as np
from scipy import signal

import spice
import staging
from common import SAMPLE_RATE, db_to_gain

VOICES = ("fuzz", "mouse", "wooly", "saw", "bassy")
CIRCUIT_VOICES = ("fuzz", "mouse", "wooly")

# Voice engine constants per voice index 1..5 (drive scale, saturation level D,
# shelf (type, Hz, dB, slope)) and the output level table in dB at
# F = -10, -7.5, ... 50.
DRIVE_SCALE = {"fuzz": 100.0, "mouse": 80.0, "wooly": 65.0}
SATURATION_LEVEL = {"fuzz": 0.12, "mouse": 0.05, "wooly": 0.3}
SHELF = {"mouse": ("low", 250.0, 3.0, 0.8), "wooly": ("low", 450.0, -5.0, 0.8),
         "saw": ("high", 8000.0, 7.0, 1.0)}
OUTPUT_LEVEL_DB = {
    "fuzz": (17.83, 15.86, 14.03, 12.41, 11.0, 9.99, 9.18, 8.52, 7.97, 7.49, 7.09, 6.75, 6.46, 7.25,
             5.92, 5.03, 4.48, 4.1, 3.86, 3.74, 3.68, 3.66, 3.65, 3.65, 3.64),
    "mouse": (22.64, 21.26, 20.05, 18.96, 17.94, 16.81, 15.97, 15.37, 14.92, 14.59, 14.31, 14.08,
              13.89, 13.75, 13.63, 13.52, 13.93, 12.99, 12.36, 11.9, 11.51, 11.2, 10.94, 10.77, 10.65),
    "wooly": (13.27, 12.93, 12.93, 12.96, 12.98, 13.06, 13.13, 13.19, 13.24, 13.35, 13.46, 13.57,
              13.66, 13.75, 13.84, 13.94, 14.03, 14.03, 14.02, 13.83, 13.01, 12.29, 11.53, 11.08, 10.59),
    "saw": (22.19, 22.19, 22.19, 22.19, 22.16, 21.68, 21.09, 20.46, 19.77, 19.09, 18.36, 17.59, 16.82,
            16.11, 13.23, 11.17, 9.88, 9.0, 8.43, 8.08, 7.88, 7.74, 7.64, 7.56, 7.5),
    "bassy": (20.74, 20.74, 20.74, 20.74, 20.69, 19.85, 19.09, 18.23, 17.51, 16.74, 15.97, 15.05,
              14.15, 14.31, 11.93, 10.37, 9.27, 8.61, 8.21, 7.93, 7.77, 7.67, 7.61, 7.56, 7.52),
}
DRIVE_MIN, DRIVE_MAX = -10.0, 50.0
WET_TRIM_DB = -3.0  # the chain trims the wet path by 3 dB before the mixer
TONE_HIGHPASS_HZ = 30.0  # tone stage at its default setting


def is_circuit(voice):
    return voice in CIRCUIT_VOICES


# The Drive parameter is skewed so that 10 sits at the middle of its travel; the engine works
# from the normalised position, so l follows that position, not the value in dB.
DRIVE_CENTRE = 10.0
DRIVE_SKEW = math.log(0.5) / math.log((DRIVE_CENTRE - DRIVE_MIN) / (DRIVE_MAX - DRIVE_MIN))


def drive_normalised(drive_value):
    return ((drive_value - DRIVE_MIN) / (DRIVE_MAX - DRIVE_MIN)) ** DRIVE_SKEW


def drive_from_normalised(d):
    return DRIVE_MIN + (DRIVE_MAX - DRIVE_MIN) * d ** (1.0 / DRIVE_SKEW)


def controls(voice, drive_value):
    """(l, extra dB) for a Drive value F, as the voice engine derives them (settled smoothing)."""
    d = drive_normalised(drive_value)
    h = min(1.0, max(0.0, (d - 0.32) / 0.68))
    if is_circuit(voice):
        m = h * DRIVE_SCALE[voice]
        return min(1.0, m / 50.0), max(0.0, m - 50.0)
    return h, 0.0


def drive_value_for(voice, l):
    """Smallest Drive value F at which the engine reaches conditioning l (l > 0)."""
    h = l * 50.0 / DRIVE_SCALE[voice] if is_circuit(voice) else l
    value = drive_from_normalised(0.32 + 0.68 * h)
    # Rounding can land a hair past l = 1, where the engine's extra gain and post-saturation
    # switch on: step back to the last value that reaches l without them.
    while controls(voice, value)[1] > 0.0:
        value = math.nextafter(value, -math.inf)
    return value


def output_level_db(voice, drive_value):
    idx = min(23.999, max(0.0, (drive_value - DRIVE_MIN) / 2.5))
    i = int(idx)
    table = OUTPUT_LEVEL_DB[voice]
    return table[i] + (idx - i) * (table[i + 1] - table[i])


def input_gain_db(voice, l, drive_value):
    if is_circuit(voice):
        return min(drive_value, 0.0)
    return -14.0 * (1.0 - 2.0 * l) if l < 0.5 else 0.0


def boost_db(voice, l):
    return 36.0 * (2.0 * l - 1.0) if (not is_circuit(voice) and l >= 0.5) else 0.0


# Drive values past the pot's end (l = 1, the engine's extra gain and soft clip in front of
# the model) at which circuit pairs are built: training takes them in turn, the evaluation
# sets run each clip at the two measured ones.
PAST_POT_DRIVES = (30.0, 36.0, 43.0, 50.0)
PAST_POT_EVAL_DRIVES = (36.0, 50.0)


def past_pot_drives(voice, drives=PAST_POT_DRIVES):
    """Those of drives at which the voice's pot has reached its end (none for Saw and Bassy)."""
    return tuple(f for f in drives if is_circuit(voice) and controls(voice, f)[1] > 0.0)


def setting_key(voice, l, drive_value=None):
    """What a pair's setting goes by in pairs.json, validation and evaluation: l within the
    pot's travel; past its end, where l is 1 and the engine's extra gain decides, the Drive
    value (always above 1 there, so the two never collide)."""
    if drive_value is not None and controls(voice, drive_value)[1] > 0.0:
        return float(drive_value)
    return float(l)


def setting_label(key):
    return f"l={key:.1f}" if key <= 1.0 else f"D{key:g}"


def setting_drive(voice, key):
    """(l, Drive value) for a setting key."""
    if key > 1.0:
        return 1.0, key
    return key, (0.0 if key == 0 else drive_value_for(voice, key))


def _engine_settings(voice, l, drive_value):
    """(input gain dB, extra dB, boost dB) as the engine derives them in single precision."""
    d = drive_normalised(drive_value)
    if is_circuit(voice):
        _, extra = staging.engine_controls(True, DRIVE_SCALE[voice], d)
        return min(staging.F32(drive_value), staging.F32(0.0)), extra, 0.0
    return input_gain_db(voice, l, drive_value), 0.0, boost_db(voice, l)


def model_input(voice, x, l, drive_value=None, host_rate=SAMPLE_RATE, anti_aliasing=True):
    """What the model is fed for dry input x at conditioning l (Drive at its lowest value
    giving l unless drive_value says otherwise): the engine's gain and the curve before the
    model, as the plug-in runs them."""
    if drive_value is None:
        drive_value = 0.0 if l == 0 else drive_value_for(voice, l)
    in_db, extra_db, b_db = _engine_settings(voice, l, drive_value)
    return staging.stage(x, in_db, extra_db, b_db, host_rate, anti_aliasing).astype(np.float64)


def circuit_input(voice, x, l, drive_value=None, rate=SAMPLE_RATE):
    """What a circuit reference is fed. Within the pot's travel: the dry input at the
    engine's input gain (as every simulation cached so far was fed); past its end, the
    extra-gained, soft-clipped signal the engine's curve makes."""
    if drive_value is None:
        drive_value = 0.0 if l == 0 else drive_value_for(voice, l)
    if controls(voice, drive_value)[1] > 0.0:
        return model_input(voice, x, l, drive_value, host_rate=rate)
    return x * db_to_gain(input_gain_db(voice, l, drive_value))


# Circuits swing below hearing after loud notes (Wooly's couplings: 10-20 % of its output
# energy under 20 Hz). That swing is inaudible, the plug-in's own output high-pass removes
# it, and it would dominate the error a model is trained and judged on, so the references
# lose it: a 10 Hz second-order Butterworth high-pass run forwards and backwards, so that
# nothing above it moves in phase (-1 dB at 20 Hz, -0.03 dB at 40 Hz).
INFRASONIC_HIGHPASS_HZ = 10.0


def remove_infrasonic(y, rate=SAMPLE_RATE):
    sos = signal.butter(2, INFRASONIC_HIGHPASS_HZ, "highpass", fs=rate, output="sos")
    return signal.sosfiltfilt(sos, y)


def reference(voice, x, l, rate=SAMPLE_RATE):
    """Raw (uncalibrated) reference output for model input x (at rate) at conditioning l."""
    if is_circuit(voice):
        return remove_infrasonic(spice.simulate(voice, x, l, rate=rate), rate)
    if rate != SAMPLE_RATE:
        raise ValueError(f"{voice}: the synth references are made at {SAMPLE_RATE} Hz only")
    import synth  # the synth references are cheap and independent of l
    return synth.render(voice, x)


def at_model_rate(dry, rate):
    """Dry 44.1 kHz input as a model running at rate would get it from a 44.1 kHz host:
    through the engine's half-band interpolator, the cheapest resampler it already has."""
    if rate == SAMPLE_RATE:
        return dry
    if rate != 2 * SAMPLE_RATE:
        raise ValueError(f"no resampler to {rate} Hz")
    return staging.upsample2(dry, SAMPLE_RATE).astype(np.float64)


def from_model_rate(y, rate):
    """A model's output at rate back at 44.1 kHz, through the engine's half-band decimator."""
    if rate == SAMPLE_RATE:
        return np.asarray(y, np.float64)
    if rate != 2 * SAMPLE_RATE:
        raise ValueError(f"no resampler from {rate} Hz")
    return staging.downsample2(y, SAMPLE_RATE).astype(np.float64)


def pair(voice, dry, l, drive_value=None, rate=SAMPLE_RATE):
    """(model input, raw reference) for dry input at conditioning l and a Drive value.

    The model input has passed the engine's oversampling filters, so the reference must
    have too: within the pot's travel the circuit is fed the dry input (the filters alone
    do nothing but delay it a few samples and take off what lies above 20 kHz, which the
    circuit's own output has not got) and its output passes the same filter pair; past the
    pot's end it is fed the curve's output itself.

    With rate 88200 (an experiment) the dry input is first brought to 88.2 kHz and the
    engine's staging, the circuit and the filters all run at that rate."""
    dry = at_model_rate(dry, rate)
    x = model_input(voice, dry, l, drive_value, host_rate=rate)
    if not is_circuit(voice):
        return x, reference(voice, x, l, rate)
    y = reference(voice, circuit_input(voice, dry, l, drive_value, rate), l, rate)
    if setting_key(voice, l, drive_value) <= 1.0:
        y = staging.filter_pair(y, rate).astype(np.float64)
    return x, y


def shelf_coefficients(kind, freq, gain_db, slope, rate=SAMPLE_RATE):
    """Cookbook shelf, as the voice engine designs it."""
    a = 10 ** (gain_db / 40)
    w = 2 * np.pi * min(freq, 0.45 * rate) / rate
    alpha = np.sin(w) / 2 * np.sqrt((a + 1 / a) * (1 / slope - 1) + 2)
    cw, sa = np.cos(w), 2 * np.sqrt(a) * alpha
    if kind == "low":
        b = [a * ((a + 1) - (a - 1) * cw + sa), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - sa)]
        den = [(a + 1) + (a - 1) * cw + sa, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - sa]
    else:
        b = [a * ((a + 1) + (a - 1) * cw + sa), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - sa)]
        den = [(a + 1) - (a - 1) * cw + sa, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - sa]
    return np.array(b) / den[0], np.array(den) / den[0]


def plugin_output(voice, y, l, drive_value):
    """Wet output of the whole plug-in at default settings (no gate, Tone 50, Mix 100, Out 0)
    when the model produces y for conditioning l at Drive value drive_value."""
    _, extra = controls(voice, drive_value)
    if extra > 0:
        d = SATURATION_LEVEL[voice]
        y = d * np.tanh(y * db_to_gain(extra / 2.0) / d)
    boost = boost_db(voice, l)
    if boost > 0:
        y = 0.08 * np.tanh(y * db_to_gain(0.85 * boost) / 0.08)
    if voice in SHELF:
        b, a = shelf_coefficients(*SHELF[voice])
        y = signal.lfilter(b, a, y)
    z = y * db_to_gain(output_level_db(voice, drive_value))
    if not is_circuit(voice):
        over = np.abs(z) > 0.8
        z = np.where(over, np.sign(z) * (0.8 + 0.2 * np.tanh((np.abs(z) - 0.8) / 0.2)), z)
    z = z * db_to_gain(WET_TRIM_DB)
    b, a = signal.butter(2, TONE_HIGHPASS_HZ, "highpass", fs=SAMPLE_RATE)
    return signal.lfilter(b, a, z)
