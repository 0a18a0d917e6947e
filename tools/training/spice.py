#!/usr/bin/python3
"""Runs a circuit template through ngspice and returns what a converter would record, cached.

The input is upsampled to GRID times 44.1 kHz and handed to the simulator as a
piecewise-linear file source with one point per fine sample; the simulator keeps its own
step at most half a fine sample and interpolates its output onto the fine grid. A steep
linear-phase low-pass (flat to 20 kHz, 100 dB down from 22.05 kHz) then takes the output
back to 44.1 kHz, its delay removed exactly, so output sample k stands for t = k / 44100
and output length always equals input length. Sampling the circuit at 44.1 kHz directly
folds everything above 22 kHz (a clipping fuzz makes plenty) back into the audio band.

A silent pre-roll lets coupling capacitors and bias settle after the operating point;
a few milliseconds before the input starts give the quiescent output level, which is
subtracted. A short post-roll gives the low-pass what follows the last sample.
Results are cached under DATA_DIR/sim/ by a hash of netlist, devices, drive, grid,
pre-roll and input samples, so a rerun costs nothing.
"""

import functools
import hashlib
import os
import resource
import string
import subprocess
import tempfile

import numpy as np
from scipy import signal

from common import DATA_DIR, SAMPLE_RATE, nice_prefix

CIRCUIT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "circuits")
CACHE_DIR = os.path.join(DATA_DIR, "sim")
SIM_VERSION = 2  # bump when the way results are produced changes
GRID = 4  # simulated points per output sample; 1 samples the circuit at 44.1 kHz unfiltered
# The simulator's own step limit. At one step per fine sample, its interpolation onto the grid
# left folded-looking content 41 dB below a clipped 2489 Hz sine; at half that, 66 dB.
MAX_STEP = 1.0 / (8 * SAMPLE_RATE)
UNFILTERED_MAX_STEP = 1.0 / (4 * SAMPLE_RATE)  # what the 44.1 kHz references used
PREROLL_SECONDS = 0.3
QUIESCENT_SECONDS = 0.01
# The quiescent level is read this long before the input starts: the upsampled input's
# filter rings about 1.5 ms ahead of it.
QUIESCENT_GUARD_SECONDS = 0.003
PASS_HZ, STOP_HZ, STOP_DB = 20000.0, 22050.0, 100.0

_ANALYSIS = """.options interp
.tran {tstep:.17g} {tstop:.17g} 0 {tmax:.17g}
.control
set filetype=binary
run
write {raw} v(out)
quit
.endc"""

_SOURCE = """A_INPUT %v([src]) insrc
.model insrc filesource (file="{file}" amploffset=[0] amplscale=[1] timeoffset=0 timescale=1
+ timerelative=false amplstep=false)"""

# False makes a cache miss an error: an evaluation beside a running build must not simulate.
ALLOW_RUNS = True

# CPU seconds spent inside ngspice by this process, and audio seconds simulated (cache misses).
stats = {"cpu_seconds": 0.0, "audio_seconds": 0.0, "runs": 0, "cached": 0}


class SimulationError(RuntimeError):
    pass


@functools.lru_cache(maxsize=None)
def antialias_filter(grid=GRID, rate=SAMPLE_RATE):
    """Odd-length symmetric FIR at grid x rate, unity gain: both the input's interpolation
    and the output's decimation filter. Its band edges scale with the outer rate, so at
    88.2 kHz it keeps what lies below 40 kHz."""
    fine = grid * rate
    pass_hz, stop_hz = PASS_HZ * rate / SAMPLE_RATE, STOP_HZ * rate / SAMPLE_RATE
    taps, beta = signal.kaiserord(STOP_DB, (stop_hz - pass_hz) / (0.5 * fine))
    taps |= 1  # odd: the centre tap is the delay, a whole number of fine samples
    return signal.firwin(taps, 0.5 * (pass_hz + stop_hz), window=("kaiser", beta), fs=fine)


def postroll_samples(grid=GRID, rate=SAMPLE_RATE):
    return 0 if grid == 1 else (len(antialias_filter(grid, rate)) // 2) // grid + 8


def upsample(x, grid=GRID, rate=SAMPLE_RATE):
    """x (at rate) at grid x rate, sample k of x at fine sample grid * k."""
    return x if grid == 1 else signal.resample_poly(x, grid, 1, window=antialias_filter(grid, rate))


def decimate(y, grid=GRID, rate=SAMPLE_RATE):
    """Fine-grid y band-limited and back at rate, fine sample grid * k at sample k."""
    return y if grid == 1 else signal.resample_poly(y, 1, grid, window=antialias_filter(grid, rate))


def max_step(grid):
    return MAX_STEP if grid > 1 else UNFILTERED_MAX_STEP


def template_text(circuit):
    with open(os.path.join(CIRCUIT_DIR, circuit + ".cir")) as f:
        return f.read()


def devices_text():
    with open(os.path.join(CIRCUIT_DIR, "devices.lib")) as f:
        return f.read()


def netlist(circuit, drive, input_file, raw_file, points, grid=GRID):
    tstep = 1.0 / (grid * SAMPLE_RATE)
    text = string.Template(template_text(circuit)).substitute(
        DRIVE=f"{drive:.6f}",
        SOURCE=_SOURCE.format(file=input_file),
        ANALYSIS=_ANALYSIS.format(tstep=tstep, tstop=(points - 1) * tstep, tmax=max_step(grid),
                                  raw=raw_file))
    return text.replace(".include devices.lib", f'.include "{os.path.join(CIRCUIT_DIR, "devices.lib")}"')


def read_raw(path, variables):
    """Reads an ngspice binary raw file of real vectors: returns (time, [vectors])."""
    with open(path, "rb") as f:
        data = f.read()
    marker = data.find(b"Binary:\n")
    if marker < 0:
        raise SimulationError("raw file has no binary section")
    header = data[:marker].decode(errors="replace")
    points = int(header.split("No. Points:")[1].split()[0])
    values = np.frombuffer(data[marker + 8:], dtype="<f8")
    if values.size != points * (variables + 1):
        raise SimulationError(f"raw file holds {values.size} numbers, expected {points * (variables + 1)}")
    values = values.reshape(points, variables + 1)
    return values[:, 0], [values[:, i + 1] for i in range(variables)]


def cache_key(circuit, drive, x, grid=GRID, rate=SAMPLE_RATE):
    h = hashlib.sha256()
    # Only another rate adds a part, so every result cached at 44.1 kHz keeps its key.
    other_rate = [f"rate {rate}"] if rate != SAMPLE_RATE else []
    for part in [str(SIM_VERSION), template_text(circuit), devices_text(), f"{drive:.6f}",
                 f"{PREROLL_SECONDS}", f"{grid}", f"{max_step(grid):.6g}"] + other_rate:
        h.update(part.encode())
        h.update(b"\0")
    h.update(np.ascontiguousarray(x, dtype="<f8").tobytes())
    return h.hexdigest()[:24]


def run_ngspice(circuit, drive, u, grid):
    """Node voltage v(out) at every fine grid point for the fine-grid input u."""
    n = len(u)
    rate = grid * SAMPLE_RATE
    with tempfile.TemporaryDirectory(prefix="torvane-sim-") as work:
        input_file = os.path.join(work, "input.txt")
        raw_file = os.path.join(work, "out.raw")
        np.savetxt(input_file, np.column_stack([np.arange(n) / rate, u]), fmt="%.17g")
        cir = os.path.join(work, "circuit.cir")
        with open(cir, "w") as f:
            f.write(netlist(circuit, drive, input_file, raw_file, n, grid))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        # Batch runs end with a non-zero status even when they succeed; the data decides.
        proc = subprocess.run(nice_prefix() + ["ngspice", "-b", cir], cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        stats["cpu_seconds"] += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        stats["audio_seconds"] += n / rate
        stats["runs"] += 1
        if not os.path.exists(raw_file):
            raise SimulationError(f"{circuit}: no output\n{proc.stdout[-2000:]}")
        t, (y,) = read_raw(raw_file, 1)
    if len(y) != n:
        raise SimulationError(f"{circuit}: {len(y)} output points for {n} input points\n{proc.stdout[-2000:]}")
    if np.max(np.abs(t - np.arange(n) / rate)) > 1e-3 / rate:
        raise SimulationError(f"{circuit}: output is off the grid")
    if not np.all(np.isfinite(y)):
        raise SimulationError(f"{circuit}: non-finite output")
    return y


def simulate(circuit, x, drive, use_cache=True, grid=GRID, rate=SAMPLE_RATE):
    """Output of circuit `circuit` at drive setting `drive` (0..1) for input x (volts), DC removed.
    grid=1 is the old way, the circuit sampled at 44.1 kHz with no low-pass (for comparison).
    With rate 88200, x and the output are at 88.2 kHz and the simulator's grid is the same
    fine grid (grid x 44.1 kHz), so the output keeps the circuit's content up to 40 kHz."""
    x = np.asarray(x, dtype=np.float64)
    if rate != SAMPLE_RATE:
        if grid * SAMPLE_RATE % rate or grid * SAMPLE_RATE <= rate:
            raise ValueError(f"rate {rate} does not divide the simulator's grid")
    key = cache_key(circuit, drive, x, grid, rate)
    path = os.path.join(CACHE_DIR, circuit, key + ".npy")
    if use_cache and os.path.exists(path):
        stats["cached"] += 1
        return np.load(path)
    if not ALLOW_RUNS:
        raise SimulationError(f"{circuit} at l = {drive:g}: not simulated yet ({path})")

    step = grid * SAMPLE_RATE // rate  # fine samples per sample of x
    pre = int(round(PREROLL_SECONDS * rate))
    post = postroll_samples(step, rate)
    full = np.concatenate([np.zeros(pre), x, np.zeros(post)])
    y = decimate(run_ngspice(circuit, drive, upsample(full, step, rate), grid), step, rate)
    if len(y) != len(full):
        raise SimulationError(f"{circuit}: {len(y)} samples back for {len(full)}")
    quiet = int(round(QUIESCENT_SECONDS * rate))
    guard = int(round(QUIESCENT_GUARD_SECONDS * rate)) if grid > 1 else 0
    y = y[pre:pre + len(x)] - np.mean(y[pre - guard - quiet:pre - guard])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    np.save(path, y)
    return y
