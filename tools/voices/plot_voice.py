#!/usr/bin/python3
"""Picture of a voice against its reference, for docs/voices.

    /usr/bin/python3 tools/voices/plot_voice.py KEPT.wav OUT.png [--title TEXT]

KEPT.wav is a file that `evaluate --keep` writes (model input, reference, model output).
Top: 25 ms of waveform around the loudest moment; bottom: spectrograms of reference and
model side by side. 900 x 500 pixels.
"""

import argparse
import io

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import soundfile  # noqa: E402
from PIL import Image  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kept")
    parser.add_argument("png")
    parser.add_argument("--title", default="")
    args = parser.parse_args()

    data, rate = soundfile.read(args.kept, dtype="float64", always_2d=True)
    reference, model = data[:, 1], data[:, 2]
    esr = np.sum((model - reference) ** 2) / max(1e-20, np.sum(reference ** 2))

    fig = plt.figure(figsize=(9, 5), dpi=100)
    grid = fig.add_gridspec(2, 2, height_ratios=[1, 1.2])
    wave = fig.add_subplot(grid[0, :])
    # The detail window sits on the strongest stretch, where the two differ most audibly.
    window = int(0.025 * rate)
    energy = np.convolve(reference ** 2, np.ones(window), mode="valid")
    start = int(np.argmax(energy))
    t = (start + np.arange(window)) / rate * 1000.0
    wave.plot(t, reference[start:start + window], label="reference", color="#1f4e79", linewidth=1.2)
    wave.plot(t, model[start:start + window], label="model", color="#d9822b", linewidth=1.0, linestyle="--")
    wave.set_xlabel("ms")
    wave.set_ylabel("amplitude")
    wave.legend(loc="upper right", fontsize=8)
    wave.set_title(f"{args.title}  (ESR {esr:.4f} on the whole clip)", fontsize=10)

    vmax = None
    for k, (name, y) in enumerate((("reference", reference), ("model", model))):
        ax = fig.add_subplot(grid[1, k])
        _, _, _, image = ax.specgram(y + 1e-9, NFFT=1024, Fs=rate, noverlap=768, cmap="magma",
                                     scale="dB", vmin=-140 if vmax is None else None)
        if vmax is None:
            vmax = image.get_clim()
        else:
            image.set_clim(*vmax)
        ax.set_ylim(0, 12000)
        ax.set_title(name, fontsize=9)
        ax.set_xlabel("s")
        if k == 0:
            ax.set_ylabel("Hz")
    fig.tight_layout()
    # A 64-colour palette keeps the spectrograms readable at a third of the file size.
    buffer = io.BytesIO()
    fig.savefig(buffer, dpi=100, format="png")
    buffer.seek(0)
    image = Image.open(buffer).convert("RGB").quantize(colors=64, method=Image.Quantize.MEDIANCUT)
    image.save(args.png, optimize=True)


if __name__ == "__main__":
    main()
