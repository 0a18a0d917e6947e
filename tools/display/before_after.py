#!/usr/bin/python3
"""Puts two band-display frames side by side with their difference (four times as bright, so
it shows) and prints how far apart they are.
Usage: before_after.py BEFORE.png AFTER.png OUT.png"""
import sys

import numpy as np
from PIL import Image, ImageDraw


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    before = Image.open(sys.argv[1]).convert("RGB")
    after = Image.open(sys.argv[2]).convert("RGB")
    if before.size != after.size:
        sys.exit("the frames differ in size: %s and %s" % (before.size, after.size))
    a = np.asarray(before).astype(int)
    b = np.asarray(after).astype(int)
    d = np.abs(a - b).max(axis=2)

    w, h = before.size
    label = 14 if h < 400 else 28
    sheet = Image.new("RGB", (3 * w, h + label), (24, 25, 25))
    sheet.paste(before, (0, label))
    sheet.paste(after, (w, label))
    sheet.paste(Image.fromarray(np.clip(4 * d, 0, 255).astype(np.uint8)).convert("RGB"), (2 * w, label))
    draw = ImageDraw.Draw(sheet)
    for i, text in enumerate(("before", "after", "difference x 4")):
        draw.text((i * w + 4, 1), text, fill=(210, 211, 211))
    sheet.save(sys.argv[3])

    print("%s: %d x %d, largest channel difference %d of 255, mean %.3f, "
          "pixels apart by more than 8: %.2f %%, by more than 24: %.3f %%"
          % (sys.argv[3], w, h, d.max(), d.mean(), 100.0 * (d > 8).mean(), 100.0 * (d > 24).mean()))


if __name__ == "__main__":
    main()
