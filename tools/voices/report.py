#!/usr/bin/python3
"""Measures the embedded voices and rewrites the results in docs/voices.md.

    /usr/bin/python3 tools/voices/report.py [--voices fuzz,...] [--no-loudness]

Per voice: training time and the best validation ESR from checkpoints/VOICE.pt, the ESR
per drive setting on the stored validation and test pairs through the C++ path
(`evaluate`), a picture of reference against model on the test medley (docs/voices/VOICE.png)
and the plug-in's loudness against dry across Drive (`loudness_check.py`, on the dry test
medley). Then per family: the ESR of every family of the test set and of the held-out family,
the steady sines, what each model adds below 20 Hz, and the loudness per instrument family
(`loudness_families.py`). Needs the tools built (build/tools/torvane-voice-run, torvane-render) with the
exported weights embedded. Replaces the text between the results markers in docs/voices.md.
"""

import argparse
import importlib.machinery
import importlib.util
import os
import subprocess
import sys

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "training"))
import loudness_check  # noqa: E402
import loudness_families  # noqa: E402
import references  # noqa: E402
from common import DATA_DIR as TRAINING_DATA, DRIVE_GRID  # noqa: E402


def load_evaluate():
    loader = importlib.machinery.SourceFileLoader("evaluate", os.path.join(HERE, "evaluate"))
    spec = importlib.util.spec_from_loader("evaluate", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


VOICES = ("fuzz", "mouse", "wooly", "saw", "bassy")
PICTURE_DRIVE = 0.6
DOC = os.path.join(ROOT, "docs", "voices.md")
BEGIN, END = "<!-- results: written by tools/voices/report.py -->", "<!-- end of results -->"
DRY_TEST = os.path.join(TRAINING_DATA, "material", "test_00_medley.wav")


def training_summary(voice):
    import torch
    state = torch.load(os.path.join(HERE, "checkpoints", f"{voice}.pt"))
    return {"lstm_minutes": state["trained_seconds"]["lstm"] / 60, "eq_minutes": state["trained_seconds"].get("eq", 0) / 60,
            "epochs": state["epochs"]["lstm"], "best_val": state["best_esr"],
            "eq_trained": state["epochs"].get("eq", 0) > 0}


def highpassed_esr(reference, model):
    b, a = signal.butter(2, 30.0, "highpass", fs=44100)
    t, y = signal.lfilter(b, a, reference), signal.lfilter(b, a, model)
    return float(np.sum((y - t) ** 2) / max(1e-20, np.sum(t ** 2)))


def esr_row(results):
    values = [r[0] for r in results.values()]
    return values, float(np.mean(values))


FAMILY_ORDER = ("gm", "additive", "subtractive", "struck", "sustained", "sines", "offsets", "quiet", "plucked")


def family_lines(evaluate, voices):
    """Tables per family: ESR on the test set's families and the held-out family, the steady
    sines, and what the models add below 20 Hz."""
    esr = ["", "### Error-to-signal ratio per family (C++ path; mean over the six settings · worst setting)", "",
           "Test set, one clip per family at every setting; `plucked` is the held-out family, which no training "
           "or validation clip comes from. `quiet` is judged where its reference is above -50 dBFS RMS (its "
           "loud settings); below that the model's own level is in the next table.", "",
           "| Voice | " + " | ".join(f + (" (held out)" if f == "plucked" else "") for f in FAMILY_ORDER) + " |",
           "| --- | " + " | ".join("---" for _ in FAMILY_ORDER) + " |"]
    sines = ["", "### Steady sines (100 Hz to 5 kHz at -30, -18 and -6 dBFS, every setting)", "",
             "| Voice | cases at ESR <= 0.05 | worst ESR | worst sine | between harmonics, model / reference (dB, worst) |",
             "| --- | --- | --- | --- | --- |"]
    low = ["", "### What the models add below 20 Hz (dB re the reference's energy, worst clip and setting)", "",
           "| Voice | added DC, val / test / held out | drift below 20 Hz, val / test / held out | quiet family at its loudest setting, model / reference (dBFS RMS) |",
           "| --- | --- | --- | --- |"]
    past = ["", "### Past the pot's end (C++ path; test families and the held-out one, Drive 36 · Drive 50)", "",
            "| Voice | " + " | ".join(f + (" (held out)" if f == "plucked" else "") for f in FAMILY_ORDER) + " |",
            "| --- | " + " | ".join("---" for _ in FAMILY_ORDER) + " |"]
    for voice in voices:
        summaries, past_summaries = {}, {}
        beyond = references.past_pot_drives(voice, references.PAST_POT_EVAL_DRIVES)
        for set_name in ("val", "test", "heldout", "sines"):
            rows = evaluate.evaluate_clips(voice, evaluate.set_cases(voice, set_name, DRIVE_GRID + beyond))
            past_summaries[set_name] = evaluate.family_summary([r for r in rows if r["l"] > 1.0])
            rows = [r for r in rows if r["l"] <= 1.0]
            summaries[set_name] = evaluate.family_summary(rows)
            if set_name == "sines":
                out = evaluate.sine_set_rows(voice, rows)
                worst = max(out, key=lambda o: o["esr"])
                inh = max(out, key=lambda o: o["model_db"])
                passed = sum(o["esr"] <= evaluate.SINE_GOAL_ESR for o in out)
                sines.append(f"| {voice} | {passed} of {len(out)} | {worst['esr']:.4f} | {worst['hz']:.0f} Hz at "
                             f"{worst['dbfs']:+.0f} dBFS, {references.setting_label(worst['l'])} | {inh['model_db']:.1f} / "
                             f"{inh['reference_db']:.1f} |")
        test = {**summaries["test"], **summaries["heldout"]}
        cells = [f"{test[f]['mean']:.4f} · {test[f]['worst']:.4f}" if f in test and np.isfinite(test[f]["mean"]) else "–"
                 for f in FAMILY_ORDER]
        esr.append(f"| {voice} | " + " | ".join(cells) + " |")
        if beyond:
            beyond_test = {**past_summaries["test"], **past_summaries["heldout"]}
            past.append(f"| {voice} | " + " | ".join(
                " · ".join(f"{beyond_test[f]['esr'].get(d, float('nan')):.4f}" for d in beyond)
                if f in beyond_test else "–" for f in FAMILY_ORDER) + " |")
        sets = ("val", "test", "heldout")
        dc = " / ".join(f"{max(s['added_dc_db'] for s in summaries[n].values() if np.isfinite(s['added_dc_db'])):.1f}"
                        for n in sets)
        drift = " / ".join(f"{max(s['drift_db'] for s in summaries[n].values() if np.isfinite(s['drift_db'])):.1f}"
                           for n in sets)
        quiet = max(summaries[n]["quiet"]["model_dbfs"] for n in ("val", "test") if "quiet" in summaries[n])
        quiet_ref = max(summaries[n]["quiet"]["reference_dbfs"] for n in ("val", "test") if "quiet" in summaries[n])
        low.append(f"| {voice} | {dc} | {drift} | {quiet:.1f} / {quiet_ref:.1f} |")
        print(f"{voice}: families measured", flush=True)
    return esr + past + sines + low


def family_loudness_lines(voices):
    table = loudness_families.measure(voices)
    s = loudness_families.summary(table, voices)
    fams = list(table)
    lines = ["", f"### Loudness per instrument family (dB against dry, whole plug-in at default settings)", "",
             "Each family is a few phrases from the GM bank and from the instruments made in code, at peaks of "
             "-12 to -6 dBFS (`tools/voices/loudness_families.py`). At the default Drive:", "",
             "| Voice | " + " | ".join(fams) + " | worst | Drive range, all families |",
             "| --- | " + " | ".join("---" for _ in fams) + " | --- | --- |"]
    for v in voices:
        r = s[v]
        lines.append(f"| {v} | " + " | ".join(f"{r['levels'][f]:+.1f}" for f in fams)
                     + f" | {r['worst_default_db']:.1f} | {r['range_db'][0]:+.1f} … {r['range_db'][1]:+.1f} |")
    spread = [max(s[v]["levels"][f] for v in voices) - min(s[v]["levels"][f] for v in voices) for f in fams]
    lines.append("| spread of the voices | " + " | ".join(f"{x:.1f}" for x in spread) + " | | |")
    for f in fams:
        lines += ["", f"{f}, across Drive:", "",
                  "| Voice | " + " | ".join(f"{d}" for d in loudness_families.DRIVES) + " |",
                  "| --- | " + " | ".join("---" for _ in loudness_families.DRIVES) + " |"]
        for v in voices:
            lines.append(f"| {v} | " + " | ".join(f"{table[f][v][d]:+.1f}" for d in loudness_families.DRIVES) + " |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--voices", default=",".join(VOICES))
    parser.add_argument("--no-loudness", action="store_true")
    parser.add_argument("--no-families", action="store_true")
    args = parser.parse_args()
    voices = args.voices.split(",")
    evaluate = load_evaluate()
    keep = os.path.join(ROOT, "build", "voice-report")
    os.makedirs(os.path.join(ROOT, "docs", "voices"), exist_ok=True)

    lines = [BEGIN, "", "### Error-to-signal ratio per drive setting (C++ path, whole 5 s medleys)", ""]
    header = None
    highpassed = ["", "Test set after the plug-in's fixed 30 Hz output high-pass (second-order Butterworth), "
                  "which removes offsets and swings below 30 Hz:", "",
                  "| Voice | " + " | ".join(f"l = {l:.1f}" for l in (0.0, 0.2, 0.4, 0.6, 0.8, 1.0)) + " | Mean |",
                  "| --- | " + " | ".join("---" for _ in range(6)) + " | --- |"]
    training_lines = ["", "### Training", "",
                      "| Voice | LSTM training | Epochs | NeuralEq | Best validation ESR during training |",
                      "| --- | --- | --- | --- | --- |"]
    for voice in voices:
        summary = training_summary(voice)
        rows = {}
        for set_name in ("val", "test"):
            # The medley alone: one clip per setting, as the tables have always shown.
            results = evaluate.evaluate(voice, evaluate.stored_pairs(voice, set_name, family="gm"),
                                        keep=os.path.join(keep, set_name))
            rows[set_name] = (list(results), *esr_row(results))
            if set_name == "test":
                test_results = results
        drives = rows["test"][0]
        if header is None:
            header = drives
            lines += ["| Voice | Set | " + " | ".join(f"l = {l:.1f}" for l in drives) + " | Mean |",
                      "| --- | --- | " + " | ".join("---" for _ in drives) + " | --- |"]
        for set_name in ("val", "test"):
            _, values, mean = rows[set_name]
            lines.append(f"| {voice} | {set_name} | " + " | ".join(f"{v:.4f}" for v in values) + f" | {mean:.4f} |")
        heard = [highpassed_esr(r[2], r[3]) for r in test_results.values()]
        highpassed.append(f"| {voice} | " + " | ".join(f"{v:.4f}" for v in heard) + f" | {np.mean(heard):.4f} |")
        eq = f"trained {summary['eq_minutes']:.1f} min" if summary["eq_trained"] else ("identity" if voice in ("saw", "bassy") else "–")
        training_lines.append(f"| {voice} | {summary['lstm_minutes']:.1f} min | {summary['epochs']} | {eq} | "
                              f"{summary['best_val']:.4f} |")
        subprocess.run([sys.executable, os.path.join(HERE, "plot_voice.py"),
                        os.path.join(keep, "test", f"{voice}__l{PICTURE_DRIVE:.1f}.wav"),
                        os.path.join(ROOT, "docs", "voices", f"{voice}.png"),
                        "--title", f"{voice}, test medley, l = {PICTURE_DRIVE}"], check=True)
        print(f"{voice}: test mean ESR {rows['test'][2]:.4f}", flush=True)
    lines += highpassed + training_lines

    if not args.no_loudness:
        table = loudness_check.measure(DRY_TEST, voices)
        drives = loudness_check.DRIVES
        lines += ["", "### Loudness of the plug-in against dry (dB, RMS, test medley, default settings)", "",
                  "| Voice | " + " | ".join(f"Drive {d}" for d in drives) + " |",
                  "| --- | " + " | ".join("---" for _ in drives) + " |"]
        for voice, row in table.items():
            lines.append(f"| {voice} | " + " | ".join(f"{row[d]:+.1f}" for d in drives) + " |")
        at_default = [table[v][0] for v in table]
        worst = max(abs(x) for row in table.values() for x in row.values())
        lines += ["", f"Largest deviation from dry across the Drive range: {worst:.1f} dB. "
                      f"Spread of the {len(table)} voices at the default Drive (0): {max(at_default) - min(at_default):.1f} dB."]
    if not args.no_families:
        lines += family_lines(evaluate, voices)
        if not args.no_loudness:
            lines += family_loudness_lines(voices)
    lines += ["", END]

    with open(DOC) as f:
        text = f.read()
    start, stop = text.index(BEGIN), text.index(END) + len(END)
    with open(DOC, "w") as f:
        f.write(text[:start] + "\n".join(lines) + text[stop:])


if __name__ == "__main__":
    main()
