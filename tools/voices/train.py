#!/usr/bin/python3
"""Trains one neural voice on the reference pairs of tools/training.

    /usr/bin/python3 tools/voices/train.py VOICE [--minutes N] [--resume] [--stage lstm|eq]

The model is the one `voicemodel.py` runs, written again in torch: the same rational tanh
with its clamp, the sigmoid built on it, the gate order i, f, g, o and U indexed
[hidden unit][gate row]. Fuzz, Mouse and Wooly condition the bias on the
drive (l * W_d + b); Saw and Bassy feed the LSTM the features `voicemodel.compute_features`
gives and follow it with a NeuralEq: their LSTM first learns the reference's core (the part
before its band stage), then the NeuralEq learns the whole reference (stage "eq") with the
LSTM frozen.

The LSTM trains as torch's fused layer (`FastLstm`: the same function, with exact tanh and
sigmoid where inference uses their rational approximation); checkpoints hold it in the
inference layout. Truncated backpropagation: a batch of random windows, each first run for
--warmup samples without gradient, then as --segments consecutive segments of SEGMENT samples
with an optimiser step after each and the state carried from one to the next (so the model
learns from the slow states a circuit's couplings build up over a note, not only from a
state that is a few milliseconds old). Validation judges the drive voices' output after the
plug-in's output high-pass, from rest as after a reset; with --through-output-block the loss
does too (`output_block`, its state carried between segments). The loss is the error-to-signal ratio over the batch plus, weighted again, the error's
mean per segment, or with --balance window the mean of each window's log ESR (validation reports the plain ESR). The learning
rate decays exponentially over the time budget. With --average the kept and validated set
is a moving average of the weights over the last few hundred steps. The best set by validation ESR and the
latest state (for --resume) go to checkpoints/VOICE.pt every few minutes.
"""

import argparse
import json
import math
import os
import sys
import time

# The recurrent step multiplies small matrices, which the reference BLAS does about fifteen
# times slower than OpenBLAS; large temporaries cost more in page faults than in arithmetic
# unless freed memory is kept. Both must be set before the libraries load, hence the re-exec.
BLAS_DIRS = [os.environ.get("TORVANE_BLAS_DIR", ""), "/usr/lib/x86_64-linux-gnu/openblas-pthread"]
if __name__ == "__main__" and not os.environ.get("TORVANE_TRAIN_ENV"):
    env = dict(os.environ, TORVANE_TRAIN_ENV="1", OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1",
               MALLOC_MMAP_THRESHOLD_="33554432", MALLOC_TRIM_THRESHOLD_="4000000000",
               MALLOC_TOP_PAD_="268435456")
    blas = next((d for d in BLAS_DIRS if d and os.path.exists(os.path.join(d, "libblas.so.3"))), None)
    if blas:
        env["LD_LIBRARY_PATH"] = blas + os.pathsep + env.get("LD_LIBRARY_PATH", "")
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "training"))
import validation  # noqa: E402
import voicemodel as vm  # noqa: E402
from common import DATA_DIR as TRAINING_DATA, MODEL_RATE  # noqa: E402

DATA_DIR = os.path.join(TRAINING_DATA, "pairs")
CACHE_DIR = os.path.join(TRAINING_DATA, "features")
CHECKPOINT_DIR = os.path.join(HERE, "checkpoints")

DRIVE_VOICES = ("fuzz", "mouse", "wooly")
FEATURE_VOICES = ("saw", "bassy")
SEGMENT = 2048
VAL_WARMUP = 4000  # zeros before each whole validation clip
VAL_GROUP = 8  # validation chunks run at once
CHECKPOINT_SECONDS = 180
VALIDATION = "whole clips, mean over clips, output high-pass from rest"  # the --select method is added to it
# What trained each stage: an optimiser's state only carries over to the same parameters.
TRAINER = {"lstm": "fused x{scale:g}", "eq": "eq"}

H = vm.HIDDEN
G = vm.GATES

# ---------------------------------------------------------------------------------------------
# The maths, in torch

# Constants as 0-d float32 tensors: torch is faster with them than with Python floats.
_NUM = [torch.tensor(float(c)) for c in vm.TANH_NUMERATOR]
_DEN = [torch.tensor(float(c)) for c in vm.TANH_DENOMINATOR]
_CLAMP = float(vm.TANH_CLAMP)
_HALF = torch.tensor(0.5)


def rtanh(x):
    x = torch.clamp(x, -_CLAMP, _CLAMP)
    x2 = x * x
    p = torch.addcmul(_NUM[1], x2, _NUM[0])
    for c in _NUM[2:]:
        p = torch.addcmul(c, p, x2)
    q = torch.addcmul(_DEN[1], x2, _DEN[0])
    for c in _DEN[2:]:
        q = torch.addcmul(c, q, x2)
    return p * x / q


def sigmoid(x):
    return _HALF * rtanh(_HALF * x) + _HALF


class VoiceLstm(torch.nn.Module):
    """The weights in the inference layout: what checkpoints and export hold. `FastLstm`
    runs and trains them."""

    def __init__(self, kind, seed=0):
        super().__init__()
        gen = torch.Generator().manual_seed(seed)
        scale = 1.0 / math.sqrt(H)

        def uniform(*shape):
            return torch.nn.Parameter((torch.rand(*shape, generator=gen) * 2 - 1) * scale)

        self.kind = kind
        names = ["W_x", "W_d"] if kind == vm.KIND_DRIVE_LSTM else ["W_x", "W_lvl", "W_on", "W_sq"]
        self.input_names = names
        for n in names:
            setattr(self, n, uniform(G))
        b = torch.zeros(G)
        b[H:2 * H] = 1.0  # forget gates start open so that gradients reach back
        self.b = torch.nn.Parameter(b)
        self.U = uniform(H, G)
        self.w_o = uniform(H)
        self.b_o = torch.nn.Parameter(torch.zeros(1))

    def arrays(self):
        names = [n for n, _ in vm.LAYOUTS[self.kind][1]]
        return {n: getattr(self, n).detach().numpy().astype(np.float32).copy() for n in names}


class FastLstm(torch.nn.Module):
    """The same LSTM on torch's fused recurrent layer, which trains faster than a step-by-step scan.

    Its tanh and sigmoid are the exact functions the rational tanh approximates to float
    precision (the sigmoid rows are 0.5 tanh(z / 2) + 0.5 in both), the gate order is the
    same and the drive enters as a second input, constant per sequence, which is the drive
    term of the bias. So a set trained here runs unchanged through the inference maths;
    `copy_to` writes it back into a VoiceLstm for validation, checkpoints and export.

    The audio input is multiplied by `input_scale` and its weights divided by it: the same
    function, but the large input weights a high-gain circuit needs (quiet notes must already
    swing the gates) are reached in a few hundred optimiser steps instead of thousands."""

    def __init__(self, voice_lstm, input_scale=1.0):
        super().__init__()
        self.kind = voice_lstm.kind
        self.input_scale = float(input_scale)
        self.names = voice_lstm.input_names
        self.lstm = torch.nn.LSTM(len(self.names), H, batch_first=True)
        self.out = torch.nn.Linear(H, 1)
        with torch.no_grad():
            self.lstm.weight_ih_l0.copy_(torch.stack([getattr(voice_lstm, n) for n in self.names], 1))
            self.lstm.weight_ih_l0[:, 0] /= self.input_scale
            self.lstm.weight_hh_l0.copy_(voice_lstm.U.t())
            self.lstm.bias_ih_l0.copy_(voice_lstm.b)
            self.lstm.bias_hh_l0.zero_()
            self.out.weight.copy_(voice_lstm.w_o[None, :])
            self.out.bias.copy_(voice_lstm.b_o)

    def copy_to(self, voice_lstm):
        with torch.no_grad():
            for k, n in enumerate(self.names):
                getattr(voice_lstm, n).copy_(self.lstm.weight_ih_l0[:, k] * (self.input_scale if k == 0 else 1.0))
            voice_lstm.U.copy_(self.lstm.weight_hh_l0.t())
            voice_lstm.b.copy_(self.lstm.bias_ih_l0 + self.lstm.bias_hh_l0)
            voice_lstm.w_o.copy_(self.out.weight[0])
            voice_lstm.b_o.copy_(self.out.bias)
        return voice_lstm

    def _lstm_inputs(self, inputs, cond):
        inputs = torch.cat([inputs[:, :, :1] * self.input_scale, inputs[:, :, 1:]], 2)
        if self.kind == vm.KIND_DRIVE_LSTM:
            inputs = torch.cat([inputs[:, :, :1], cond[:, None, None].expand(-1, inputs.shape[1], 1)], 2)
        return inputs

    def forward(self, inputs, cond, warmup):
        inputs = self._lstm_inputs(inputs, cond)
        state = None
        if warmup > 0:
            with torch.no_grad():
                _, state = self.lstm(inputs[:, :warmup])
        hs, _ = self.lstm(inputs[:, warmup:], state)
        return self.out(hs)[..., 0]

    def run(self, inputs, cond, state=None):
        """Output and final (h, c) from a given state: consecutive segments carry it on."""
        hs, state = self.lstm(self._lstm_inputs(inputs, cond), state)
        return self.out(hs)[..., 0], state


# ---------------------------------------------------------------------------------------------
# NeuralEq, differentiable

EQ_B0 = torch.tensor(np.tile(vm.EQ_BAND_COEFFICIENTS[:, 0], 3), dtype=torch.float64)
EQ_A1 = torch.tensor(np.tile(vm.EQ_BAND_COEFFICIENTS[:, 1], 3), dtype=torch.float64)
EQ_A2 = torch.tensor(np.tile(vm.EQ_BAND_COEFFICIENTS[:, 2], 3), dtype=torch.float64)


def band_filters(x, y, square):
    """The three banks of the NeuralEq (input, model output, excitation), float32 (B, T, 27).

    The filters are linear and the GRU never feeds them, so their outputs are computed once
    without gradient; only the model output's bank depends on trained weights, and its
    gradient is the same filter again (see EqFunction)."""
    driven = vm.rtanh(vm.EQ_EXCITATION_DRIVE * x)
    B, T = x.shape
    feed = np.empty((B, 3 * vm.EQ_BANDS))
    s1 = np.zeros((B, 3 * vm.EQ_BANDS))
    s2 = np.zeros((B, 3 * vm.EQ_BANDS))
    b0, a1, a2 = EQ_B0.numpy(), EQ_A1.numpy(), EQ_A2.numpy()
    out = np.empty((B, T, 3 * vm.EQ_BANDS), np.float32)
    n, low = vm.EQ_BANDS, 2 * vm.EQ_BANDS + vm.EQ_SQUARE_BANDS
    for t in range(T):
        feed[:, :n] = x[:, t:t + 1]
        feed[:, n:2 * n] = y[:, t:t + 1]
        feed[:, 2 * n:low] = square[:, t:t + 1]
        feed[:, low:] = driven[:, t:t + 1]
        band = b0 * feed + s1
        s1 = s2 - a1 * band
        s2 = -b0 * feed - a2 * band
        out[:, t] = band
    return out


class VoiceEq(torch.nn.Module):
    def __init__(self, seed=0):
        super().__init__()
        gen = torch.Generator().manual_seed(seed + 1)
        scale = 1.0 / math.sqrt(vm.EQ_HIDDEN)

        def uniform(*shape):
            return torch.nn.Parameter((torch.rand(*shape, generator=gen) * 2 - 1) * scale)

        self.W_ih = uniform(vm.EQ_ROWS, vm.EQ_INPUTS)
        self.W_hh = uniform(vm.EQ_ROWS, vm.EQ_HIDDEN)
        self.b_ih = uniform(vm.EQ_ROWS)
        self.b_hh = uniform(vm.EQ_ROWS)
        # Close to identity to start with: gains exp(0) = 1 and small injections, exp(-5). An
        # injection's gradient scales with its own size, so at exp(-30) it could never grow.
        self.W_out = torch.nn.Parameter(torch.zeros(vm.EQ_OUTPUTS, vm.EQ_HIDDEN))
        self.b_out = torch.nn.Parameter(torch.cat([torch.zeros(vm.EQ_BANDS), torch.full((vm.EQ_BANDS,), -5.0)]))

    def forward(self, y, bands, level, onset):
        """y: (B, T) model output; bands: (B, T, 27) from band_filters; level, onset (B, T).

        Follows neural_eq_run: energies and smoothed gains per sample, a GRU step every
        EQ_GRU_INTERVAL samples. The energy and the y bank come from the filters, so the
        loop here only carries the gains, which need no per-sample graph: gain and injection
        relax towards the GRU's targets with a known step response."""
        B, T = y.shape
        n = vm.EQ_BANDS
        x_band = bands[:, :, :n]
        y_band = bands[:, :, n:2 * n]
        e_band = bands[:, :, 2 * n:]
        # Energy follower: a one-pole on band^2, computed without gradient (input only).
        energy = energy_follow(x_band)
        interval = vm.EQ_GRU_INTERVAL
        k = float(vm.EQ_SMOOTHING)
        steps = torch.arange(1, interval + 1, dtype=torch.float32)
        decay = (1.0 - k) ** steps  # how much of the previous value remains after j samples
        gain = torch.ones(B, n)
        inj = torch.zeros(B, n)
        target_gain = torch.ones(B, n)
        target_inj = torch.zeros(B, n)
        hidden = torch.zeros(B, vm.EQ_HIDDEN)
        out = []
        for start in range(0, T, interval):
            m = min(interval, T - start)
            d = decay[:m, None]
            g = target_gain[:, None, :] + (gain - target_gain)[:, None, :] * d
            j = target_inj[:, None, :] + (inj - target_inj)[:, None, :] * d
            terms = (g - 1.0) * y_band[:, start:start + m] + j * e_band[:, start:start + m]
            out.append(terms.sum(dim=2))
            gain, inj = g[:, -1], j[:, -1]
            if m == interval:
                t = start + m - 1
                hidden, target_gain, target_inj = self.gru_step(energy[:, t], level[:, t], onset[:, t], hidden)
        return y + torch.cat(out, dim=1)

    def gru_step(self, energy, level, onset, hidden):
        u = torch.cat([torch.log10(energy + 1e-9) / 3.0 + 1.0, level[:, None], onset[:, None]], dim=1)
        xp = u @ self.W_ih.T + self.b_ih
        hp = hidden @ self.W_hh.T + self.b_hh
        n = vm.EQ_HIDDEN
        r = sigmoid(xp[:, :n] + hp[:, :n])
        z = sigmoid(xp[:, n:2 * n] + hp[:, n:2 * n])
        cand = rtanh(xp[:, 2 * n:] + r * hp[:, 2 * n:])
        hidden = (1.0 - z) * cand + z * hidden
        out = torch.clamp(torch.exp(hidden @ self.W_out.T + self.b_out), max=float(vm.EQ_MAX_OUTPUT))
        return hidden, out[:, :vm.EQ_BANDS], out[:, vm.EQ_BANDS:]

    def arrays(self):
        names = [n for n, _ in vm.LAYOUTS[vm.KIND_NEURAL_EQ][1]]
        return {n: getattr(self, n).detach().numpy().astype(np.float32).copy() for n in names}


def energy_follow(x_band):
    """energy += (band^2 - energy) * coefficient, per sample, as neural_eq_run does."""
    xb = x_band.numpy() if isinstance(x_band, torch.Tensor) else x_band
    k = vm.EQ_ENERGY_COEFFICIENT
    e = np.zeros(xb.shape[::2], np.float32)
    out = np.empty_like(xb)
    for t in range(xb.shape[1]):
        e = e + (xb[:, t] * xb[:, t] - e) * k
        out[:, t] = e
    return torch.from_numpy(out)


# ---------------------------------------------------------------------------------------------
# Data

def read_pair(path):
    import soundfile
    data, rate = soundfile.read(path, dtype="float32", always_2d=True)
    if rate != MODEL_RATE or data.shape[1] != 2:
        raise ValueError(f"{path}: expected 2 channels at {MODEL_RATE} Hz")
    return data[:, 0].copy(), data[:, 1].copy()


def features_of(voice, item, x):
    """Level, onset, square of one clip, cached: they depend on the input only."""
    os.makedirs(os.path.join(CACHE_DIR, voice), exist_ok=True)
    path = os.path.join(CACHE_DIR, voice, os.path.basename(item["file"]) + ".npz")
    if os.path.exists(path):
        with np.load(path) as f:
            if len(f["level"]) == len(x):
                return f["level"], f["onset"], f["square"]
    f = vm.compute_features(x, np.full(len(x), vm.NOMINAL_RATE))
    np.savez(path, level=f["level"], onset=f["onset"], square=f["square"])
    return f["level"], f["onset"], f["square"]


def core_target(voice, x, gain_db):
    """The synth reference before its band stage, levelled as the pair's target."""
    sys.path.insert(0, os.path.join(HERE, "..", "training"))
    import synth
    return (synth.core(voice, x.astype(np.float64)) * 10 ** (gain_db / 20)).astype(np.float32)


def load_set(voice, set_name, target="full"):
    with open(os.path.join(DATA_DIR, voice, "pairs.json")) as f:
        meta = json.load(f)
    clips = []
    for item in meta["pairs"]:
        if item["set"] != set_name:
            continue
        x, t = read_pair(os.path.join(DATA_DIR, voice, item["file"]))
        if target == "core":
            t = core_target(voice, x, item["target_gain_db"])
        if voice in FEATURE_VOICES:
            inputs = np.stack([x, *features_of(voice, item, x)], axis=1)
        else:
            # The plug-in blocks DC in front of these models, so training does too.
            inputs = vm.dc_block(x, MODEL_RATE)[:, None]
        # Past the pot's end l stays 1 and the Drive value names the setting.
        clips.append({"l": float(item["l"]), "setting": float(item.get("setting", item["l"])),
                      "inputs": inputs.astype(np.float32), "target": t, "file": item["file"],
                      "family": item.get("family", "gm")})
    return clips


def chunked(clips, chunk, warmup):
    """Every clip cut into chunks of `chunk` samples, each preceded by `warmup` samples
    (zeros before the start); returns stacked inputs, targets, l, clip index and setting."""
    ins, tgs, ls, idx, settings = [], [], [], [], []
    for k, c in enumerate(clips):
        n = len(c["target"])
        pad_in = np.concatenate([np.zeros((warmup, c["inputs"].shape[1]), np.float32), c["inputs"]])
        for s in range(0, n - chunk + 1, chunk):
            ins.append(pad_in[s:s + warmup + chunk])
            tgs.append(c["target"][s:s + chunk])
            ls.append(c["l"])
            idx.append(k)
            settings.append(c["setting"])
    return (torch.from_numpy(np.stack(ins)), torch.from_numpy(np.stack(tgs)),
            torch.tensor(ls, dtype=torch.float32), np.array(idx), np.array(settings))


def training_loss(y, t, dc_weight, scale=None, low_weight=0.0, low_bins=0, balance="batch", floor_esr=1e-3,
                  raw=None):
    """ESR plus, weighted again, the part of the error that is each segment's mean. A model
    that drifts off zero on material it has not heard (a slow offset after a held note)
    costs little within one short segment but dominates a whole clip's error.

    `low_weight` weighs again the error in the segment's lowest `low_bins` DFT bins above
    the mean: the circuit models put out slow swells the references' coupling capacitors
    take away, a large share of a whole clip's error that one short segment barely shows.

    `scale` (per segment) multiplies each segment's error and energy: 1 / the square root of
    its drive setting's mean power makes every setting count as its own ESR does.

    With balance "window" the same error terms are summed per window and combined by
    `validation.balanced_window_loss`, so no window's error can lead the gradient."""
    n = y.shape[1]
    error = torch.sum((y - t) ** 2, dim=1)
    # Through the output high-pass a model's own offset costs nothing in steady state, but it
    # is there after every reset: the mean is judged on the raw output.
    error = error + dc_weight * n * torch.mean((y if raw is None else raw) - t, dim=1) ** 2
    if low_weight > 0.0 and low_bins > 0:
        # Parseval: bins 1 .. N/2 - 1 of a real signal stand for twice their |E|^2 / N.
        spectrum = torch.fft.rfft(y - t, dim=1)[:, 1:low_bins + 1]
        error = error + low_weight * 2.0 * torch.sum(spectrum.real ** 2 + spectrum.imag ** 2, dim=1) / n
    energy = torch.sum(t ** 2, dim=1)
    if balance == "window":
        # A window's ratio is the same whatever its scale, so the setting weighting has no say.
        return validation.balanced_window_loss(error, energy, n, floor_esr, torch.log)
    if scale is not None:
        error, energy = error * scale ** 2, energy * scale ** 2
    return torch.sum(error) / (torch.sum(energy) + 1e-10)


OUTPUT_B, OUTPUT_A = vm.output_block_coefficients(MODEL_RATE)


def settled_output_state(y0):
    """The output high-pass's state as if the value y0 had always been there (output 0)."""
    return -OUTPUT_B[0] * y0


def output_block(y, state):
    """The plug-in's output high-pass of the drive voices over (B, T), differentiable, from
    its state (B,) before the first sample; returns the output and the state after the last.
    With the pole p, out[n] = b0 (y[n] - y[n - 1]) + p out[n - 1] is a sum of p^(n - k) d[k],
    computed as p^n times a running sum of p^-k d[k], in double over stretches short enough
    that p^-k stays near 1."""
    b0, p = OUTPUT_B[0], -OUTPUT_A[1]
    y64 = y.double()
    z = state.double()
    outs = []
    for s in range(0, y.shape[1], 2048):
        part = y64[:, s:s + 2048]
        d = torch.cat([(z + b0 * part[:, 0])[:, None], b0 * torch.diff(part, dim=1)], 1)
        k = torch.arange(part.shape[1], dtype=torch.float64)
        out = p ** k * torch.cumsum(d * p ** -k, dim=1)
        z = -b0 * part[:, -1] + p * out[:, -1]
        outs.append(out)
    return torch.cat(outs, 1).to(y.dtype), z


# ---------------------------------------------------------------------------------------------
# Training

CHECKPOINT_FILES = {}  # per voice, when --checkpoint names another file


def checkpoint_path(voice):
    return CHECKPOINT_FILES.get(voice, os.path.join(CHECKPOINT_DIR, f"{voice}.pt"))


def save_checkpoint(voice, state):
    os.makedirs(os.path.dirname(checkpoint_path(voice)), exist_ok=True)
    tmp = checkpoint_path(voice) + ".tmp"
    torch.save(state, tmp)
    os.replace(tmp, checkpoint_path(voice))


def load_checkpoint(voice):
    return torch.load(checkpoint_path(voice))


def validate(model, val, eq=None, geometric=False):
    """ESR per drive setting and the mean of them (`validation.clip_mean_esr`)."""
    inputs, targets, ls, idx, settings = val[:5]
    outputs = []
    with torch.no_grad():
        # A few chunks at a time: the whole set at once holds gigabytes of gate activations,
        # and several trainers side by side then run the machine out of memory.
        for s in range(0, len(inputs), VAL_GROUP):
            part = slice(s, s + VAL_GROUP)
            y = model(inputs[part], ls[part], VAL_WARMUP)
            if eq is not None:
                y = eq(y, val[5][part], inputs[part, VAL_WARMUP:, 1], inputs[part, VAL_WARMUP:, 2])
            y = y.numpy()
            if model.kind == vm.KIND_DRIVE_LSTM and eq is None:
                # What the plug-in hands on: the model through its output high-pass, which
                # starts from rest as after a voice change, so a model that sits on an
                # offset pays for the thump it makes there.
                y = np.stack([vm.output_block(row, MODEL_RATE) for row in y])
            outputs.append(y)
    return validation.clip_mean_esr(np.concatenate(outputs), targets.numpy(), settings, idx, geometric)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("voice", choices=DRIVE_VOICES + FEATURE_VOICES)
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--resume", action="store_true")
    parser.add_argument("--stage", choices=["lstm", "eq"], default="lstm")
    parser.add_argument("--batch", type=int, default=32)
    parser.add_argument("--lr", type=float, default=None, help="starting learning rate")
    parser.add_argument("--lr-end", type=float, default=2e-4)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--batches-per-epoch", type=int, default=40)
    parser.add_argument("--input-scale", type=float, default=10.0,
                        help="training-time scale of the audio input (the exported set is unchanged by it)")
    parser.add_argument("--lstm-set", choices=["best", "latest"], default="best",
                        help="which LSTM the equaliser stage freezes and builds on")
    parser.add_argument("--dc-weight", type=float, default=2.0,
                        help="extra weight of the error's mean per segment in the loss")
    parser.add_argument("--low-weight", type=float, default=0.0,
                        help="extra weight of the error below --low-hz (above each segment's mean)")
    parser.add_argument("--low-hz", type=float, default=100.0)
    parser.add_argument("--segments", type=int, default=4,
                        help="consecutive segments per window, state carried (LSTM stage)")
    parser.add_argument("--warmup", type=int, default=4096,
                        help="samples run without gradient before a window's first segment (LSTM stage)")
    parser.add_argument("--lstm-target", choices=["core", "full"], default="core",
                        help="Saw and Bassy: what their LSTM learns before the equaliser, the "
                             "reference's core alone (its band stage is the equaliser's to learn) "
                             "or the whole reference")
    parser.add_argument("--setting-weighting", choices=["auto", "power", "none"], default="auto",
                        help="power: every drive setting weighs as its own ESR would (auto: Saw "
                             "and Bassy); none: the plain batch ESR (auto: the drive voices)")
    parser.add_argument("--average", type=float, default=0.0,
                        help="decay per optimiser step of a moving average of the weights, which is "
                             "validated and kept as the best set instead of the live weights (0: off)")
    parser.add_argument("--rejudge", action="store_true",
                        help="validate the kept best set again first (the pairs were rebuilt)")
    parser.add_argument("--checkpoint", help="checkpoint file (default checkpoints/VOICE.pt)")
    parser.add_argument("--resume-from", choices=["latest", "best"], default="latest",
                        help="with --resume: which set training goes on from (best: the kept set, with a "
                             "fresh optimiser; for pairs rebuilt on new material the latest may be far worse)")
    parser.add_argument("--select", choices=["mean", "geometric"], default="mean",
                        help="how the clips' ESRs combine into the validation figure that picks the "
                             "kept set (geometric: no family can outweigh the rest; use with --rejudge)")
    parser.add_argument("--family-share", type=float, default=None,
                        help="share of the windows drawn from the families made in code (default: "
                             "as their length gives, about a fifth)")
    parser.add_argument("--through-output-block", action="store_true",
                        help="drive voices: the ESR and low-band terms judge the output after the "
                             "plug-in's output high-pass (the DC term always the raw output)")
    parser.add_argument("--sine-share", type=float, default=None,
                        help="share of the windows drawn from the steady sines (default: as their "
                             "length gives, a few per cent)")
    parser.add_argument("--end-share", type=float, default=None,
                        help="share of the windows drawn from the pairs past the pot's end (default: "
                             "as their length gives, about a sixth)")
    parser.add_argument("--balance", choices=["batch", "window"], default="batch",
                        help="window: the loss is the mean of each window's log ESR, so that no "
                             "window's large error leads the gradient (see validation.balanced_window_loss)")
    parser.add_argument("--floor-esr", type=float, default=1e-3,
                        help="with --balance window: the ESR below which a window asks for little more")
    args = parser.parse_args()
    CHECKPOINT_FILES[args.voice] = args.checkpoint or checkpoint_path(args.voice)
    geometric = args.select == "geometric"
    trainer = TRAINER[args.stage].format(scale=args.input_scale)

    torch.set_num_threads(1)
    torch.set_flush_denormal(True)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    voice = args.voice
    if MODEL_RATE != vm.NOMINAL_RATE and voice in FEATURE_VOICES:
        parser.error(f"at a model rate of {MODEL_RATE} Hz, only the drive voices")
    kind = vm.KIND_DRIVE_LSTM if voice in DRIVE_VOICES else vm.KIND_FEATURE_LSTM

    t0 = time.time()
    lstm_target = args.lstm_target if args.stage == "lstm" and voice in FEATURE_VOICES else "full"
    train = load_set(voice, "train", lstm_target)
    # Whole clips: chunks that restart from a short warm-up hide a model's slow errors.
    val_clips = load_set(voice, "val", lstm_target)
    val = chunked(val_clips, min(len(c["target"]) for c in val_clips), VAL_WARMUP)
    print(f"{voice}: {len(train)} training clips, {len(val[0])} validation clips, "
          f"data ready in {time.time() - t0:.0f} s", flush=True)

    model = VoiceLstm(kind, args.seed)
    eq = VoiceEq(args.seed) if voice in FEATURE_VOICES else None
    state = {"voice": voice, "kind": kind, "trained_seconds": {"lstm": 0.0, "eq": 0.0},
             "epochs": {"lstm": 0, "eq": 0}, "history": []}
    optimiser_state = None
    if args.resume or args.stage == "eq":
        state = load_checkpoint(voice)
        start_set = state[args.resume_from] if args.resume else state["latest"]
        model.load_state_dict(start_set["lstm"])
        if eq is not None and start_set.get("eq") is not None:
            eq.load_state_dict(start_set["eq"])
        # The optimiser's moments belong to the latest weights, not to the best set.
        if state.get("stage") == args.stage and state.get("trainer") == trainer and start_set is state["latest"]:
            optimiser_state = state.get("optimiser")
        print(f"continuing from {checkpoint_path(voice)}: best validation ESR {state['best_esr']:.5f}", flush=True)

    if args.stage == "eq":
        if eq is None:
            parser.error("only the feature voices have a NeuralEq")
        # The LSTM is frozen: start from its best set and train the equaliser alone.
        if not (args.resume and state.get("stage") == "eq"):
            model.load_state_dict(state[args.lstm_set]["lstm"])
            state["best_esr"] = float("inf")
        fast = FastLstm(model)
        for p in fast.parameters():
            p.requires_grad_(False)
        params = list(eq.parameters())
        segment, warmup, segments = 8 * vm.EQ_GRU_INTERVAL, 0, 1
        lr0 = args.lr or 3e-3
    else:
        fast = FastLstm(model, args.input_scale)
        params = list(fast.parameters())
        segment, warmup, segments = SEGMENT, args.warmup, max(1, args.segments)
        lr0 = args.lr or (5e-3 if not args.resume else 2e-3)
    low_bins = int(args.low_hz * segment / MODEL_RATE)
    previous_stage = state.get("stage")
    state["stage"] = args.stage
    state["trainer"] = trainer
    state["model_rate"] = MODEL_RATE
    if args.stage == "lstm":
        if state.get("lstm_target", "full") != lstm_target and "best" in state:
            state["best_esr"] = float("inf")  # judged against another target before
        state["lstm_target"] = lstm_target
    net = fast

    def snapshot():
        fast.copy_to(model)
        return {"lstm": {k: v.clone() for k, v in model.state_dict().items()},
                "eq": {k: v.clone() for k, v in eq.state_dict().items()} if eq is not None else None}

    if args.stage == "eq":
        # Bands of the validation chunks for the equaliser, from the frozen LSTM's output.
        with torch.no_grad():
            yv = net(val[0], val[2], VAL_WARMUP).numpy()
        xv = val[0][:, VAL_WARMUP:, 0].numpy()
        val = val + (torch.from_numpy(band_filters(xv, yv, val[0][:, VAL_WARMUP:, 3].numpy())),)

    optimiser = torch.optim.Adam(params, lr=lr0)
    # Late in training the step noise, not the model, limits the fit: a moving average of the
    # weights sits nearer the valley floor than any single step does.
    shadow = [p.detach().clone() for p in params] if args.average > 0 else None

    def swap_average():
        if shadow is not None:
            with torch.no_grad():
                for p, s in zip(params, shadow):
                    live = p.detach().clone()
                    p.copy_(s)
                    s.copy_(live)
    if optimiser_state is not None:
        optimiser.load_state_dict(optimiser_state)

    def current_eq():
        return eq if args.stage == "eq" else None

    if args.stage == "lstm" and previous_stage == "eq":
        # The best so far was measured with the equaliser; the LSTM alone starts a new race.
        state["best_esr"] = float("inf")
    validation_kind = VALIDATION + (", geometric" if geometric else "")
    if state.get("validation") != validation_kind or args.rejudge:
        # Measured another way before: judge the kept best set again, the new way.
        if "best" in state:
            kept = VoiceLstm(kind)
            kept.load_state_dict(state["best"]["lstm"])
            kept_eq = None
            if eq is not None and state["best"].get("eq") is not None and args.stage == "eq":
                kept_eq = VoiceEq(args.seed)
                kept_eq.load_state_dict(state["best"]["eq"])
            state["best_esr"], state["best_per_drive"] = validate(FastLstm(kept, args.input_scale), val, kept_eq,
                                                                  geometric)
            print(f"kept best set, validated on whole clips: {state['best_esr']:.5f}", flush=True)
        state["validation"] = validation_kind
    if "best_esr" not in state or not math.isfinite(state.get("best_esr", float("inf"))):
        mean, per = validate(net, val, current_eq(), geometric)
        state["best_esr"], state["best_per_drive"] = mean, per
        state["best"] = snapshot()
        print(f"start: validation ESR {mean:.5f}", flush=True)

    budget = args.minutes * 60.0
    start = time.time()
    last_save = start
    weights = np.array([len(c["target"]) for c in train], np.float64)
    # Saw and Bassy have one target level for all settings, so their quiet settings' targets
    # are over 20 dB down and a plain batch ESR all but ignores them. Weighting each drive
    # setting by its mean target power makes every setting count as its own ESR does (the
    # clips within a setting keep their level differences, as in a test medley). The drive
    # voices' targets are levelled per setting and keep the plain ESR.
    power = np.array([np.mean(np.square(c["target"], dtype=np.float64)) for c in train])
    setting_power = {k: np.mean(power[[c["setting"] == k for c in train]]) for k in {c["setting"] for c in train}}
    power = np.array([setting_power[c["setting"]] for c in train])
    weighting = args.setting_weighting if args.setting_weighting != "auto" else (
        "power" if voice in FEATURE_VOICES else "none")
    clip_scale = (1.0 / np.sqrt(power) if weighting == "power" else np.ones(len(train))).astype(np.float32)
    if args.family_share is not None:
        # The GM-bank rounds outweigh the other families four to one by length; a model meant
        # to hold up on unheard instruments may need to hear those families more often.
        made = np.array([c["family"] != "gm" for c in train])
        if made.any() and (~made).any():
            weights[made] *= args.family_share / weights[made].sum()
            weights[~made] *= (1.0 - args.family_share) / weights[~made].sum()
    if args.sine_share is not None:
        # Steady loud tones are where a model's errors show as tones between the harmonics.
        sines = np.array([c["family"] == "sines" for c in train])
        if sines.any() and (~sines).any():
            weights[sines] *= args.sine_share / weights[sines].sum()
            weights[~sines] *= (1.0 - args.sine_share) / weights[~sines].sum()
    if args.end_share is not None:
        # Past the pot's end the model meets hot, clipped input, and what it gets wrong there
        # the saturation after it amplifies into the output's aliasing.
        past = np.array([c["setting"] > 1.0 for c in train])
        if past.any() and (~past).any():
            weights[past] *= args.end_share / weights[past].sum()
            weights[~past] *= (1.0 - args.end_share) / weights[~past].sum()
    weights /= weights.sum()
    epoch = state["epochs"][args.stage]

    while True:
        elapsed = time.time() - start
        if elapsed >= budget:
            break
        epoch += 1
        epoch_start = time.time()
        losses = []
        for _ in range(max(1, args.batches_per_epoch // segments)):
            picks = rng.choice(len(train), size=args.batch, p=weights)
            ins, tgs, ls = [], [], []
            scale = torch.from_numpy(clip_scale[picks])
            span = warmup + segments * segment
            for k in picks:
                c = train[k]
                s = int(rng.integers(0, len(c["target"]) - span))
                ins.append(c["inputs"][s:s + span])
                tgs.append(c["target"][s + warmup:s + span])
                ls.append(c["l"])
            inputs = torch.from_numpy(np.stack(ins))
            target = torch.from_numpy(np.stack(tgs))
            cond = torch.tensor(ls)
            carried = None
            blocked = None  # the output high-pass's state, drive voices
            if args.stage == "lstm" and warmup > 0:
                with torch.no_grad():
                    y_warm, carried = net.run(inputs[:, :warmup], cond)
                    if kind == vm.KIND_DRIVE_LSTM and args.through_output_block:
                        _, blocked = output_block(y_warm, settled_output_state(y_warm[:, 0].double()))
            for j in range(segments):
                frac = min(1.0, (time.time() - start) / budget)
                lr = lr0 * (args.lr_end / lr0) ** frac
                for group in optimiser.param_groups:
                    group["lr"] = lr
                seg_in = inputs[:, warmup + j * segment:warmup + (j + 1) * segment]
                seg_target = target[:, j * segment:(j + 1) * segment]
                if args.stage == "eq":
                    with torch.no_grad():
                        y = net(seg_in, cond, 0)
                    b = torch.from_numpy(band_filters(seg_in[:, :, 0].numpy(), y.numpy(), seg_in[:, :, 3].numpy()))
                    y = eq(y, b, seg_in[:, :, 1], seg_in[:, :, 2])
                else:
                    y, carried = net.run(seg_in, cond, carried)
                    carried = tuple(v.detach() for v in carried)
                raw = y
                if kind == vm.KIND_DRIVE_LSTM and args.through_output_block and args.stage == "lstm":
                    if blocked is None:
                        blocked = settled_output_state(y[:, 0].detach().double())
                    y, blocked = output_block(y, blocked)
                    blocked = blocked.detach()
                loss = training_loss(y, seg_target, args.dc_weight, scale, args.low_weight, low_bins,
                                     args.balance, args.floor_esr, raw)
                optimiser.zero_grad()
                loss.backward()
                torch.nn.utils.clip_grad_norm_(params, 1.0)
                optimiser.step()
                if shadow is not None:
                    with torch.no_grad():
                        for p, s in zip(params, shadow):
                            s.mul_(args.average).add_(p.detach(), alpha=1.0 - args.average)
                losses.append(float(loss))
        swap_average()
        mean, per = validate(net, val, current_eq(), geometric)
        now = time.time()
        state["trained_seconds"][args.stage] += now - epoch_start
        state["epochs"][args.stage] = epoch
        state["history"].append({"stage": args.stage, "epoch": epoch, "train": float(np.mean(losses)), "val": mean})
        improved = mean < state["best_esr"]
        if improved:
            state["best_esr"], state["best_per_drive"] = mean, per
            state["best"] = snapshot()
        swap_average()
        left = max(0.0, budget - (now - start))
        print(f"epoch {epoch:4d}  train loss {np.mean(losses):.5f}  validation ESR {mean:.5f}"
              f"{' *' if improved else '  '}  lr {lr:.1e}  {left / 60:5.1f} min left", flush=True)
        if now - last_save > CHECKPOINT_SECONDS or left <= 0:
            save(voice, state, snapshot(), optimiser)
            last_save = now
    save(voice, state, snapshot(), optimiser)
    print(f"done: best validation ESR {state['best_esr']:.5f} "
          f"({', '.join(f'{k:.1f}: {v:.4f}' for k, v in sorted(state['best_per_drive'].items()))})", flush=True)


def save(voice, state, latest, optimiser):
    state["latest"] = latest
    state["optimiser"] = optimiser.state_dict()
    save_checkpoint(voice, state)


if __name__ == "__main__":
    main()
