#!/usr/bin/python3
"""Instruments made without the GM bank, in named families, for training and evaluation.

A model that only heard one sound bank learns that bank's attacks and spectra as much as the
circuit. Each family here makes its sound another way (numpy and scipy only; a seed gives the
same samples on any machine):

  additive     harmonic series with their own tilt, odd/even balance and per-partial decay:
               keys (struck, decaying, slightly stretched partials) and organ-like tones
  subtractive  band-limited saw, square and pulse through a resonant low-pass with its own
               envelope: leads, basses, detuned chord pads
  struck       noise-excited and struck sounds: kick, snare, hats, toms, mallets and bells
               with inharmonic modes
  sustained    long notes, slow swells and slow decays, with vibrato and tremolo
  sines        steady sines stepped over frequency and level, swept sines, level ramps
  offsets      additive, subtractive and struck phrases carrying a DC offset per note and
               slow drifts below 20 Hz, as some sources and interfaces deliver
  quiet        silence, hiss and phrases at very low levels (-75 to -45 dBFS peak)
  plucked      Karplus-Strong guitar phrases and bass lines: the held-out family, never in
               training or validation

`make(kind, seconds, seed)` returns (samples, info, levelled): when `levelled` is true the
family set its own absolute levels and the caller must not rescale the peak.
"""

import numpy as np
from scipy import signal

from common import SAMPLE_RATE, db_to_gain

# Part of every family clip's cache key: bump it when a generator's output changes.
VERSION = 2
FAMILIES = ("additive", "subtractive", "struck", "sustained", "sines", "offsets", "quiet", "plucked")
HELD_OUT = "plucked"
# Partials stop here: the material stays clean of aliasing, like a converter's output.
TOP_HZ = 19000.0


def family_of(kind):
    """Family of a material kind: a family name, or "gm" for the GM-bank rounds and their test signals."""
    return kind.split(":")[0] if kind.split(":")[0] in FAMILIES else "gm"


def midi_hz(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


def samples(seconds):
    return int(round(seconds * SAMPLE_RATE))


def adsr(n, attack, decay, sustain, release_at, release):
    """Attack, exponential decay to the sustain level, exponential release from release_at (s)."""
    t = np.arange(n) / SAMPLE_RATE
    env = np.where(t < attack, t / max(attack, 1e-4),
                   sustain + (1 - sustain) * np.exp(-(t - attack) / max(decay, 1e-4)))
    after = t >= release_at
    held = env[np.argmax(after)] if np.any(after) else 0.0
    env[after] = held * np.exp(-(t[after] - release_at) / max(release, 1e-4))
    return env


def oscillator(freq, n, shape, rng, pulse_width=0.5):
    """Band-limited periodic wave, freq (Hz) fixed or per sample: one cycle summed from its
    partials below TOP_HZ at the highest frequency, read out at the running phase."""
    freq = np.broadcast_to(np.asarray(freq, dtype=np.float64), (n,))
    top = max(1, int(TOP_HZ / max(1.0, float(np.max(freq)))))
    k = np.arange(1, top + 1)
    if shape == "saw":
        a = 1.0 / k
    elif shape == "square":
        a = (k % 2) / k
    elif shape == "pulse":
        a = np.sin(np.pi * k * pulse_width) / k
    else:
        a = (k == 1).astype(float)
    size = 8192
    cycle = np.sin(2 * np.pi * np.outer(np.arange(size) / size, k)) @ a
    cycle = np.append(cycle, cycle[0])
    phase = (np.cumsum(freq) / SAMPLE_RATE + rng.uniform()) % 1.0
    return np.interp(phase * size, np.arange(size + 1), cycle)


def resonant_lowpass(x, cutoff, resonance):
    """State-variable low-pass (trapezoidal, stable at any setting) whose cutoff (Hz, per
    sample) moves; resonance is its Q, 0.5 (flat) .. 10."""
    cutoff = np.broadcast_to(np.asarray(cutoff, dtype=np.float64), np.shape(x))
    g = np.tan(np.pi * np.clip(cutoff, 20.0, 0.45 * SAMPLE_RATE) / SAMPLE_RATE)
    k = 1.0 / resonance
    a1 = 1.0 / (1.0 + g * (g + k))
    a2 = g * a1
    a3 = g * a2
    s1 = s2 = 0.0
    out = []
    for xi, b1, b2, b3 in zip(np.asarray(x).tolist(), a1.tolist(), a2.tolist(), a3.tolist()):
        v3 = xi - s2  # a recursion: no vector form, short clips only
        v1 = b1 * s1 + b2 * v3
        v2 = s2 + b2 * s1 + b3 * v3
        s1, s2 = 2 * v1 - s1, 2 * v2 - s2
        out.append(v2)
    return np.array(out)


def note_times(rng, seconds, steps, rest=0.15):
    """Onsets and lengths of a monophonic phrase: steps are the note values in seconds."""
    t, out = rng.uniform(0.0, 0.1), []
    while t < seconds - 0.05:
        step = float(rng.choice(steps))
        if rng.random() >= rest:
            out.append((t, step))
        t += step
    return out


def place(out, note, start):
    i = samples(start)
    if i < len(out):
        m = min(len(note), len(out) - i)
        out[i:i + m] += note[:m]


def scale(rng, low, high, steps=(0, 2, 3, 5, 7, 8, 10)):
    root = int(rng.integers(12))
    return [k for k in range(low, high + 1) if (k - root) % 12 in steps]


# --- additive ------------------------------------------------------------------------------

def additive_note(rng, freq, length, keys):
    n = samples(length + (1.5 if keys else 0.3))
    t = np.arange(n) / SAMPLE_RATE
    tilt = rng.uniform(0.6, 2.0)
    odd = rng.uniform(0.3, 1.0)
    stretch = rng.uniform(0.0, 4e-4) if keys else 0.0  # a stiff string's sharp upper partials
    attack = rng.uniform(0.001, 0.006) if keys else rng.uniform(0.005, 0.15)
    out = np.zeros(n)
    for k in range(1, 40):
        fk = k * freq * np.sqrt(1 + stretch * k * k)
        if fk > TOP_HZ:
            break
        a = k ** -tilt * (1.0 if k % 2 else odd) * rng.uniform(0.6, 1.0)
        if keys:
            env = np.exp(-t * rng.uniform(0.8, 2.5) * (1 + 0.35 * k))
        else:
            env = np.ones(n)
        out += a * env * np.sin(2 * np.pi * fk * t + rng.uniform(0, 2 * np.pi))
    release = length if not keys else length + rng.uniform(0.0, 0.5)
    return out * adsr(n, attack, rng.uniform(0.1, 0.6), 1.0 if keys else rng.uniform(0.5, 1.0),
                      release, rng.uniform(0.03, 0.25))


def additive(rng, seconds):
    keys = rng.random() < 0.6
    n = samples(seconds)
    out = np.zeros(n)
    pitches = scale(rng, 40 if keys else 48, 84)
    for start, step in note_times(rng, seconds, (0.125, 0.25, 0.25, 0.5, 0.75)):
        chord = rng.choice((1, 1, 2, 3)) if keys else 1
        base = int(rng.integers(len(pitches) - 6))
        for j in range(chord):
            key = pitches[base + 2 * j]
            note = additive_note(rng, midi_hz(key), step * rng.uniform(0.6, 1.1), keys)
            place(out, note * rng.uniform(0.3, 1.0), start + 0.004 * j)
    return out, {"instrument": "keys" if keys else "synth"}


# --- subtractive ---------------------------------------------------------------------------

def subtractive(rng, seconds):
    part = rng.choice(("lead", "bass", "pad"))
    n = samples(seconds)
    out = np.zeros(n)
    shape = str(rng.choice(("saw", "square", "pulse")))
    width = rng.uniform(0.1, 0.4)
    resonance = rng.uniform(0.7, 6.0)
    if part == "pad":
        # Chords of detuned oscillators, slow attack: beating partials a player's pad makes.
        pitches = scale(rng, 45, 72)
        t = 0.0
        while t < seconds - 0.2:
            length = rng.uniform(0.8, 2.0)
            base = int(rng.integers(len(pitches) - 5))
            m = samples(length + 0.5)
            chord = np.zeros(m)
            for key in (pitches[base], pitches[base + 2], pitches[base + 4]):
                for cents in rng.uniform(-15, 15, size=int(rng.integers(2, 4))):
                    chord += oscillator(midi_hz(key) * 2 ** (cents / 1200), m, shape, rng, width)
            env = adsr(m, rng.uniform(0.05, 0.5), 0.5, rng.uniform(0.6, 1.0), length, rng.uniform(0.1, 0.4))
            cutoff = rng.uniform(800, 6000) * (0.4 + 0.6 * env)
            place(out, resonant_lowpass(chord * env, cutoff, resonance), t)
            t += length
        return out, {"instrument": "synth", "part": part}
    low = 28 if part == "bass" else 50
    pitches = scale(rng, low, low + 24)
    steps = (0.125, 0.25, 0.25, 0.5) if part == "lead" else (0.125, 0.25, 0.5, 0.5)
    for start, step in note_times(rng, seconds, steps):
        length = step * rng.uniform(0.4, 1.0)
        m = samples(length + 0.3)
        freq = np.full(m, midi_hz(int(rng.choice(pitches))))
        if part == "lead" and rng.random() < 0.3:  # a glide up into the note
            glide = samples(rng.uniform(0.02, 0.08))
            freq[:glide] *= np.linspace(2 ** (-rng.uniform(1, 5) / 12), 1.0, glide)
        env = adsr(m, rng.uniform(0.001, 0.03), rng.uniform(0.05, 0.4), rng.uniform(0.2, 0.9), length, 0.05)
        fenv = adsr(m, 0.002, rng.uniform(0.03, 0.3), 0.0, length, 0.05)
        cutoff = rng.uniform(150, 1200) + rng.uniform(500, 8000) * fenv
        place(out, resonant_lowpass(oscillator(freq, m, shape, rng, width) * env, cutoff, resonance), start)
    return out, {"instrument": "bass" if part == "bass" else "synth", "part": part}


# --- struck --------------------------------------------------------------------------------

def coloured_noise(rng, n, low, high):
    sos = signal.butter(2, (low, min(high, 0.45 * SAMPLE_RATE)), "bandpass", fs=SAMPLE_RATE, output="sos")
    return signal.sosfilt(sos, rng.standard_normal(n))


def drum_hit(rng, what):
    n = samples(rng.uniform(0.15, 0.6) if what != "hat" else rng.uniform(0.03, 0.25))
    t = np.arange(n) / SAMPLE_RATE
    if what in ("kick", "tom"):
        f0, f1 = (rng.uniform(100, 180), rng.uniform(40, 65)) if what == "kick" else \
            (rng.uniform(150, 300), rng.uniform(80, 160))
        freq = f1 + (f0 - f1) * np.exp(-t / rng.uniform(0.02, 0.06))
        body = np.sin(2 * np.pi * np.cumsum(freq) / SAMPLE_RATE) * np.exp(-t / rng.uniform(0.08, 0.3))
        click = coloured_noise(rng, n, 1000, 8000) * np.exp(-t / 0.004) * rng.uniform(0.1, 0.5)
        return body + click
    if what == "snare":
        modes = sum(np.sin(2 * np.pi * f * t) * np.exp(-t / rng.uniform(0.03, 0.1))
                    for f in (rng.uniform(170, 220), rng.uniform(300, 360)))
        wires = coloured_noise(rng, n, 1500, 12000) * np.exp(-t / rng.uniform(0.05, 0.2))
        return 0.6 * modes + rng.uniform(0.5, 1.2) * wires / max(1e-9, np.std(wires)) * 0.3
    return coloured_noise(rng, n, rng.uniform(5000, 8000), 18000) * np.exp(-t / rng.uniform(0.01, 0.08))


# Mode ratios of a bar (marimba-like) and of a bell, struck: partials that are not harmonics.
BAR_MODES = (1.0, 3.93, 9.0, 14.1)
BELL_MODES = (0.5, 1.0, 1.19, 1.56, 2.0, 2.51, 2.66, 3.01, 4.1)


def mallet_note(rng, freq, modes):
    n = samples(rng.uniform(0.6, 2.0))
    t = np.arange(n) / SAMPLE_RATE
    out = np.zeros(n)
    for j, r in enumerate(modes):
        if r * freq < TOP_HZ:
            out += rng.uniform(0.2, 1.0) / (1 + j) * np.sin(2 * np.pi * r * freq * t) \
                * np.exp(-t * rng.uniform(1.5, 6.0) * (1 + 0.5 * j))
    return out * np.minimum(1.0, t / 0.0008)


def struck(rng, seconds):
    n = samples(seconds)
    out = np.zeros(n)
    if rng.random() < 0.65:
        beat = 60.0 / rng.uniform(80, 170) / 4
        pattern = {"kick": rng.random(16) < (0.9, 0.05, 0.2, 0.1, 0.1, 0.05, 0.3, 0.2) * 2,
                   "snare": np.isin(np.arange(16), (4, 12)) | (rng.random(16) < 0.06),
                   "hat": rng.random(16) < 0.7, "tom": rng.random(16) < 0.06}
        for step in range(int(seconds / beat)):
            for what, hits in pattern.items():
                if hits[step % 16]:
                    place(out, drum_hit(rng, what) * rng.uniform(0.4, 1.0), step * beat)
        return out, {"instrument": "drums"}
    modes = BAR_MODES if rng.random() < 0.5 else BELL_MODES
    pitches = scale(rng, 55, 88)
    for start, _ in note_times(rng, seconds, (0.125, 0.25, 0.25, 0.5)):
        place(out, mallet_note(rng, midi_hz(int(rng.choice(pitches))), modes) * rng.uniform(0.3, 1.0), start)
    return out, {"instrument": "keys", "modes": "bar" if modes is BAR_MODES else "bell"}


# --- sustained -----------------------------------------------------------------------------

def sustained(rng, seconds):
    n = samples(seconds)
    out = np.zeros(n)
    low = int(rng.choice((31, 43, 55)))
    pitches = scale(rng, low, low + 24)
    t = 0.0
    instrument = "bass" if low == 31 else "synth"
    while t < seconds - 0.3:
        length = min(seconds - t, rng.uniform(1.5, 4.0))
        m = samples(length)
        tt = np.arange(m) / SAMPLE_RATE
        vibrato = 1 + rng.uniform(0, 0.006) * np.sin(2 * np.pi * rng.uniform(4, 6.5) * tt)
        freq = midi_hz(int(rng.choice(pitches))) * vibrato
        shape = str(rng.choice(("sine", "saw", "square")))
        tone = oscillator(freq, m, shape, rng)
        if shape != "sine":
            tone = resonant_lowpass(tone, rng.uniform(400, 4000), rng.uniform(0.6, 2.0))
        if rng.random() < 0.5:  # a swell that holds
            env = adsr(m, rng.uniform(0.3, 1.5), 1.0, 1.0, length, 0.1)
        else:  # struck once, then a slow decay
            env = np.exp(-tt / rng.uniform(0.8, 4.0)) * np.minimum(1.0, tt / 0.003)
        env *= 1 + rng.uniform(0, 0.3) * np.sin(2 * np.pi * rng.uniform(2, 6) * tt)
        place(out, tone * env * np.minimum(1.0, (length - tt) / 0.02), t)
        t += length
    return out, {"instrument": instrument}


# --- sines ---------------------------------------------------------------------------------

def sines(rng, seconds):
    """Absolute levels: steady sines and sweeps from -40 to -3 dBFS, and ramps through them."""
    n = samples(seconds)
    out = np.zeros(n)
    pos, parts = 0, []
    while pos < n:
        m = min(n - pos, samples(rng.uniform(0.4, 1.0)))
        t = np.arange(m) / SAMPLE_RATE
        level = rng.uniform(-40.0, -3.0)
        what = rng.choice(("steady", "steady", "sweep", "ramp"))
        f0 = float(np.exp(rng.uniform(np.log(40.0), np.log(8000.0))))
        if what == "sweep":
            f1 = float(np.exp(rng.uniform(np.log(40.0), np.log(12000.0))))
            freq = f0 * (f1 / f0) ** (t / t[-1] if m > 1 else t)
            amp = db_to_gain(level)
        elif what == "ramp":
            freq = np.full(m, f0)
            amp = db_to_gain(np.linspace(level - 20.0, level, m))
        else:
            freq = np.full(m, f0)
            amp = db_to_gain(level)
        seg = amp * np.sin(2 * np.pi * np.cumsum(freq) / SAMPLE_RATE)
        fade = min(m // 2, samples(0.004))
        seg[:fade] *= np.linspace(0, 1, fade)
        seg[m - fade:] *= np.linspace(1, 0, fade)
        out[pos:pos + m] = seg
        parts.append({"what": str(what), "hz": round(f0, 1), "dbfs": round(float(level), 1)})
        pos += m
    return out, {"instrument": "test", "parts": parts}


# The sine measurement: every frequency at every level, each held long enough to settle.
STEADY_HZ = (100.0, 250.0, 630.0, 1600.0, 2489.0, 5000.0)
STEADY_DBFS = (-30.0, -18.0, -6.0)
STEADY_SECONDS = 0.6
# Only each sine's end is measured: the couplings settle from the step before it.
STEADY_SETTLE_SECONDS = 0.25


def steady_sines(freqs, levels_db, seconds, fade=0.004):
    """Steady sines one after the other, every frequency at every level: (samples, segments)."""
    m = samples(seconds)
    t = np.arange(m) / SAMPLE_RATE
    ramp = np.minimum(1.0, np.minimum(t, t[::-1]) / fade)
    pieces, parts = [], []
    for level in levels_db:
        for f in freqs:
            parts.append({"hz": f, "dbfs": level, "start": len(pieces) * m, "samples": m})
            pieces.append(db_to_gain(level) * np.sin(2 * np.pi * f * t) * ramp)
    return np.concatenate(pieces), parts


# --- offsets -------------------------------------------------------------------------------

def offsets(rng, seconds):
    """A phrase at its own level, plus a DC step at each note and a slow drift (both relative
    to its peak, so they scale with it)."""
    base = (additive, subtractive, struck)[int(rng.integers(3))]
    x, info = base(rng, seconds)
    x /= max(1e-12, np.max(np.abs(x)))
    n = len(x)
    t = np.arange(n) / SAMPLE_RATE
    onsets = np.flatnonzero(np.diff((np.abs(x) > 0.05).astype(int)) > 0)
    steps = np.zeros(n)
    for i in onsets[::max(1, len(onsets) // 12)]:
        steps[i:] = rng.uniform(-0.3, 0.3)
    fade = samples(0.002)  # interfaces switch offsets fast, not instantly
    steps = np.convolve(steps, np.ones(fade) / fade, mode="same")
    drift = rng.uniform(0.02, 0.2) * np.sin(2 * np.pi * rng.uniform(0.2, 5.0) * t + rng.uniform(0, 6.3))
    return x + steps + drift, {"instrument": info["instrument"], "base": base.__name__}


# --- quiet ---------------------------------------------------------------------------------

def quiet(rng, seconds):
    """Absolute levels: silence, hiss at -80 .. -65 dBFS and phrases peaking at -75 .. -45 dBFS."""
    n = samples(seconds)
    what = rng.choice(("silence", "hiss", "phrase", "phrase"))
    if what == "silence":
        return np.zeros(n), {"instrument": "test", "what": "silence"}
    hiss = db_to_gain(rng.uniform(-80.0, -65.0)) * rng.standard_normal(n)
    if what == "hiss":
        return hiss, {"instrument": "test", "what": "hiss"}
    x, info = (additive, subtractive, struck, sustained)[int(rng.integers(4))](rng, seconds)
    peak = rng.uniform(-75.0, -45.0)
    return x * db_to_gain(peak) / max(1e-12, np.max(np.abs(x))) + hiss, \
        {"instrument": info["instrument"], "what": "phrase", "phrase_peak_dbfs": round(float(peak), 1)}


# --- plucked (held out) --------------------------------------------------------------------

def karplus_strong(rng, freq, seconds, brightness, decay):
    """A plucked string: a noise burst, comb-filtered at the pick position, circulating in a
    delay line through a two-point average (the string's loss of highs). Tuned to within
    half a sample of the period; computed a period at a time (the loop reaches that far back)."""
    n = samples(seconds)
    delay = max(2, int(round(SAMPLE_RATE / freq - 0.5)))
    b, a = signal.butter(1, brightness, fs=SAMPLE_RATE)
    burst = signal.lfilter(b, a, rng.uniform(-1, 1, delay))
    pick = max(1, int(delay * rng.uniform(0.1, 0.3)))
    burst[pick:] -= burst[:-pick].copy()
    burst -= np.mean(burst)  # the loop keeps a period's mean for good: a string has none
    y = np.zeros(n + delay + 1)
    y[1:delay + 1] = burst
    loss = 0.5 * decay ** (1.0 / freq)  # decay: what is left of the note after a second
    for start in range(delay + 1, len(y), delay):
        i = np.arange(start, min(start + delay, len(y)))
        y[i] = loss * (y[i - delay] + y[i - delay - 1])
    return y[1:n + 1]


def plucked(rng, seconds, bass=None):
    bass = rng.random() < 0.4 if bass is None else bass
    n = samples(seconds)
    out = np.zeros(n)
    pitches = scale(rng, 28, 52, (0, 3, 5, 7, 10)) if bass else scale(rng, 40, 79, (0, 3, 5, 7, 10))
    steps = (0.25, 0.25, 0.5, 0.5, 0.75) if bass else (0.125, 0.25, 0.25, 0.375, 0.5)
    i = int(rng.integers(len(pitches)))
    for start, step in note_times(rng, seconds, steps, rest=0.1):
        i = min(len(pitches) - 1, max(0, i + int(rng.choice((-2, -1, 1, 1, 2, 3, -3)))))
        strings = [pitches[i]]
        if not bass and rng.random() < 0.25:  # a strummed dyad or triad
            strings += [pitches[min(len(pitches) - 1, i + 2)], pitches[min(len(pitches) - 1, i + 4)]]
        length = step * rng.uniform(0.7, 1.5)
        velocity = rng.uniform(0.3, 1.0)
        for j, key in enumerate(strings):
            note = karplus_strong(rng, midi_hz(key), length + 0.05,
                                  rng.uniform(1500, 4000) if bass else rng.uniform(2500, 9000),
                                  rng.uniform(0.05, 0.3) if bass else rng.uniform(0.01, 0.2))
            note *= np.minimum(1.0, (len(note) - np.arange(len(note))) / samples(0.03))  # damped by the hand
            place(out, velocity * note, start + 0.012 * j)
    return out, {"instrument": "bass" if bass else "guitar"}


GENERATORS = {"additive": additive, "subtractive": subtractive, "struck": struck, "sustained": sustained,
              "sines": sines, "offsets": offsets, "quiet": quiet, "plucked": plucked}
SELF_LEVELLED = ("sines", "quiet")


def make(kind, seconds, seed):
    """kind is a family name, or family:variant ("plucked:guitar", "plucked:bass",
    "plucked:offsets", "sines:steady"); returns (samples, info, levelled)."""
    family, _, variant = kind.partition(":")
    rng = np.random.default_rng(seed)
    if family == "sines" and variant == "steady":
        x, parts = steady_sines(STEADY_HZ, STEADY_DBFS, STEADY_SECONDS)
        info = {"instrument": "test", "parts": parts}
    elif family == "plucked" and variant in ("guitar", "bass"):
        x, info = plucked(rng, seconds, bass=variant == "bass")
    elif family == "plucked" and variant == "offsets":
        # The held-out guitar with an offset in each note, as the outside measurement had it.
        x, info = plucked(rng, seconds, bass=False)
        x /= max(1e-12, np.max(np.abs(x)))
        onsets = np.flatnonzero(np.diff((np.abs(x) > 0.05).astype(int)) > 0)
        steps = np.zeros(len(x))
        for i in onsets:
            steps[i:] = rng.uniform(-0.2, 0.2)
        x = x + steps
        info["offsets"] = "per note"
    else:
        x, info = GENERATORS[family](rng, seconds)
    n = samples(seconds)
    x = np.concatenate([x, np.zeros(max(0, n - len(x)))])[:n]
    return x, {"family": family, **info}, family in SELF_LEVELLED
