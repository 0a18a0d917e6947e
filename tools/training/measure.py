#!/usr/bin/python3
"""Measurements shared by the self-test and the voice evaluation."""

import numpy as np
from scipy import signal

from common import SAMPLE_RATE

# Blackman-Harris sidelobes stay 92 dB down, so at 6 bins a harmonic's own leakage is far
# below anything worth measuring; its main lobe is 4 bins to either side.
GUARD_BINS = 6


def _power_spectrum(y, rate):
    spectrum = np.abs(np.fft.rfft(y * signal.windows.blackmanharris(len(y)))) ** 2
    return np.fft.rfftfreq(len(y), 1.0 / rate), spectrum


def inharmonic_db(y, freq, rate=SAMPLE_RATE, low=20.0, high=20000.0, guard_bins=GUARD_BINS):
    """Energy between low and high that lies more than guard_bins from every multiple of
    freq, relative to the energy near the multiples (dB). A steady periodic signal has none;
    what the circuit makes above half the sample rate and folds back lands in between."""
    bins, power = _power_spectrum(np.asarray(y, dtype=np.float64), rate)
    band = (bins >= low) & (bins <= high)
    nearest = np.maximum(1.0, np.round(bins / freq)) * freq
    harmonic = np.abs(bins - nearest) <= guard_bins * rate / len(y)
    inside = np.sum(power[band & harmonic])
    outside = np.sum(power[band & ~harmonic])
    return float(10 * np.log10(max(outside, 1e-300) / max(inside, 1e-300)))


def low_band_db(y, rate=SAMPLE_RATE, edge=20.0):
    """(DC, energy below edge without the DC), each relative to the whole signal's energy (dB).
    The low band is read from the windowed spectrum of the signal less its mean, above the
    window's own main lobe, so that nothing of the audio band leaks into it."""
    y = np.asarray(y, dtype=np.float64)
    total = max(float(np.sum(y ** 2)), 1e-300)
    mean = float(np.mean(y))
    dc = len(y) * mean ** 2 / total
    bins, power = _power_spectrum(y - mean, rate)
    lobe = 4 * rate / len(y)
    low = np.sum(power[(bins >= lobe) & (bins < edge)]) / max(float(np.sum(power)), 1e-300)
    # no energy at all around the mean: the low band is as empty as the rest
    low = low * (1.0 - dc) if dc < 1.0 else 0.0
    return 10 * np.log10(max(dc, 1e-30)), 10 * np.log10(max(low, 1e-30))


def esr(y, t):
    return float(np.sum((np.asarray(y) - t) ** 2) / max(1e-20, float(np.sum(np.square(t)))))
