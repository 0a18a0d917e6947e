#!/usr/bin/python3
"""Runs a circuit template through ngspice on a sample-exact grid, with a result cache.

The input is handed to the simulator as a piecewise-linear file source with one point
per sample; the simulator keeps its own step at most a quarter sample and interpolates
its output back onto the sample grid, so output sample k is the node voltage at
t = k / 44100 exactly and output length always equals input length.

A silent pre-roll lets coupling capacitors and bias settle after the operating point;
its last few milliseconds give the quiescent output level, which is subtracted.
Results are cached under data/sim/ by a hash of netlist, devices, drive, pre-roll
and input samples, so a rerun costs nothing.
"""

import hashlib
import os
import resource
import string
import subprocess
import tempfile

import numpy as np

from common import DATA_DIR, SAMPLE_RATE, nice_prefix

CIRCUIT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "circuits")
CACHE_DIR = os.path.join(DATA_DIR, "sim")
SIM_VERSION = 1  # bump when the way results are produced changes
OVERSAMPLE = 4  # internal step limit: a quarter of a sample
PREROLL_SECONDS = 0.3
QUIESCENT_SECONDS = 0.01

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

# CPU seconds spent inside ngspice by this process, and audio seconds simulated (cache misses).
stats = {"cpu_seconds": 0.0, "audio_seconds": 0.0, "runs": 0, "cached": 0}


class SimulationError(RuntimeError):
    pass


def template_text(circuit):
    with open(os.path.join(CIRCUIT_DIR, circuit + ".cir")) as f:
        return f.read()


def devices_text():
    with open(os.path.join(CIRCUIT_DIR, "devices.lib")) as f:
        return f.read()


def netlist(circuit, drive, input_file, raw_file, samples):
    tstep = 1.0 / SAMPLE_RATE
    text = string.Template(template_text(circuit)).substitute(
        DRIVE=f"{drive:.6f}",
        SOURCE=_SOURCE.format(file=input_file),
        ANALYSIS=_ANALYSIS.format(tstep=tstep, tstop=(samples - 1) * tstep, tmax=tstep / OVERSAMPLE,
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


def cache_key(circuit, drive, x):
    h = hashlib.sha256()
    for part in (str(SIM_VERSION), template_text(circuit), devices_text(), f"{drive:.6f}",
                 f"{PREROLL_SECONDS}", f"{OVERSAMPLE}"):
        h.update(part.encode())
        h.update(b"\0")
    h.update(np.ascontiguousarray(x, dtype="<f8").tobytes())
    return h.hexdigest()[:24]


def simulate(circuit, x, drive, use_cache=True):
    """Output of circuit `circuit` at drive setting `drive` (0..1) for input x (volts), DC removed."""
    x = np.asarray(x, dtype=np.float64)
    key = cache_key(circuit, drive, x)
    path = os.path.join(CACHE_DIR, circuit, key + ".npy")
    if use_cache and os.path.exists(path):
        stats["cached"] += 1
        return np.load(path)

    pre = int(round(PREROLL_SECONDS * SAMPLE_RATE))
    full = np.concatenate([np.zeros(pre), x])
    n = len(full)
    with tempfile.TemporaryDirectory(prefix="torvane-sim-") as work:
        input_file = os.path.join(work, "input.txt")
        raw_file = os.path.join(work, "out.raw")
        times = np.arange(n) / SAMPLE_RATE
        np.savetxt(input_file, np.column_stack([times, full]), fmt="%.17g")
        cir = os.path.join(work, "circuit.cir")
        with open(cir, "w") as f:
            f.write(netlist(circuit, drive, input_file, raw_file, n))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        # Batch runs end with a non-zero status even when they succeed; the data decides.
        proc = subprocess.run(nice_prefix() + ["ngspice", "-b", cir], cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        stats["cpu_seconds"] += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        stats["audio_seconds"] += n / SAMPLE_RATE
        stats["runs"] += 1
        if not os.path.exists(raw_file):
            raise SimulationError(f"{circuit}: no output\n{proc.stdout[-2000:]}")
        t, (y,) = read_raw(raw_file, 1)
    if len(y) != n:
        raise SimulationError(f"{circuit}: {len(y)} output samples for {n} input samples\n{proc.stdout[-2000:]}")
    if np.max(np.abs(t - np.arange(n) / SAMPLE_RATE)) > 1e-3 / SAMPLE_RATE:
        raise SimulationError(f"{circuit}: output is off the sample grid")
    if not np.all(np.isfinite(y)):
        raise SimulationError(f"{circuit}: non-finite output")
    quiet = int(round(QUIESCENT_SECONDS * SAMPLE_RATE))
    y = y[pre:] - np.mean(y[pre - quiet:pre])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    np.save(path, y)
    return y
