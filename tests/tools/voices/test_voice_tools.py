#!/usr/bin/python3
"""The voice tools' judgements: how training validates, what evaluation calls drift and DC,
and how the family loudness check centres a voice."""

import os
import sys
import unittest

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "voices"))
sys.path.insert(1, os.path.join(ROOT, "tools", "training"))
import loudness_families  # noqa: E402
import validation  # noqa: E402
from report import load_evaluate  # noqa: E402


def tone(n, hz=220.0, amplitude=0.3, rate=44100):
    return amplitude * np.sin(2 * np.pi * hz * np.arange(n) / rate)


class ValidationTest(unittest.TestCase):
    def test_every_clip_of_a_setting_counts_and_silence_is_left_out(self):
        n = 4096
        t = tone(n)
        rows, targets, settings, clips = [], [], [], []

        def add(clip, l, target, error_esr):
            # An error orthogonal enough to the target that its ESR is what is asked for.
            e = np.sqrt(error_esr) * np.sqrt(np.mean(target ** 2)) * np.sign(np.sin(2 * np.pi * 3001 * np.arange(n) / 44100))
            rows.append(target + e)
            targets.append(target)
            settings.append(l)
            clips.append(clip)

        add(0, 0.0, t, 0.01)
        add(1, 0.0, t, 0.04)
        add(2, 1.0, t, 0.09)
        add(2, 1.0, t, 0.09)                      # a second chunk of the same clip
        quiet = 1e-6 * t
        rows.append(quiet + 1e-4)                  # any output over silence: a huge ratio
        targets.append(quiet)
        settings.append(0.0)
        clips.append(3)
        mean, per = validation.clip_mean_esr(np.array(rows), np.array(targets), settings, clips)
        self.assertAlmostEqual(per[0.0], 0.025, places=3)
        self.assertAlmostEqual(per[1.0], 0.09, places=3)
        self.assertAlmostEqual(mean, (0.025 + 0.09) / 2, places=3)

    def test_geometric_selection_will_not_trade_every_family_for_one(self):
        n = 4096
        t = tone(n)
        noise = np.sign(np.sin(2 * np.pi * 3001 * np.arange(n) / 44100)) * np.sqrt(np.mean(t ** 2))

        def judge(errors, geometric):
            rows = np.array([t + np.sqrt(e) * noise for e in errors])
            return validation.clip_mean_esr(rows, np.array([t] * len(errors)), [0.0] * len(errors),
                                            list(range(len(errors))), geometric)[0]
        kept = [0.02] * 6 + [3.0]          # one family far off, the rest good
        traded = [0.1] * 6 + [0.4]         # that family mended, every other one five times worse
        self.assertLess(judge(traded, False), judge(kept, False))
        self.assertLess(judge(kept, True), judge(traded, True))
        self.assertAlmostEqual(judge([0.01, 0.04], True), 0.02, places=4)

    def test_only_silence_gives_no_figure(self):
        t = np.zeros((2, 1000))
        mean, per = validation.clip_mean_esr(t + 0.1, t, [0.0, 0.2], [0, 1])
        self.assertEqual(per, {})
        self.assertTrue(np.isnan(mean))


class BalancedLossTest(unittest.TestCase):
    def test_no_window_leads_and_silence_is_bounded(self):
        n = 2048
        energy = np.full(8, 0.1 * n)
        fitted = 0.01 * energy
        base = validation.balanced_window_loss(fitted, energy, n)
        self.assertAlmostEqual(base, np.log(0.01 + 1e-3), delta=1e-4)
        # One window a hundred times off: the batch ESR takes on most of its error, the balanced
        # loss only its own eighth of log(100).
        off = fitted.copy()
        off[0] *= 100
        self.assertGreater(off.sum() / energy.sum(), 10 * fitted.sum() / energy.sum())
        self.assertAlmostEqual(validation.balanced_window_loss(off, energy, n) - base,
                               np.log((1.0 + 1e-3) / (0.01 + 1e-3)) / 8, delta=1e-4)
        # Each window's weight in the gradient, d loss / d error: the worst window's is the least.
        h = 1e-6 * n
        weights = [(validation.balanced_window_loss(off + h * (np.arange(8) == k), energy, n)
                    - validation.balanced_window_loss(off, energy, n)) / h for k in range(8)]
        self.assertEqual(int(np.argmin(weights)), 0)
        self.assertLess(weights[0], weights[1] / 50)
        # A silent target: a tiny output is a bounded ratio, not a division by zero.
        silent = validation.balanced_window_loss(np.array([1e-8 * n]), np.array([0.0]), n)
        self.assertTrue(np.isfinite(silent))
        self.assertAlmostEqual(silent, np.log(1e-8 / validation.WINDOW_FLOOR_POWER + 1e-3), places=6)


class EvaluationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ev = load_evaluate()

    def row(self, y, t, family="additive", l=0.0, clip="c"):
        level = 10 * np.log10(max(float(np.mean(t ** 2)), 1e-30))
        dc, low = self.ev.low_band(y, t)
        added_dc, drift = self.ev.low_band(y - t, t)
        return {"clip": clip, "family": family, "l": l, "esr": float(np.sum((y - t) ** 2) / np.sum(t ** 2)),
                "dc_db": dc, "low_db": low, "ref_dc_db": dc, "ref_low_db": low, "drift_db": drift,
                "added_dc_db": added_dc, "level_dbfs": level, "x": t, "t": t, "y": y}

    def test_drift_and_dc_are_what_the_model_adds(self):
        n = 2 * 44100
        t = tone(n)
        cases = [  # (what the model adds, expected drift dB, expected added DC dB; None: far below -90)
            (np.zeros(n), None, None),
            (0.01 * 0.3 * np.sin(2 * np.pi * 7.0 * np.arange(n) / 44100), -40.0, None),
            (np.full(n, 0.001 * 0.3), None, -20 * np.log10(1 / (0.001 * np.sqrt(2)))),
            (0.01 * 0.3 * np.sin(2 * np.pi * 60.0 * np.arange(n) / 44100), None, None),  # audible: not drift
        ]
        for added, drift, dc in cases:
            r = self.row(t + added, t)
            if drift is None:
                self.assertLess(r["drift_db"], -90.0)
            else:
                self.assertAlmostEqual(r["drift_db"], drift, delta=1.0)
            if dc is None:
                self.assertLess(r["added_dc_db"], -90.0)
            else:
                self.assertAlmostEqual(r["added_dc_db"], dc, delta=0.5)

    def test_a_setting_near_silence_has_no_esr_and_no_say_in_the_low_band_verdict(self):
        n = 44100
        loud, faint = tone(n), 1e-5 * tone(n)
        rows = [self.row(loud * 1.01, loud, "quiet", 1.0, "q"), self.row(faint + 1e-4, faint, "quiet", 0.0, "q")]
        s = self.ev.family_summary(rows)["quiet"]
        self.assertTrue(np.isnan(s["esr"][0.0]))
        self.assertAlmostEqual(s["esr"][1.0], 1e-4, places=6)
        self.assertAlmostEqual(s["mean"], 1e-4, places=6)
        # The faint clip's offset (far above its reference) is judged by its level, not here.
        self.assertLess(s["added_dc_db"], -90.0)


class FamilyLoudnessTest(unittest.TestCase):
    def test_centring_offset_brings_the_worst_family_nearest_to_dry(self):
        table = {f: {"fuzz": {-10: 0.0, 0: level, 50: level + 3.0}} for f, level in
                 zip(loudness_families.FAMILY_RECIPES, (2.6, 1.0, -0.4, 3.0, 0.2))}
        s = loudness_families.summary(table, ["fuzz"])["fuzz"]
        self.assertAlmostEqual(s["centring_offset_db"], -(3.0 - 0.4) / 2)
        self.assertAlmostEqual(s["worst_default_db"], 3.0)
        self.assertEqual(s["range_db"], [-0.4, 6.0])

    def test_joint_offsets_also_bring_the_voices_together(self):
        families = list(loudness_families.FAMILY_RECIPES)
        # fuzz is 4 dB up on every family, saw spans 5 dB across them.
        levels = {"fuzz": [4.0] * 5, "saw": [-1.0, 4.0, 1.5, 1.5, 1.5]}
        table = {f: {v: {0: levels[v][i]} for v in levels} for i, f in enumerate(families)}
        offsets, worst = loudness_families.joint_offsets(table, list(levels))
        moved = {v: [x + offsets[v] for x in levels[v]] for v in levels}
        self.assertAlmostEqual(worst, 2.5, delta=0.05)           # saw's own span, halved, is the floor
        self.assertLessEqual(max(abs(x) for row in moved.values() for x in row), worst + 1e-6)
        for i in range(5):
            self.assertLessEqual(abs(moved["fuzz"][i] - moved["saw"][i]), worst + 1e-6)

    def test_levelling_meets_each_goal_where_constant_gains_can(self):
        families = list(loudness_families.FAMILY_RECIPES)
        # fuzz and bassy are off by whole amounts; saw's level depends on the family (6 dB span).
        levels = {"fuzz": [4.0, 5.0, 3.5, 4.5, 4.0], "bassy": [-3.0, -2.0, -3.5, -2.5, -3.0],
                  "saw": [3.0, 2.0, -3.0, -2.0, 1.0]}
        table = {f: {v: {0: levels[v][i]} for v in levels} for i, f in enumerate(families)}
        voices = list(levels)
        self.assertGreater(loudness_families.goal_score(table, voices), 1.0)
        offsets = loudness_families.levelling_offsets(table, voices)
        self.assertLessEqual(loudness_families.goal_score(table, voices, offsets=offsets), 1.0)
        self.assertEqual(loudness_families.goal_failures(
            {f: {v: {0: table[f][v][0] + offsets[v]} for v in voices} for f in families}, voices), [])
        # A span no constant gain can bring within its bound is reported, not hidden.
        levels["saw"] = [5.0, 2.0, -3.0, -2.0, 1.0]
        table = {f: {v: {0: levels[v][i]} for v in levels} for i, f in enumerate(families)}
        offsets = loudness_families.levelling_offsets(table, voices)
        moved = {f: {v: {0: table[f][v][0] + offsets[v]} for v in voices} for f in families}
        self.assertTrue(any("saw" in line for line in loudness_families.goal_failures(moved, voices)))


class ModelRateTest(unittest.TestCase):
    """The switch that builds pairs and judges a model at 88.2 kHz, an experiment: the
    44.1 kHz path it leaves alone, and the resamplers and filters it adds."""

    def test_results_cached_at_44k_keep_their_keys(self):
        import spice
        x = tone(3000)
        key = spice.cache_key("fuzz", 0.6, x)
        self.assertEqual(key, spice.cache_key("fuzz", 0.6, x, rate=44100))
        self.assertNotEqual(key, spice.cache_key("fuzz", 0.6, x, rate=88200))

    def test_simulator_filter_scales_its_band_with_the_rate(self):
        import spice
        from scipy import signal
        # (outer rate, grid, frequency, lowest and highest gain in dB)
        cases = [(44100, 4, 19000.0, -0.01, 0.01), (44100, 4, 22050.0, -300.0, -99.0),
                 (88200, 2, 38000.0, -0.01, 0.01), (88200, 2, 44100.0, -300.0, -99.0),
                 (88200, 2, 30000.0, -0.01, 0.01)]
        for rate, grid, hz, low, high in cases:
            _, h = signal.freqz(spice.antialias_filter(grid, rate), worN=[hz], fs=grid * rate)
            db = 20 * np.log10(abs(h[0]))
            self.assertTrue(low <= db <= high, f"{rate} Hz, {hz:g} Hz: {db:.2f} dB")

    def test_half_band_resamplers_keep_the_band_and_drop_what_would_fold(self):
        import references
        n, settled = 44100, slice(4000, -4000)
        up = references.at_model_rate(tone(n, 1000.0), 88200)
        self.assertEqual(len(up), 2 * n)
        back = references.from_model_rate(up, 88200)
        self.assertEqual(len(back), n)
        self.assertAlmostEqual(np.std(back[settled]) / np.std(tone(n, 1000.0)[settled]), 1.0, delta=0.01)
        # 30 kHz at 88.2 kHz would land on 14.1 kHz at 44.1 kHz.
        high = references.from_model_rate(tone(2 * n, 30000.0, rate=88200), 88200)
        self.assertLess(20 * np.log10(np.std(high[settled]) / 0.3 * np.sqrt(2)), -70.0)
        self.assertIs(references.at_model_rate(up, 44100), up)
        with self.assertRaises(ValueError):
            references.at_model_rate(up, 96000)

    def test_a_subset_keeps_the_named_sets_settings_and_every_nth_of_their_training_pairs(self):
        import build_voice
        clips = [{"name": f"c{k}"} for k in range(6)]
        plan = ([("val", clips[0], l, None) for l in (0.0, 1.0)] + [("val", clips[0], 1.0, 50.0)]
                + [("train", c, 1.0, None) for c in clips] + [("train", clips[0], 1.0, 36.0)]
                + [("test", clips[1], 1.0, None)])
        saved = dict(build_voice.SUBSET)
        try:
            build_voice.SUBSET.update(sets={"val", "train"}, settings={1.0, 36.0, 50.0}, train_every=2)
            kept = build_voice.subset("fuzz", plan)
        finally:
            build_voice.SUBSET.update(saved)
        self.assertEqual([(s, c["name"], l, f) for s, c, l, f in kept],
                         [("val", "c0", 1.0, None), ("val", "c0", 1.0, 50.0), ("train", "c0", 1.0, None),
                          ("train", "c2", 1.0, None), ("train", "c4", 1.0, None), ("train", "c0", 1.0, 36.0)])
        self.assertEqual(build_voice.subset("fuzz", plan), plan)


class OutputBlockTest(unittest.TestCase):
    """The output high-pass of the circuit voices: the plug-in's filter (its floats are
    checked against the C++ in the model parity test), the loop it falls back to without
    scipy, and the trainer's differentiable copy with its state carried between segments."""

    def test_the_trainer_and_the_fallback_run_the_plug_ins_filter(self):
        import voicemodel as vm
        rng = np.random.default_rng(3)
        y = (rng.normal(0.0, 0.3, (3, 20000)) + np.array([[0.2], [-0.5], [0.0]])).astype(np.float32)
        state = [0.1, -0.2, 0.0]
        expected = np.stack([vm.output_block(row, 44100.0, z) for row, z in zip(y, state)])
        # The DC of each row has gone by the end; the first sample is the state plus b0 y[0].
        b, _ = vm.output_block_coefficients(44100.0)
        self.assertTrue(np.all(np.abs(expected[:, -2000:].mean(axis=1)) < 0.02))
        np.testing.assert_allclose(expected[:, 0], np.float32(np.array(state) + b[0] * y[:, 0]), rtol=1e-6)
        import scipy.signal
        saved = scipy.signal.lfilter
        try:
            del scipy.signal.lfilter
            fallback = np.stack([vm.output_block(row, 44100.0, z) for row, z in zip(y, state)])
        finally:
            scipy.signal.lfilter = saved
        np.testing.assert_array_equal(fallback, expected)
        try:
            import torch
        except ImportError:
            self.skipTest("torch (python3-torch) is needed for the trainer's copy")
        import train
        t = torch.tensor(y)
        first, carried = train.output_block(t[:, :3000], torch.tensor(state, dtype=torch.float64))
        second, _ = train.output_block(t[:, 3000:], carried)  # across a 2048-sample stretch too
        np.testing.assert_allclose(torch.cat([first, second], 1).numpy(), expected, atol=2e-7)
        # Settled on a value, the filter puts out nothing for it.
        level = torch.full((1, 100), 0.4)
        out, _ = train.output_block(level, train.settled_output_state(level[:, 0].double()))
        self.assertLess(float(out.abs().max()), 1e-7)


if __name__ == "__main__":
    unittest.main()
