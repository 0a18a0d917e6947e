#!/usr/bin/python3
"""Writes the deterministic test weight set: one drive-conditioned LSTM, one feature LSTM
and one NeuralEq set, seeded, into tests/data/voices/. Test data only: never a voice.

The scales are chosen so the models do something non-trivial on a guitar-like input:
gates mostly between 0.05 and 0.95, output near 0 dBFS, band gains within a few dB and
some harmonic injection. The output layer is calibrated on a probe signal so the peak
output is about -1 dBFS and its DC offset is removed.

    /usr/bin/python3 tools/voices/make_test_weights.py [--out DIR] [--seed N]
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import voicemodel as vm  # noqa: E402

F32 = np.float32
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "voices")


def probe_signal(rate=44100.0, seconds=2.0):
    """Four decaying plucked notes with harmonics, peak about 0.5."""
    t = np.arange(int(rate * seconds)) / rate
    x = np.zeros_like(t)
    for start, f0 in [(0.05, 82.41), (0.55, 110.0), (1.05, 146.83), (1.55, 196.0)]:
        u = t - start
        on = u >= 0
        note = sum(np.sin(2 * np.pi * f0 * k * u) / k for k in range(1, 6))
        x += np.where(on, 0.3 * note * np.exp(-u * 8.0), 0.0)
    return x.astype(F32)


def random_lstm(rng, features):
    h, g = vm.HIDDEN, vm.GATES
    w = {
        "W_x": rng.uniform(-2.5, 2.5, g),
        "b": rng.normal(0.0, 0.3, g),
        "U": rng.normal(0.0, 0.9 / np.sqrt(h), (h, g)),
        "w_o": rng.normal(0.0, 1.0 / np.sqrt(h), h),
        "b_o": np.zeros(1),
    }
    w["b"][h:2 * h] += 1.0  # forget gates start mostly open, as trained LSTMs tend to
    if features:
        w["W_lvl"] = rng.normal(0.0, 0.4, g)
        w["W_on"] = rng.normal(0.0, 0.5, g)
        w["W_sq"] = rng.normal(0.0, 0.6, g)
    else:
        w["W_d"] = rng.normal(0.0, 1.0, g)
    return {k: np.asarray(v, F32) for k, v in w.items()}


def random_eq(rng):
    n, rows = vm.EQ_HIDDEN, vm.EQ_ROWS
    bands = vm.EQ_BANDS
    w = {
        "W_ih": rng.normal(0.0, 0.4, (rows, vm.EQ_INPUTS)),
        "W_hh": rng.normal(0.0, 0.5 / np.sqrt(n), (rows, n)),
        "b_ih": rng.normal(0.0, 0.1, rows),
        "b_hh": rng.normal(0.0, 0.1, rows),
        "W_out": rng.normal(0.0, 0.4 / np.sqrt(n), (vm.EQ_OUTPUTS, n)),
        # Band gains around 0 dB (+-3 dB), injections around 0.1.
        "b_out": np.concatenate([rng.normal(0.0, 0.35, bands), rng.normal(-2.3, 0.3, bands)]),
    }
    return {k: np.asarray(v, F32) for k, v in w.items()}


def calibrate(lstm, eq, x, conditioning):
    """Scales w_o for a -1 dBFS peak and sets b_o to remove the DC offset."""
    case = {"input": x, "host_rate": 44100.0, "blocks": [(len(x), 44100.0)], "conditioning": conditioning}
    for _ in range(3):
        y = vm.render(lstm, eq, [case])[0]["output"].astype(np.float64)
        lstm["b_o"] = (lstm["b_o"] - np.mean(y)).astype(F32)
        y = y - np.mean(y)
        lstm["w_o"] = (lstm["w_o"] * (0.89 / np.max(np.abs(y)))).astype(F32)
    return vm.render(lstm, eq, [case])[0]


def describe(name, lstm, result, conditioning):
    y = result["output"]
    x = result["x"]
    print(f"{name}: peak {20 * np.log10(np.max(np.abs(y))):.2f} dBFS, "
          f"RMS {20 * np.log10(np.sqrt(np.mean(y.astype(np.float64) ** 2))):.2f} dBFS")
    # Gate activity over the run: fraction of sigmoid gates saturated beyond 0.02 / 0.98.
    rows = vm.lstm_input_weights(lstm)
    if result["features"] is None:
        inputs = x[:, None]
        bias = vm.conditioned_bias(lstm, conditioning)
    else:
        f = result["features"]
        inputs = np.stack([x, f["level"], f["onset"], f["square"]], axis=1)
        bias = lstm["b"]
    h = np.zeros(vm.HIDDEN, F32)
    c = np.zeros(vm.HIDDEN, F32)
    saturated = 0
    total = 0
    gate_sum = np.zeros(3 * vm.HIDDEN)
    gate_square_sum = np.zeros(3 * vm.HIDDEN)
    for t in range(0, len(x)):
        a = rows[0] * inputs[t, 0] + bias
        for i in range(1, len(rows)):
            a = a + rows[i] * inputs[t, i]
        z = a + h @ lstm["U"]
        g = vm.rtanh(z * vm._GATE_SCALE)
        sig = np.concatenate([g[:2 * vm.HIDDEN], g[3 * vm.HIDDEN:]]) * F32(0.5) + F32(0.5)
        saturated += np.count_nonzero((sig < 0.02) | (sig > 0.98))
        total += sig.size
        gate_sum += sig
        gate_square_sum += sig.astype(np.float64) ** 2
        c = sig[vm.HIDDEN:2 * vm.HIDDEN] * c + sig[:vm.HIDDEN] * g[2 * vm.HIDDEN:3 * vm.HIDDEN]
        h = sig[2 * vm.HIDDEN:] * vm.rtanh(c)
    spread = np.sqrt(np.maximum(0.0, gate_square_sum / len(x) - (gate_sum / len(x)) ** 2))
    print(f"{name}: {100.0 * saturated / total:.1f} % of gate values saturated, "
          f"gates move by {np.mean(spread):.3f} (mean standard deviation), "
          f"range {np.min(gate_sum / len(x)):.2f}..{np.max(gate_sum / len(x)):.2f} on average")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=DEFAULT_OUT)
    parser.add_argument("--seed", type=int, default=20240613)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rng = np.random.default_rng(args.seed)
    drive = random_lstm(rng, features=False)
    feature = random_lstm(rng, features=True)
    eq = random_eq(rng)
    x = probe_signal()

    conditioning = 0.6
    describe("drive LSTM", drive, calibrate(drive, None, x, conditioning), conditioning)
    describe("feature LSTM + NeuralEq", feature, calibrate(feature, eq, x, 0.0), 0.0)

    vm.write_weights(os.path.join(args.out, "test_drive_lstm.tvw"), vm.KIND_DRIVE_LSTM, drive)
    vm.write_weights(os.path.join(args.out, "test_feature_lstm.tvw"), vm.KIND_FEATURE_LSTM, feature)
    vm.write_weights(os.path.join(args.out, "test_neural_eq.tvw"), vm.KIND_NEURAL_EQ, eq)
    print(f"wrote {os.path.normpath(args.out)}")


if __name__ == "__main__":
    main()
