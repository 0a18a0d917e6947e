#!/usr/bin/python3
"""Checks of the reference-data tools against real renders and simulations.

    /usr/bin/python3 tools/training/selftest.py

Needs ngspice, fluidsynth and the GM sound bank; runs the simulator uncached (about a minute
of CPU).  Prints one line per check and exits non-zero when any fails.
"""

import os
import sys
import tempfile
import traceback

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import families  # noqa: E402
import features  # noqa: E402
import loudness  # noqa: E402
import material  # noqa: E402
import measure  # noqa: E402
import midi  # noqa: E402
import references  # noqa: E402
import spice  # noqa: E402
import synth  # noqa: E402
from common import DRIVE_GRID, SAMPLE_RATE, rms_db  # noqa: E402

CHECKS = []


def check(fn):
    CHECKS.append(fn)
    return fn


def sine(freq, seconds, amplitude):
    return amplitude * np.sin(2 * np.pi * freq * np.arange(int(seconds * SAMPLE_RATE)) / SAMPLE_RATE)


def harmonic_levels(y, freq, count=6):
    """Magnitudes of the first `count` harmonics of freq in y (Hann window)."""
    spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y))))
    bins = np.fft.rfftfreq(len(y), 1.0 / SAMPLE_RATE)
    return np.array([spectrum[np.argmin(np.abs(bins - k * freq))] for k in range(1, count + 1)])


def strongest_frequency(y):
    spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y))))
    spectrum[0] = 0
    return np.fft.rfftfreq(len(y), 1.0 / SAMPLE_RATE)[np.argmax(spectrum)]


@check
def variable_length_quantities():
    cases = [(0, b"\x00"), (0x40, b"\x40"), (0x7F, b"\x7f"), (0x80, b"\x81\x00"), (0x2000, b"\xc0\x00"),
             (0x3FFF, b"\xff\x7f"), (0x4000, b"\x81\x80\x00"), (0x0FFFFFFF, b"\xff\xff\xff\x7f")]
    for value, expected in cases:
        got = midi.variable_length(value)
        assert got == expected, f"{value:#x}: {got.hex()} != {expected.hex()}"


@check
def midi_file_renders_with_expected_length_and_timing():
    song = midi.Song()
    song.program(0, 27)
    song.note(0, 52, 100, 0.5, 0.4)
    song.note(0, 59, 90, 1.2, 0.3)
    data = song.to_bytes()
    assert data[:4] == b"MThd" and data[14:18] == b"MTrk"
    assert int.from_bytes(data[18:22], "big") == len(data) - 22, "track length field"
    with tempfile.TemporaryDirectory() as work:
        x = material.render_midi(song, 2.0, work, "probe")
    assert len(x) == 2 * SAMPLE_RATE, len(x)
    assert rms_db(x) > -50.0, f"render nearly silent: {rms_db(x):.1f} dBFS"
    assert rms_db(x[: int(0.45 * SAMPLE_RATE)]) < -90.0, "sound before the first note"
    first = np.argmax(np.abs(x) > 0.01 * np.max(np.abs(x))) / SAMPLE_RATE
    assert 0.5 <= first < 0.53, f"first note heard at {first:.4f} s, written at 0.5 s"


@check
def material_sets_share_no_phrases():
    seeds = {}
    for set_name, _, parts in material.plan():
        seeds.setdefault(set_name, set()).update(seed for _, _, seed, _ in parts)
    assert not (seeds["train"] & seeds["val"]) and not (seeds["train"] & seeds["test"]) \
        and not (seeds["val"] & seeds["test"]), seeds
    with tempfile.TemporaryDirectory() as work:
        a, _ = material.make_segment("guitar_single", 1.0, 1001, -12.0, work, "a")
        b, _ = material.make_segment("guitar_single", 1.0, 2001, -12.0, work, "b")
    assert np.max(np.abs(a - b)) > 0.01, "different seeds rendered the same phrase"


@check
def drive_raises_gain_and_harmonics_in_every_circuit():
    x = sine(220.0, 0.4, 0.01)
    settle = int(0.15 * SAMPLE_RATE)
    for voice in references.CIRCUIT_VOICES:
        results = {}
        for l in (0.0, 1.0):
            y = spice.simulate(voice, x, l, use_cache=False)[settle:]
            h = harmonic_levels(y, 220.0)
            results[l] = (rms_db(y) - rms_db(x[settle:]), 20 * np.log10(np.sqrt(np.sum(h[1:] ** 2)) / h[0]))
        (g0, d0), (g1, d1) = results[0.0], results[1.0]
        print(f"    {voice}: gain {g0:.1f} -> {g1:.1f} dB, harmonics {d0:.1f} -> {d1:.1f} dB re fundamental")
        assert g1 > g0 + 6.0, f"{voice}: drive adds only {g1 - g0:.1f} dB of gain"
        assert d1 > d0 + 10.0, f"{voice}: drive adds only {d1 - d0:.1f} dB of harmonics"


@check
def infrasonic_swing_leaves_the_references_and_nothing_else_moves():
    t = np.arange(4 * SAMPLE_RATE) / SAMPLE_RATE
    swing, tone = np.sin(2 * np.pi * 3.0 * t), 0.5 * np.sin(2 * np.pi * 100.0 * t + 0.3)
    y = references.remove_infrasonic(swing + tone)
    mid = slice(SAMPLE_RATE, 3 * SAMPLE_RATE)  # away from the ends the two passes pad
    left = y[mid] - tone[mid]
    print(f"    3 Hz + 100 Hz: what differs from the 100 Hz tone alone is {rms_db(left) - rms_db(swing):.1f} dB re the swing")
    assert rms_db(left) < rms_db(swing) - 30.0, "the 3 Hz swing survives"
    assert np.max(np.abs(left)) < 0.02, "the 100 Hz tone changed in level or phase"


@check
def antialias_filter_keeps_the_audio_band_and_stops_what_would_fold():
    t = np.arange(spice.GRID * SAMPLE_RATE // 2) / (spice.GRID * SAMPLE_RATE)
    # (Hz on the fine grid, lowest and highest gain in dB back at 44.1 kHz)
    cases = [(100.0, -0.001, 0.001), (5000.0, -0.001, 0.001), (19900.0, -0.001, 0.001),
             (22100.0, -400.0, -99.0), (30000.0, -400.0, -99.0), (66150.0, -400.0, -99.0)]
    for freq, low, high in cases:
        y = spice.decimate(np.sin(2 * np.pi * freq * t))
        gain = rms_db(y[len(y) // 4:3 * len(y) // 4]) - rms_db(np.sin(2 * np.pi * freq * t))
        assert low <= gain <= high, f"{freq} Hz: {gain:.4f} dB"


@check
def simulated_samples_line_up_with_input_samples():
    # The divider halves its input: its simulated output must be the input, carried onto the
    # fine grid and back by the same filters in numpy, halved, sample for sample.
    n = SAMPLE_RATE + 23
    x = sine(1000.0, n / SAMPLE_RATE, 0.1)
    clicks = (3000, n - 3000)
    for c in clicks:
        x[c] += 0.5
    y = spice.simulate("divider", x, 0.0, use_cache=False)
    assert len(y) == n, f"{len(y)} samples out for {n} in"
    pad = spice.postroll_samples()
    expected = 0.5 * spice.decimate(spice.upsample(np.concatenate([x, np.zeros(pad)])))[:n]
    err = np.abs(y - expected)
    near = np.zeros(n, bool)
    for c in clicks:
        near[c - 100:c + 100] = True
    print(f"    divider: worst difference from the filters alone {np.max(err[~near]):.2e} V, "
          f"{np.max(err[near]):.2e} V at the 0.25 V clicks")
    # The simulator interpolates its output between its own steps, which rounds the sharpest
    # corners a little (the clicks); half a sample of misalignment would leave 3.6e-3 V on
    # the 50 mV, 1 kHz output and 0.1 V at the clicks.
    assert np.max(err[~near]) < 1e-3, f"divider output off by {np.max(err[~near]):.2e} V"
    assert np.max(err[near]) < 1e-2, f"divider output off by {np.max(err[near]):.2e} V at a click"
    fits = {lag: float(np.sum((y[50:-50] - np.roll(0.5 * x, lag)[50:-50]) ** 2)) for lag in range(-3, 4)}
    assert min(fits, key=fits.get) == 0, fits


@check
def band_limited_reference_of_a_clipped_sine_has_nothing_folded():
    # A steady 2489 Hz sine at -6 dBFS through Fuzz at full drive: everything between its
    # harmonics is what the circuit's content above 22 kHz folded back.
    x = sine(2489.0, 1.0, 10 ** (-6 / 20))
    tail = slice(int(0.4 * SAMPLE_RATE), None)
    got = {grid: measure.inharmonic_db(spice.simulate("fuzz", x, 1.0, use_cache=False, grid=grid)[tail], 2489.0)
           for grid in (1, spice.GRID)}
    print(f"    fuzz, l = 1: between the harmonics {got[1]:.1f} dB sampled at 44.1 kHz, "
          f"{got[spice.GRID]:.1f} dB band-limited")
    assert got[spice.GRID] <= -60.0, got
    assert got[1] >= got[spice.GRID] + 20.0, f"the measurement misses the folding: {got}"


@check
def circuit_output_stays_on_the_sample_grid():
    n = 3 * SAMPLE_RATE // 2 + 17  # not a round number of anything
    clicks = (5000, n - 8000)
    x = np.zeros(n)
    for c in clicks:
        x[c] = 0.02
    for voice in references.CIRCUIT_VOICES:
        y = spice.simulate(voice, x, 0.0, use_cache=False)
        assert len(y) == n, f"{voice}: {len(y)} samples out for {n} in"
        lags = [int(np.argmax(np.abs(y[c - 50:c + 200]))) - 50 for c in clicks]
        print(f"    {voice}: click response peaks {lags} samples after the clicks")
        assert lags[0] == lags[1], f"{voice}: response drifts from {lags[0]} to {lags[1]} samples"
        assert 0 <= lags[0] <= 8, f"{voice}: response {lags[0]} samples from the click"


@check
def measurements_read_known_signals():
    t = np.arange(2 * SAMPLE_RATE) / SAMPLE_RATE
    tone = np.sin(2 * np.pi * 440.0 * t) + 0.3 * np.sin(2 * np.pi * 1320.0 * t)
    power = 0.5 * (1 + 0.3 ** 2)

    def stray(freq, db):  # a sine whose power is db below the tone's
        return np.sqrt(2 * power * 10 ** (db / 10)) * np.sin(2 * np.pi * freq * t)

    # (signal, tone frequency, expected dB between its harmonics)
    harmonic = [(tone, 440.0, None), (tone + stray(1000.0, -50.0), 440.0, -50.0),
                (tone + stray(7013.0, -70.0), 440.0, -70.0), (tone + stray(450.0, -40.0), 440.0, -40.0),
                (tone + stray(30000.0 % SAMPLE_RATE, -30.0), 440.0, -30.0)]
    for y, freq, want in harmonic:
        got = measure.inharmonic_db(y, freq)
        assert (got < -120.0) if want is None else abs(got - want) < 0.5, (freq, want, got)
    # (signal, expected DC dB, expected low band dB), both relative to the whole signal
    low = [(tone + np.sqrt(power * 1e-3), -30.0, None), (tone + stray(5.0, -40.0), None, -40.0),
           (tone + stray(15.0, -60.0), None, -60.0), (tone + stray(25.0, -20.0), None, None)]
    for y, want_dc, want_low in low:
        dc, lo = measure.low_band_db(y)
        assert (dc < -100.0) if want_dc is None else abs(dc - want_dc) < 0.5, (want_dc, dc)
        assert (lo < -100.0) if want_low is None else abs(lo - want_low) < 0.5, (want_low, lo)


@check
def families_are_seeded_and_the_held_out_one_stays_out():
    for kind in ("additive", "subtractive", "struck", "sustained", "sines", "offsets", "quiet", "plucked:guitar"):
        a, b, c = (families.make(kind, 1.0, seed)[0] for seed in (7, 7, 8))
        assert np.array_equal(a, b), f"{kind}: one seed, two renders"
        assert np.max(np.abs(a - c)) > 0 or kind == "quiet", f"{kind}: two seeds, one render"
    sets = {}
    for set_name, _, parts in material.plan():
        sets.setdefault(set_name, set()).update(families.family_of(kind) for kind, *_ in parts)
    assert families.HELD_OUT not in sets["train"] | sets["val"], sets
    assert sets["heldout"] == {families.HELD_OUT}, sets
    assert set(families.FAMILIES) - {families.HELD_OUT} <= sets["train"] & sets["val"] & sets["test"], sets


@check
def families_make_what_they_are_named_for():
    def low_share(x):  # DC and below 20 Hz against the whole, dB
        dc, low = measure.low_band_db(x)
        return 10 * np.log10(10 ** (dc / 10) + 10 ** (low / 10))

    def decay(x):  # the last tenth of a note against its first tenth, dB
        k = len(x) // 10
        return rms_db(x[-k:]) - rms_db(x[:k])

    rng = np.random.default_rng(5)
    string = families.karplus_strong(rng, 110.0, 1.0, 4000.0, 0.1)
    cases = [
        ("offsets carry DC and drift", [low_share(families.make("offsets", 3.0, s)[0]) for s in (1, 2, 3)],
         lambda v: v > -25.0),
        ("a plucked string carries none", [low_share(string)], lambda v: v < -60.0),
        ("quiet stays below -45 dBFS", [20 * np.log10(max(1e-12, np.max(np.abs(families.make("quiet", 3.0, s)[0]))))
                                         for s in (1, 2, 3, 4)], lambda v: v <= -45.0),
        ("a plucked string dies away", [decay(string)], lambda v: v < -15.0),
        ("a plucked string's partials are harmonics of its pitch (dB between them)",
         [measure.inharmonic_db(string[:SAMPLE_RATE // 2], 110.0)], lambda v: v < -30.0),
    ]
    for what, values, ok in cases:
        print(f"    {what}: " + ", ".join(f"{v:.1f}" for v in values))
        assert all(ok(v) for v in values), (what, values)


@check
def sub_octave_square_is_half_the_input_frequency():
    for freq in (82.41, 110.0, 196.0, 440.0):
        x = sine(freq, 1.0, 0.2)
        sq = features.extract(x)["sq"][SAMPLE_RATE // 4:]
        got = strongest_frequency(sq)
        assert abs(got - freq / 2) < 2.0, f"{freq} Hz in: square at {got:.1f} Hz"
        flips = np.count_nonzero(np.diff(np.sign(sq)))
        cycles = freq * len(sq) / SAMPLE_RATE
        assert abs(flips - cycles) <= 2, f"{freq} Hz: {flips} flips over {cycles:.1f} cycles"


@check
def one_sided_signal_flips_the_square_at_most_once():
    x = np.abs(sine(110.0, 0.5, 0.2))  # never swings below -0.15 env
    sq = features.extract(x)["sq"]
    assert np.count_nonzero(np.diff(np.sign(sq[sq != 0]))) <= 1


@check
def bassy_is_led_by_the_sub_octave_and_saw_is_brighter_than_its_input():
    for freq in (110.0, 196.0):
        x = sine(freq, 1.0, 0.1)
        tail = slice(SAMPLE_RATE // 2, None)
        b = harmonic_levels(synth.render("bassy", x, use_cache=False)[tail], freq / 2, 4)
        assert b[0] >= np.max(b[1:]), f"bassy at {freq} Hz: sub {b[0]:.3g} below {np.max(b[1:]):.3g}"
        s = harmonic_levels(synth.render("saw", x, use_cache=False)[tail], freq, 8)
        # even and odd harmonics both, and a top of at least a fifth of the fundamental's energy
        assert s[1] / s[0] > 0.05 and s[2] / s[0] > 0.05, f"saw at {freq} Hz: harmonics {s / s[0]}"
        assert np.sum(s[1:] ** 2) > 0.2 * s[0] ** 2, f"saw at {freq} Hz: harmonics {s / s[0]}"


@check
def calibration_drive_reaches_each_setting_without_extra_gain():
    # Mouse's l = 1 lands 7e-15 dB into the extra gain when computed naively, which switches on
    # a post-saturation its target level was never meant to pass through.
    for voice in references.CIRCUIT_VOICES:
        for l in (0.2, 0.6, 1.0):
            value = references.drive_value_for(voice, l)
            got, extra = references.controls(voice, value)
            assert extra == 0.0 and abs(got - l) < 1e-9, (voice, l, value, got, extra)
            past, past_extra = references.controls(voice, value + 0.01)
            assert past > got or past_extra > 0.0, (voice, l)  # the smallest such value


@check
def calibration_levels_the_default_drive_and_keeps_the_range():
    # Plucked bass notes from soft to loud, staged for every setting as Bassy's pairs are.
    t = np.arange(SAMPLE_RATE // 2) / SAMPLE_RATE
    note = np.sin(2 * np.pi * 110.0 * t) * np.exp(-4.0 * t)
    dry = np.concatenate([a * note for a in (0.02, 0.05, 0.1, 0.2, 0.4, 0.7)])
    pairs = []
    for set_name in ("val", "test"):
        for l in DRIVE_GRID:
            x = references.model_input("bassy", dry, l)
            pairs.append({"set": set_name, "clip": "bass", "l": l, "dry": dry, "input": x,
                          "raw": synth.render("bassy", x, use_cache=False)})
    cal = loudness.calibrate("bassy", pairs)
    gains = set(cal["target_gain_db"].values())
    assert len(gains) == 1, gains
    rows = cal["plugin_loudness_db"]  # test is the same material here, so it obeys the rule too
    worst = max(abs(r["db"]) for r in rows)
    default = next(r["db"] for r in rows if r["drive"] == 0.0)
    assert worst <= loudness.RANGE_MARGIN_DB + 0.03, rows
    # As loud as dry at the default Drive, unless the margin holds it back.
    assert abs(default) < 0.05 or worst > loudness.RANGE_MARGIN_DB - 0.1, rows


@check
def remapped_drive_set_is_the_old_set_at_the_old_settings():
    import torch
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "voices"))
    import remap_drive
    gen = torch.Generator().manual_seed(3)
    old = {"W_d": torch.randn(96, generator=gen), "b": torch.randn(96, generator=gen)}
    new = {k: v.clone() for k, v in old.items()}
    remap_drive.remap(new, 0.3)
    for l in (0.0, 0.35, 1.0):
        was = (0.3 + 0.7 * l) * old["W_d"] + old["b"]
        now = l * new["W_d"] + new["b"]
        assert torch.max(torch.abs(was - now)) < 1e-5, l


@check
def silence_in_gives_silence_out():
    x = np.zeros(SAMPLE_RATE // 2)
    for voice in ("saw", "bassy"):
        assert np.max(np.abs(synth.render(voice, x, use_cache=False))) == 0.0, voice
    y = spice.simulate("fuzz", x, 1.0, use_cache=False)
    assert np.max(np.abs(y)) < 1e-6, f"fuzz idles at {np.max(np.abs(y)):.2e} V"


def main():
    passed = failed = 0
    for fn in CHECKS:
        try:
            fn()
            passed += 1
            print(f"ok   {fn.__name__}", flush=True)
        except Exception:  # noqa: BLE001 - every failure is reported, then counted
            failed += 1
            print(f"FAIL {fn.__name__}\n{traceback.format_exc()}", flush=True)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
