#!/usr/bin/python3
"""The voice engine's staging in front of a model, in numpy, as the plug-in runs it.

Input gain, then the curve before the model (the extra-gain soft clip of voices 1-3 past the
pot's end, the boost tanh of voices 4 and 5) at twice the rate between the engine's
minimum-phase half-band filters with first-order antiderivative anti-aliasing. The filters
run even while the curve is idle, as the engine's do, so at every setting a model is fed
what it will be fed in the plug-in (the gate is not modelled: at its default setting it
leaves the model input alone; the DC blocker of voices 1-3 belongs to the model,
`voicemodel.dc_block`). The float32 casts sit where the engine has them;
`tests/dsp/voice/VoiceStagingParityTest.cpp` holds the two side by side.
"""

import functools
import math

import numpy as np
from scipy import signal

# The engine's oversampling filters: pass band to 20 kHz, 80 dB down in the stop band.
PASSBAND_HZ = 20000.0
STOPBAND_DB = 80.0
MAX_COEFFICIENTS = 12
# First-order antiderivative anti-aliasing droops like a two-point mean; this lift restores it.
LIFT = 0.5
F32 = np.float32


def _modulus(transition):
    k = math.tan((1.0 - 2.0 * transition) * math.pi / 4.0)
    k *= k
    root = (1.0 - k * k) ** 0.25
    e = 0.5 * (1.0 - root) / (1.0 + root)
    e4 = e * e * e * e
    return k, e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)))


def _coefficient(index, k, q, order):
    c = float(index + 1)
    num = den = 0.0
    sign = 1
    for i in range(64):
        term = q ** float(i * (i + 1)) * math.sin((2 * i + 1) * c * math.pi / order) * sign
        num += term
        sign = -sign
        if abs(term) < 1e-100:
            break
    sign = -1
    for i in range(1, 64):
        term = q ** float(i * i) * math.cos(2 * i * c * math.pi / order) * sign
        den += term
        sign = -sign
        if abs(term) < 1e-100:
            break
    w = num * q ** 0.25 / (den + 0.5)
    w2 = w * w
    x = math.sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2)
    return (1.0 - x) / (1.0 + x)


@functools.lru_cache(maxsize=None)
def halfband_coefficients(host_rate):
    """The allpass coefficients of the engine's elliptic half-band filter for a host rate."""
    passband = min(PASSBAND_HZ, 0.45 * host_rate)
    k, q = _modulus((0.5 * host_rate - passband) / (2.0 * host_rate))
    p = 10.0 ** (-STOPBAND_DB / 10.0)
    a = p / (1.0 + p)
    order = int(math.ceil(math.log(a * a / 16.0) / math.log(q)))
    order = order + 1 if order % 2 == 0 else order
    return tuple(_coefficient(i, k, q, order) for i in range(min(MAX_COEFFICIENTS, order // 2)))


def _chain(x, coefficients):
    # Each section is (a + z^-1) / (1 + a z^-1) at the host rate.
    for a in coefficients:
        x = signal.lfilter([a, 1.0], [1.0, a], x)
    return x


def _soft_clip(x, knee, width):
    a = np.abs(x)
    return np.where(a <= knee, x, np.sign(x) * (knee + width * np.tanh((a - knee) / width)))


def _log_cosh(x):
    a = np.abs(x)
    return a + np.log1p(np.exp(-2.0 * a)) - 0.6931471805599453


def _soft_clip_integral(x, knee, width):
    a = np.abs(x)
    return np.where(a <= knee, 0.5 * a * a,
                    0.5 * knee * knee + knee * (a - knee) + width * width * _log_cosh((a - knee) / width))


class PreCurve:
    """The curve before the model: at most one of the two is on (they belong to different voices)."""

    def __init__(self, extra_gain=1.0, boost_gain=1.0, extra=False, boost=False):
        self.extra_gain, self.boost_gain = F32(extra_gain), F32(boost_gain)
        self.extra, self.boost = extra, boost

    @property
    def active(self):
        return self.extra or self.boost

    def __call__(self, v):
        v = np.asarray(v, F32)
        if self.extra:
            v = _soft_clip(self.extra_gain * v, F32(0.6), F32(0.3)).astype(F32)
        if self.boost:
            v = (F32(0.5) * np.tanh(F32(2.0) * self.boost_gain * v)).astype(F32)
        return v

    def antiderivative(self, v):
        if self.extra:
            g = float(self.extra_gain)
            return _soft_clip_integral(g * v, 0.6, 0.3) / g
        if self.boost:
            g = float(self.boost_gain)
            return 0.5 * _log_cosh(2.0 * g * v) / (2.0 * g)
        return 0.5 * v * v


def antialiased(curve, h):
    """The curve's mean between consecutive inputs (the previous one 0 at the start), lifted."""
    x = np.asarray(h, F32).astype(np.float64)
    previous = np.concatenate([[0.0], x[:-1]])
    integral = curve.antiderivative(x)
    previous_integral = np.concatenate([curve.antiderivative(np.zeros(1)), integral[:-1]])
    dx = x - previous
    close = np.abs(dx) <= 1e-6
    with np.errstate(divide="ignore", invalid="ignore"):
        mean = np.where(close, 0.0, (integral - previous_integral) / np.where(close, 1.0, dx))
    if close.any():
        mean[close] = curve((0.5 * (x[close] + previous[close])).astype(F32)).astype(np.float64)
    return signal.lfilter([1.0 + LIFT], [1.0, LIFT], mean).astype(F32)


def oversampled(x, curve, host_rate, anti_aliasing=True):
    """The curve run on x as the engine runs it: between the half-band filters at twice the
    rate (the filters run even when the curve is idle), or plainly without anti-aliasing."""
    x = np.asarray(x, F32)
    if not anti_aliasing:
        return curve(x) if curve.active else x.copy()
    coefficients = halfband_coefficients(float(host_rate))
    even, odd = coefficients[0::2], coefficients[1::2]
    high = np.empty(2 * len(x), F32)
    high[0::2] = _chain(x.astype(np.float64), even).astype(F32)
    high[1::2] = _chain(x.astype(np.float64), odd).astype(F32)
    if curve.active:
        high = antialiased(curve, high)
    down_even = _chain(high[0::2].astype(np.float64), even)
    down_odd = _chain(high[1::2].astype(np.float64), odd)
    # The odd chain's output joins the next host sample.
    return (0.5 * (down_even + np.concatenate([[0.0], down_odd[:-1]]))).astype(F32)


def upsample2(x, host_rate):
    """x at twice host_rate through the engine's half-band interpolator alone."""
    coefficients = halfband_coefficients(float(host_rate))
    x = np.asarray(x, F32).astype(np.float64)
    high = np.empty(2 * len(x), F32)
    high[0::2] = _chain(x, coefficients[0::2]).astype(F32)
    high[1::2] = _chain(x, coefficients[1::2]).astype(F32)
    return high


def downsample2(high, host_rate):
    """A signal at twice host_rate back at host_rate through the engine's half-band decimator."""
    coefficients = halfband_coefficients(float(host_rate))
    high = np.asarray(high, F32)
    down_even = _chain(high[0::2].astype(np.float64), coefficients[0::2])
    down_odd = _chain(high[1::2].astype(np.float64), coefficients[1::2])
    return (0.5 * (down_even + np.concatenate([[0.0], down_odd[:-1]]))).astype(F32)


def filter_pair(x, host_rate):
    """What the two half-band filters alone do to a signal."""
    return oversampled(x, PreCurve(), host_rate)


def db_to_gain32(db):
    db = F32(db)
    return F32(0.0) if db <= F32(-100.0) else F32(np.power(F32(10.0), db / F32(20.0)))


def engine_controls(circuit, drive_scale, d):
    """(l, extra dB, input gain dB) as the engine derives them, in single precision, for the
    normalised drive d; the input gain of voices 1-3 needs the Drive value, so it is left out."""
    d = F32(d)
    h = min(F32(1.0), max(F32(0.0), (d - F32(0.32)) / F32(0.68)))
    if circuit:
        m = h * F32(drive_scale)
        return min(F32(1.0), m / F32(50.0)), max(F32(0.0), m - F32(50.0))
    return h, F32(0.0)


def stage(x, in_gain_db, extra_db=0.0, boost_db=0.0, host_rate=44100.0, anti_aliasing=True):
    """The model input for dry input x: gain, then the curve."""
    v = np.asarray(x, F32) * db_to_gain32(in_gain_db)
    curve = PreCurve(db_to_gain32(extra_db), db_to_gain32(boost_db), F32(extra_db) > 0, F32(boost_db) > 0)
    return oversampled(v, curve, host_rate, anti_aliasing)
