"""Reference implementation of the neural voice models, in numpy.

The same maths as Source/dsp/voices, in single precision, so that

* the plug-in can be checked against it sample by sample (tests/dsp/voices), and
* training uses exactly the input features and the NeuralEq the plug-in runs.

Arrays are float32 throughout. Where a threshold decides something (the onset detector,
the square comparator), the model input and the features are computed with the same
operations in the same order as the C++ code, so both take the same decisions; elsewhere
the summation order may differ and results agree to rounding.

Main entry points:

    read_weights / write_weights       the weight file format (see README.md)
    compute_features(x, rates)         level, onset, square and onset time per model sample
    lstm_run(weights, inputs, bias)    the LSTM over a batch of sequences
    neural_eq_run(eq, x, y, features)  the NeuralEq over a batch of sequences
    dc_block(x, host_rate)             the input high-pass of voices 1..3
    output_block(y, host_rate)         their output high-pass
    render(...)                        a whole channel at a host rate, as the plug-in runs it
"""

import functools
import math
import struct

import numpy as np

F32 = np.float32

# ---------------------------------------------------------------------------------------------
# Rational tanh and the sigmoid built on it

TANH_CLAMP = F32(7.905311)
TANH_NUMERATOR = [F32(v) for v in (-2.7607684e-16, 2.000188e-13, -8.604672e-11, 5.1222973e-8,
                                   1.4857224e-5, 6.3726195e-4, 4.8935246e-3)]
TANH_DENOMINATOR = [F32(v) for v in (1.1982584e-6, 1.1853471e-4, 2.2684347e-3, 4.893525e-3)]
HALF = F32(0.5)


@functools.lru_cache(maxsize=None)
def _tanh_constants(shape):
    # Coefficients as full arrays: numpy is much faster on array-array operations than on
    # scalar-array ones, and the results are the same.
    def full(value):
        return np.full(shape, value, F32)
    return ([full(c) for c in TANH_NUMERATOR], [full(c) for c in TANH_DENOMINATOR],
            full(-TANH_CLAMP), full(TANH_CLAMP))


def rtanh(x):
    """The voices' rational tanh, elementwise, in float32."""
    x = np.asarray(x, dtype=F32)
    numerator, denominator, low, high = _tanh_constants(x.shape)
    x = np.minimum(np.maximum(x, low), high)
    x2 = x * x
    p = numerator[0] * x2
    p += numerator[1]
    for c in numerator[2:]:
        p *= x2
        p += c
    p *= x
    q = denominator[0] * x2
    q += denominator[1]
    for c in denominator[2:]:
        q *= x2
        q += c
    p /= q
    return p


def sigmoid(x):
    return HALF * rtanh(HALF * np.asarray(x, dtype=F32)) + HALF


# ---------------------------------------------------------------------------------------------
# Weight files

MAGIC = b"TVNW"
FORMAT_VERSION = 1
KIND_DRIVE_LSTM = 1
KIND_FEATURE_LSTM = 2
KIND_NEURAL_EQ = 3

HIDDEN = 24
GATES = 4 * HIDDEN
EQ_INPUTS = 11
EQ_HIDDEN = 32
EQ_ROWS = 3 * EQ_HIDDEN
EQ_BANDS = 9
EQ_OUTPUTS = 2 * EQ_BANDS

# Arrays in file order, with their shapes.
LAYOUTS = {
    KIND_DRIVE_LSTM: (HIDDEN, [("W_x", (GATES,)), ("W_d", (GATES,)), ("b", (GATES,)),
                               ("U", (HIDDEN, GATES)), ("w_o", (HIDDEN,)), ("b_o", (1,))]),
    KIND_FEATURE_LSTM: (HIDDEN, [("W_x", (GATES,)), ("W_lvl", (GATES,)), ("W_on", (GATES,)),
                                 ("W_sq", (GATES,)), ("b", (GATES,)), ("U", (HIDDEN, GATES)),
                                 ("w_o", (HIDDEN,)), ("b_o", (1,))]),
    KIND_NEURAL_EQ: (EQ_HIDDEN, [("W_ih", (EQ_ROWS, EQ_INPUTS)), ("W_hh", (EQ_ROWS, EQ_HIDDEN)),
                                 ("b_ih", (EQ_ROWS,)), ("b_hh", (EQ_ROWS,)),
                                 ("W_out", (EQ_OUTPUTS, EQ_HIDDEN)), ("b_out", (EQ_OUTPUTS,))]),
}


def encode_weights(kind, arrays):
    """Bytes of a weight file; `arrays` maps the names in LAYOUTS[kind] to arrays."""
    hidden, layout = LAYOUTS[kind]
    parts = [MAGIC, struct.pack("<III", FORMAT_VERSION, kind, hidden)]
    for name, shape in layout:
        a = np.asarray(arrays[name], dtype="<f4").reshape(shape)
        if not np.all(np.isfinite(a)):
            raise ValueError(f"{name} holds a value that is not finite")
        parts.append(a.tobytes(order="C"))
    return b"".join(parts)


def write_weights(path, kind, arrays):
    with open(path, "wb") as f:
        f.write(encode_weights(kind, arrays))


def read_weights(path):
    """Returns (kind, dict of float32 arrays)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != MAGIC:
        raise ValueError(f"{path}: not a weight file")
    version, kind, hidden = struct.unpack("<III", data[4:16])
    if version != FORMAT_VERSION or kind not in LAYOUTS or hidden != LAYOUTS[kind][0]:
        raise ValueError(f"{path}: version {version}, kind {kind}, hidden size {hidden} not supported")
    layout = LAYOUTS[kind][1]
    count = sum(int(np.prod(shape)) for _, shape in layout)
    if len(data) != 16 + 4 * count:
        raise ValueError(f"{path}: {len(data)} bytes, expected {16 + 4 * count}")
    values = np.frombuffer(data, dtype="<f4", offset=16).astype(F32)
    arrays, pos = {}, 0
    for name, shape in layout:
        n = int(np.prod(shape))
        arrays[name] = values[pos:pos + n].reshape(shape)
        pos += n
    return kind, arrays


# ---------------------------------------------------------------------------------------------
# Input features (voices 4 and 5)

NOMINAL_RATE = 44100.0


def _time_coefficient(seconds, rate):
    return F32(1.0 - math.exp(-1.0 / (seconds * rate)))


ENV_ATTACK = _time_coefficient(0.004, NOMINAL_RATE)
ENV_RELEASE = _time_coefficient(0.12, NOMINAL_RATE)
LOWPASS_500 = F32(1.0 - math.exp(-2.0 * math.pi * 500.0 / NOMINAL_RATE))
ONSET_THRESHOLD = F32(0.0295)
REARM_THRESHOLD = F32(0.0106)
ONSET_RAMP_STEP = F32(9.389539e-6)
SQUARE_HYSTERESIS = F32(0.15)
ONSET_TIME_LIMIT = F32(1.4)


def compute_features(x, rates):
    """Features of one sequence of model input samples.

    x: float32 model input; rates: the model rate of each sample (Hz).
    Returns a dict of float32 arrays: level, onset, square, onset_time (the onset timer
    after each sample, as the wah sweep reads it)."""
    x = np.asarray(x, dtype=F32)
    n = len(x)
    level_env = np.empty(n, F32)
    onset = np.empty(n, F32)
    sign = np.empty(n, F32)
    onset_time = np.empty(n, F32)

    one, zero = F32(1), F32(0)
    env = zero
    armed = True
    ramp = one
    lp1 = lp2 = zero
    comparator = F32(-1)
    square_sign = one
    env2 = env3 = zero
    timer = one
    since_onset = ONSET_TIME_LIMIT
    previous_ramp = one
    rate = None
    fast = slow = average = step = zero
    c15, c001, c008 = F32(1.5), F32(0.01), F32(0.08)

    for i in range(n):
        if rates[i] != rate:
            rate = rates[i]
            fast = _time_coefficient(0.001, rate)
            slow = _time_coefficient(0.01, rate)
            average = _time_coefficient(0.1, rate)
            step = F32(1.0 / rate)
        xi = x[i]
        a = abs(xi)
        env = env + (a - env) * (ENV_ATTACK if a > env else ENV_RELEASE)
        if env > ONSET_THRESHOLD and armed:
            armed = False
            ramp = zero
        if env < REARM_THRESHOLD:
            armed = True
        if ramp < one:
            ramp = min(one, ramp + ONSET_RAMP_STEP)
        lp1 = lp1 + (xi - lp1) * LOWPASS_500
        lp2 = lp2 + (lp1 - lp2) * LOWPASS_500
        threshold = SQUARE_HYSTERESIS * env
        if lp2 > threshold:
            if comparator <= zero:
                square_sign = -square_sign
            comparator = one
        elif lp2 < -threshold:
            comparator = F32(-1)
        level_env[i] = env
        onset[i] = ramp
        sign[i] = square_sign

        env2 = env2 + (a - env2) * (fast if a > env2 else slow)
        env3 = env3 + (env2 - env3) * average
        timer = timer + step
        if (c15 * env3 < env2 and env2 > c001 and timer > c008) or ramp < previous_ramp:
            since_onset = zero
            timer = zero
        previous_ramp = ramp
        if since_onset < ONSET_TIME_LIMIT:
            since_onset = since_onset + step
        onset_time[i] = since_onset

    level = (F32(20) * np.log10(level_env + F32(1e-5)) + F32(60)) / F32(30)
    square = np.minimum(one, F32(8) * level_env) * sign
    return {"level": level.astype(F32), "onset": onset, "square": square.astype(F32),
            "onset_time": onset_time}


# ---------------------------------------------------------------------------------------------
# LSTM

# Multiplier applied before the one rational tanh over all gate rows: sigmoid rows get
# the sigmoid's own 0.5 (exact in binary), the cell candidate rows none.
_GATE_SCALE = np.concatenate([np.full(2 * HIDDEN, 0.5), np.ones(HIDDEN), np.full(HIDDEN, 0.5)]).astype(F32)


def lstm_input_weights(weights):
    """The input weight rows in the order the inputs are fed: x, then level, onset, square."""
    names = ["W_x", "W_lvl", "W_on", "W_sq"] if "W_lvl" in weights else ["W_x"]
    return [weights[n] for n in names]


def conditioned_bias(weights, l):
    """Voices 1..3: bias = l * W_d + b."""
    return (F32(l) * weights["W_d"] + weights["b"]).astype(F32)


def lstm_run(weights, inputs, bias):
    """Runs the LSTM over a batch.

    inputs: float32 (batch, time, n) with n = 1 (x) or 4 (x, level, onset, square).
    bias: float32 (batch, 4H), the conditioned bias or b. Returns float32 (batch, time)."""
    inputs = np.asarray(inputs, dtype=F32)
    batch, steps, _ = inputs.shape
    input_weights = np.stack(lstm_input_weights(weights))
    U = weights["U"]
    w_o, b_o = weights["w_o"], weights["b_o"][0]
    half = np.full((batch, GATES), HALF, F32)
    h = np.zeros((batch, HIDDEN), F32)
    c = np.zeros((batch, HIDDEN), F32)
    y = np.empty((batch, steps), F32)
    chunk = 4096
    for t in range(steps):
        if t % chunk == 0:
            # The input projection a = W_x x + bias (+ W_lvl lvl + W_on on + W_sq sq) does not
            # depend on the state, so it is done for a stretch of steps at once.
            projection = (inputs[:, t:t + chunk] @ input_weights + bias[:, None, :]).astype(F32)
        z = projection[:, t % chunk] + h @ U
        g = rtanh(z * _GATE_SCALE)
        s = g * half + half  # sigmoid rows; the cell candidate rows of s are not used
        c = s[:, HIDDEN:2 * HIDDEN] * c + s[:, :HIDDEN] * g[:, 2 * HIDDEN:3 * HIDDEN]
        h = s[:, 3 * HIDDEN:] * rtanh(c)
        y[:, t] = h @ w_o + b_o
    return y


# ---------------------------------------------------------------------------------------------
# NeuralEq

# Band-pass biquads (b0, a1, a2), b1 = 0, b2 = -b0, centred on 40 * 2^k Hz at 44.1 kHz.
EQ_BAND_COEFFICIENTS = np.array([
    [0.0020109, -1.9959459, 0.9959783],
    [0.0040137, -1.9918433, 0.9919726],
    [0.0079954, -1.9834937, 0.9840092],
    [0.0158649, -1.9662246, 0.9682701],
    [0.0312422, -1.9294635, 0.9375156],
    [0.0606507, -1.8475004, 0.8786986],
    [0.1147889, -1.6533104, 0.7704222],
    [0.2087253, -1.1707374, 0.5825493],
    [0.3618467, -0.0342462, 0.2763065],
])  # float64: the filters run in double precision (their poles nearly touch the unit circle)
EQ_ENERGY_COEFFICIENT = F32(0.00226505)
EQ_SMOOTHING = F32(0.0226)
EQ_EXCITATION_DRIVE = F32(185)
EQ_SQUARE_BANDS = 3
EQ_GRU_INTERVAL = 512
EQ_MAX_OUTPUT = F32(8)


def gru_step(eq, energy, level, onset, hidden):
    """One GRU step from the band energies (batch, 9); returns (hidden, gains, injections)."""
    u = np.concatenate([np.log10(energy + F32(1e-9)) / F32(3) + F32(1),
                        level[:, None], onset[:, None]], axis=1).astype(F32)
    xp = u @ eq["W_ih"].T + eq["b_ih"]
    hp = hidden @ eq["W_hh"].T + eq["b_hh"]
    n = EQ_HIDDEN
    r = sigmoid(xp[:, :n] + hp[:, :n])
    z = sigmoid(xp[:, n:2 * n] + hp[:, n:2 * n])
    candidate = rtanh(xp[:, 2 * n:] + r * hp[:, 2 * n:])
    hidden = ((F32(1) - z) * candidate + z * hidden).astype(F32)
    out = np.minimum(EQ_MAX_OUTPUT, np.exp(hidden @ eq["W_out"].T + eq["b_out"])).astype(F32)
    return hidden, out[:, :EQ_BANDS], out[:, EQ_BANDS:]


def neural_eq_run(eq, x, y, level, onset, square):
    """Runs a NeuralEq over a batch; all arguments float32 (batch, time)."""
    x, y = np.asarray(x, F32), np.asarray(y, F32)
    batch, steps = x.shape
    driven = rtanh(EQ_EXCITATION_DRIVE * x)

    # The three banks (input, model output, excitation) side by side: 27 filters, in double
    # precision; their float32 inputs are exact in double.
    b0 = np.tile(EQ_BAND_COEFFICIENTS[:, 0], 3)
    a1 = np.tile(EQ_BAND_COEFFICIENTS[:, 1], 3)
    a2 = np.tile(EQ_BAND_COEFFICIENTS[:, 2], 3)
    nb0 = -b0
    s1 = np.zeros((batch, 3 * EQ_BANDS))
    s2 = np.zeros((batch, 3 * EQ_BANDS))
    feed = np.empty((batch, 3 * EQ_BANDS))

    energy = np.zeros((batch, EQ_BANDS), F32)
    gain = np.ones((batch, EQ_BANDS), F32)
    injection = np.zeros((batch, EQ_BANDS), F32)
    target_gain = np.ones((batch, EQ_BANDS), F32)
    target_injection = np.zeros((batch, EQ_BANDS), F32)
    hidden = np.zeros((batch, EQ_HIDDEN), F32)
    out = np.empty((batch, steps), F32)
    nine, eighteen, low = EQ_BANDS, 2 * EQ_BANDS, 2 * EQ_BANDS + EQ_SQUARE_BANDS

    for t in range(steps):
        feed[:, :nine] = x[:, t:t + 1]
        feed[:, nine:eighteen] = y[:, t:t + 1]
        feed[:, eighteen:low] = square[:, t:t + 1]
        feed[:, low:] = driven[:, t:t + 1]
        band64 = b0 * feed + s1
        s1 = s2 - a1 * band64
        s2 = nb0 * feed - a2 * band64
        band = band64.astype(F32)
        g = band[:, :nine]
        energy = energy + (g * g - energy) * EQ_ENERGY_COEFFICIENT
        gain = gain + (target_gain - gain) * EQ_SMOOTHING
        injection = injection + (target_injection - injection) * EQ_SMOOTHING
        terms = (gain - F32(1)) * band[:, nine:eighteen] + injection * band[:, eighteen:]
        out[:, t] = y[:, t] + terms.sum(axis=1, dtype=F32)
        if (t + 1) % EQ_GRU_INTERVAL == 0:
            hidden, target_gain, target_injection = gru_step(eq, energy, level[:, t], onset[:, t], hidden)
    return out


# ---------------------------------------------------------------------------------------------
# Sinc resampler and the resampled run

ZERO_CROSSINGS = 8
POINTS_PER_CROSSING = 512
KERNEL_TABLE_SIZE = ZERO_CROSSINGS * POINTS_PER_CROSSING + 2
PHASES = 256
LOWEST_MODEL_RATE = NOMINAL_RATE * math.pow(2.0, -2.5)
HIGHEST_MODEL_RATE = NOMINAL_RATE * math.pow(2.0, 1.25)


def _bessel_i0(x):
    quarter_x2 = 0.25 * x * x
    term = total = 1.0
    k = 1
    while k < 100 and term > 1.0e-17 * total:
        term *= quarter_x2 / (float(k) * float(k))
        total += term
        k += 1
    return total


def kaiser_kernel_table():
    """W[i] = sinc(pi i / 512) I0(8 sqrt(1 - min(1, i/4096)^2)) / I0(8), i = 0..4097."""
    last = ZERO_CROSSINGS * POINTS_PER_CROSSING
    i0_beta = _bessel_i0(8.0)
    table = np.empty(KERNEL_TABLE_SIZE, F32)
    for i in range(KERNEL_TABLE_SIZE):
        x = math.pi * i / POINTS_PER_CROSSING
        sinc = 1.0 if i == 0 else math.sin(x) / x
        r = min(1.0, float(i) / last)
        table[i] = F32(sinc * _bessel_i0(8.0 * math.sqrt(1.0 - r * r)) / i0_beta)
    return table


KERNEL_TABLE = kaiser_kernel_table()


class SincResampler:
    """Configuration and kernel rows of one resampler; evaluation is batched (dot4)."""

    def __init__(self, minimum_cutoff):
        self.minimum_cutoff = minimum_cutoff
        self.allocated_taps = (2 * math.ceil(ZERO_CROSSINGS / minimum_cutoff) + 5) & ~3
        self.cutoff = 0.0
        self.half_width = 0
        self.taps = 0

    def configure(self, requested):
        c = max(self.minimum_cutoff, requested)
        if abs(c - self.cutoff) < 0.002 * c:
            return
        self.cutoff = c
        self.half_width = math.ceil(ZERO_CROSSINGS / c)
        self.taps = min(self.allocated_taps, (2 * self.half_width + 3) & ~3)

    def config(self):
        return (self.cutoff, self.half_width, self.taps)


def kernel_row(cutoff, half_width, taps, phase):
    j = np.arange(taps)
    t = np.abs(((j - half_width + 1).astype(np.float64) - phase / float(PHASES)) * cutoff) * POINTS_PER_CROSSING
    inside = (j < 2 * half_width) & (t < ZERO_CROSSINGS * POINTS_PER_CROSSING)
    t = np.where(inside, t, 0.0)
    index = t.astype(np.int64)
    frac = t - index
    a = KERNEL_TABLE[index].astype(np.float64)
    b = KERNEL_TABLE[index + 1].astype(np.float64)
    return np.where(inside, cutoff * (a + frac * (b - a)), 0.0).astype(F32)


def dot4(x, w):
    """Rows of x . w summed as the plug-in does: four running sums, then (0 + 2) + (1 + 3)."""
    prod = (x * w).astype(F32)
    acc = np.zeros((x.shape[0], 4), F32)
    for r in range(0, x.shape[1], 4):
        acc = acc + prod[:, r:r + 4]
    return (acc[:, 0] + acc[:, 2]) + (acc[:, 1] + acc[:, 3])


def evaluate(history, evaluations):
    """Values of a ring at the planned evaluations [(config, position), ...].

    `history` holds every sample written to the ring, in order; reads before the first
    sample see zeros (a reset ring)."""
    result = np.zeros(len(evaluations), F32)
    if not evaluations:
        return result
    pad = 4096
    padded = np.concatenate([np.zeros(pad, F32), np.asarray(history, F32), np.zeros(pad, F32)])
    by_config = {}
    for n, (config, position) in enumerate(evaluations):
        by_config.setdefault(config, []).append((n, position))
    for (cutoff, half_width, taps), items in by_config.items():
        if taps == 0:
            continue
        index = np.array([n for n, _ in items])
        position = np.array([p for _, p in items], dtype=np.float64)
        base = np.floor(position)
        phase = np.minimum(PHASES - 1, ((position - base) * PHASES).astype(np.int64))
        first = base.astype(np.int64) - half_width + 1 + pad
        rows = np.zeros((PHASES, taps), F32)
        for p in np.unique(phase):
            rows[p] = kernel_row(cutoff, half_width, taps, p)
        x = padded[first[:, None] + np.arange(taps)[None, :]]
        result[index] = dot4(x, rows[phase])
    return result


def clamp_model_rate(rate):
    if not math.isfinite(rate):
        return NOMINAL_RATE
    return min(max(rate, LOWEST_MODEL_RATE), HIGHEST_MODEL_RATE)


def plan_run(host_rate, blocks):
    """Where each model sample comes from and where each host output goes.

    blocks: [(number of host samples, model rate), ...]. Follows the plug-in's control
    flow exactly (it does not depend on the signal)."""
    down = SincResampler(0.95 * min(1.0, LOWEST_MODEL_RATE / host_rate))
    up = SincResampler(0.95 * min(0.3, host_rate / HIGHEST_MODEL_RATE))
    model_source = []   # per model sample: ("direct", host index) or ("down", evaluation index)
    model_rate = []
    host_source = []    # per host sample: ("direct", model index) or ("up", evaluation index)
    down_evals, up_evals = [], []
    ring_input = []     # host indices written to the input ring
    ring_output = []    # model indices written to the output ring
    block_ends = []     # model samples produced by the end of each block
    phase = 0.0
    host_index = 0
    for count, rate in blocks:
        rate = clamp_model_rate(rate)
        q = rate / host_rate
        if abs(q - 1.0) < 1.0e-6:
            for _ in range(count):
                model_source.append(("direct", host_index))
                model_rate.append(rate)
                host_source.append(("direct", len(model_source) - 1))
                host_index += 1
            block_ends.append(len(model_source))
            continue
        down.configure(0.95 * min(1.0, q))
        up.configure(0.95 * min(1.0, 1.0 / q))
        for _ in range(count):
            ring_input.append(host_index)
            phase += q
            while phase >= 1.0:
                phase -= 1.0
                p = float(len(ring_input) - 1) - phase / q - down.half_width
                down_evals.append((down.config(), p))
                model_source.append(("down", len(down_evals) - 1))
                model_rate.append(rate)
                ring_output.append(len(model_source) - 1)
            up_evals.append((up.config(), float(len(ring_output) - 1) + phase - up.half_width))
            host_source.append(("up", len(up_evals) - 1))
            host_index += 1
        block_ends.append(len(model_source))
    return {"model_source": model_source, "model_rate": model_rate, "host_source": host_source,
            "down": down_evals, "up": up_evals, "ring_input": ring_input, "ring_output": ring_output,
            "block_ends": block_ends}


def model_inputs(plan, x_host):
    x_host = np.asarray(x_host, F32)
    down = evaluate(x_host[plan["ring_input"]], plan["down"])
    return np.array([x_host[i] if kind == "direct" else down[i] for kind, i in plan["model_source"]], F32)


def host_outputs(plan, y_model):
    up = evaluate(y_model[plan["ring_output"]], plan["up"])
    return np.array([y_model[i] if kind == "direct" else up[i] for kind, i in plan["host_source"]], F32)


# ---------------------------------------------------------------------------------------------
# The input DC blocker of voices 1..3

# The circuits take their input through coupling capacitors: a model fed DC or a drift
# below hearing makes something of it that they never would.
DC_BLOCK_HZ = 5.0


def dc_block_coefficients(host_rate):
    """Second-order Butterworth high-pass at DC_BLOCK_HZ, computed as the plug-in does."""
    k = math.tan(3.14159265358979323846 * DC_BLOCK_HZ / host_rate)
    root2 = math.sqrt(2.0)
    norm = 1.0 / (1.0 + root2 * k + k * k)
    return (norm, -2.0 * norm, norm), (1.0, 2.0 * (k * k - 1.0) * norm, (1.0 - root2 * k + k * k) * norm)


def dc_block(x, host_rate):
    """The high-pass in double as the plug-in runs it (transposed direct form:
    y = z1 + b0 x, z1 = z2 + x b1 - y a1, z2 = x b2 - y a2), float32 out."""
    b, a = dc_block_coefficients(host_rate)
    x = np.asarray(x, F32).astype(np.float64)
    try:
        from scipy.signal import lfilter  # the same operations, in C
        return lfilter(b, a, x).astype(F32)
    except ImportError:
        out, z1, z2 = np.empty(len(x), F32), 0.0, 0.0
        for i, v in enumerate(x.tolist()):
            y = z1 + b[0] * v
            z1 = z2 + v * b[1] - y * a[1]
            z2 = v * b[2] - y * a[2]
            out[i] = y
        return out


# The circuits hand their output on through a coupling capacitor too: one pole, so a model's
# own DC and slow swells go as they would at the next stage's input.
OUTPUT_BLOCK_HZ = 5.0


def output_block_coefficients(host_rate):
    """First-order high-pass at OUTPUT_BLOCK_HZ (bilinear), computed as the plug-in does."""
    k = math.tan(3.14159265358979323846 * OUTPUT_BLOCK_HZ / host_rate)
    b0 = 1.0 / (1.0 + k)
    return (b0, -b0), (1.0, (k - 1.0) / (k + 1.0))


def output_block(y, host_rate, state=0.0):
    """The output high-pass in double as the plug-in runs it (y = z + b0 x, z = x b1 - y a1),
    float32 out; `state` is z before the first sample."""
    b, a = output_block_coefficients(host_rate)
    x = np.asarray(y, F32).astype(np.float64)
    try:
        from scipy.signal import lfilter  # the same operations, in C
        return lfilter(b, a, x, zi=[state])[0].astype(F32)
    except ImportError:
        out, z = np.empty(len(x), F32), float(state)
        for i, v in enumerate(x.tolist()):
            o = z + b[0] * v
            z = v * b[1] - o * a[1]
            out[i] = o
        return out


# ---------------------------------------------------------------------------------------------
# A whole channel

def render(lstm, eq, cases):
    """Runs one voice over several channels at once, as the plug-in would.

    lstm: arrays of a voice LSTM (kind 1 or 2); eq: arrays of a NeuralEq set or None.
    cases: dicts with "input" (float32 host samples), "host_rate", "blocks" [(n, model rate)]
    and, for voices 1..3, "conditioning" (l). Returns a list of dicts with "output" (host
    samples), the model-rate intermediates (x, y, features) and, for the feature voices,
    "onset_time" after each block (what the wah sweep reads between blocks)."""
    features_voice = "W_lvl" in lstm
    plans = [plan_run(c["host_rate"], c["blocks"]) for c in cases]
    xs = [model_inputs(p, c["input"] if features_voice else dc_block(c["input"], c["host_rate"]))
          for p, c in zip(plans, cases)]
    steps = max(len(x) for x in xs)
    batch = len(cases)

    def padded(arrays):
        out = np.zeros((batch, steps), F32)
        for b, a in enumerate(arrays):
            out[b, :len(a)] = a
        return out

    x = padded(xs)
    if features_voice:
        feats = [compute_features(xm, p["model_rate"]) for xm, p in zip(xs, plans)]
        level = padded([f["level"] for f in feats])
        onset = padded([f["onset"] for f in feats])
        square = padded([f["square"] for f in feats])
        inputs = np.stack([x, level, onset, square], axis=2)
        bias = np.tile(lstm["b"], (batch, 1))
    else:
        feats = [None] * batch
        inputs = x[:, :, None]
        bias = np.stack([conditioned_bias(lstm, c.get("conditioning", 0.0)) for c in cases])

    y = lstm_run(lstm, inputs, bias)
    if features_voice and eq is not None:
        y = neural_eq_run(eq, x, y, level, onset, square)

    results = []
    for b, (p, xm) in enumerate(zip(plans, xs)):
        ym = y[b, :len(xm)]
        out = host_outputs(p, ym)
        if not features_voice:
            out = output_block(out, cases[b]["host_rate"])
        result = {"output": out, "x": xm, "y": ym, "features": feats[b]}
        if feats[b] is not None:
            timer = feats[b]["onset_time"]
            result["onset_time"] = np.array([timer[n - 1] if n > 0 else ONSET_TIME_LIMIT
                                             for n in p["block_ends"]], F32)
        results.append(result)
    return results
