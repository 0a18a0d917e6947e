#!/usr/bin/python3
"""Draws every picture the editor embeds, checks the committed ones, draws a contact sheet.

    /usr/bin/python3 tools/artwork/draw_artwork.py [--out DIR]     # write the pictures
    /usr/bin/python3 tools/artwork/draw_artwork.py --check [DIR]   # compare with DIR, exit 1 if off
    /usr/bin/python3 tools/artwork/draw_artwork.py --sheet [PATH]  # contact sheet only

DIR defaults to Resources/images, PATH to docs/images/artwork.png. With --sheet, the
pictures are written as well only when --out is given. Same command, same pixels.
"""

import argparse
import io
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import canvas  # noqa: E402
import pictures  # noqa: E402

IMAGES = os.path.join(ROOT, "Resources", "images")
SHEET = os.path.join(ROOT, "docs", "images", "artwork.png")

# File name -> (drawing function, width, height).
PICTURES = {
    "ring.png": (pictures.ring, 200, 200),
    "ring_lit.png": (pictures.ring_lit, 200, 200),
    "knob.png": (pictures.knob, 300, 300),
    "knob_rings.png": (pictures.knob_rings, 300, 300),
    "pill.png": (pictures.pill, 400, 200),
    "pill_lit.png": (pictures.pill_lit, 400, 200),
    "disc.png": (pictures.disc, 200, 200),
    "disc_lit.png": (pictures.disc_lit, 200, 200),
    "pill_filled.png": (pictures.pill_filled, 400, 200),
    "pill_glow.png": (pictures.pill_glow, 400, 200),
    "power_off.png": (pictures.power_off, 100, 100),
    "power_on.png": (pictures.power_on, 100, 100),
    "triangle_lit.png": (pictures.triangle_lit, 402, 350),
    "triangle_unlit.png": (pictures.triangle_unlit, 402, 350),
    "logo.png": (pictures.logo, 1000, 213),
    "grain.jpg": (pictures.grain, 200, 200),
    "band_triangle_0.png": (pictures.band_triangle_0, 1000, 806),
    "band_triangle_1.png": (pictures.band_triangle_1, 1000, 806),
    "band_triangle_2.png": (pictures.band_triangle_2, 1000, 806),
}

PILLS = ("pill.png", "pill_lit.png", "pill_filled.png", "pill_glow.png")
JPEG_QUALITY = 92

# A picture matches when at least this share of its pixels is within the bound on every
# channel (premultiplied bytes); JPEG decoders may round differently, so it gets more room.
MATCH_SHARE = 0.999
PNG_BOUND = 2
JPEG_BOUND = 4
# Rasteriser rounding moves edge pixels a little; a spot drawn on a picture moves them a lot.
MAX_DIFF = 64


def fonts():
    canvas.require_font("Dancing Script:bold", "DancingScript")


def render(name):
    fn, w, h = PICTURES[name]
    out = fn()
    if out.shape[:2] != (h, w):
        raise AssertionError(f"{name}: drew {out.shape[1]} x {out.shape[0]}, want {w} x {h}")
    return out


def jpeg_bytes(rgb):
    from PIL import Image
    buf = io.BytesIO()
    Image.fromarray(rgb, "RGB").save(buf, "JPEG", quality=JPEG_QUALITY, subsampling=0,
                                     optimize=False, progressive=False)
    return buf.getvalue()


def decode_jpeg(data):
    from PIL import Image
    return np.asarray(Image.open(io.BytesIO(data)).convert("RGB"))


def write(name, picture, folder):
    path = os.path.join(folder, name)
    if name.endswith(".jpg"):
        with open(path, "wb") as f:
            f.write(jpeg_bytes(picture))
    else:
        canvas.to_surface(picture).write_to_png(path)
    return path


def load(path):
    """Premultiplied RGBA bytes of a PNG, or RGB bytes of a JPEG."""
    if path.endswith(".jpg"):
        with open(path, "rb") as f:
            return decode_jpeg(f.read())
    import cairo
    return canvas.surface_bytes(cairo.ImageSurface.create_from_png(path))


def expected(name, picture):
    if name.endswith(".jpg"):
        return decode_jpeg(jpeg_bytes(picture))
    return canvas.to_bytes(picture)


def compare(name, want, got):
    if got.shape != want.shape:
        return f"{name}: {got.shape[1]} x {got.shape[0]}, want {want.shape[1]} x {want.shape[0]}"
    diff = np.abs(got.astype(np.int16) - want.astype(np.int16)).max(axis=-1)
    bound = JPEG_BOUND if name.endswith(".jpg") else PNG_BOUND
    share = float(np.mean(diff <= bound))
    if share < MATCH_SHARE or diff.max() > MAX_DIFF:
        return (f"{name}: {100 * (1 - share):.3f} % of pixels differ by more than {bound} "
                f"(largest {int(diff.max())})")
    return None


# Properties the plug-in relies on, checked on the files themselves.

def shape_problems(files):
    problems = []
    for name in PILLS:
        middle = files[name][:, 100:300].astype(np.int16)
        if np.abs(middle - middle[:, :1]).max() != 0:
            problems.append(f"{name}: columns 100..299 are not all the same (the editor slices them)")
    edged = [n for n in PICTURES if n.endswith(".png") and not n.startswith("band_")]
    for name in edged:
        a = files[name][..., 3]
        border = np.concatenate([a[:2].ravel(), a[-2:].ravel(), a[:, :2].ravel(), a[:, -2:].ravel()])
        if border.max() > 2:
            problems.append(f"{name}: not transparent at the image edge (alpha {int(border.max())})")
    x, y, w, h = pictures.TRIANGLE_CUT
    for name in ("triangle_lit.png", "triangle_unlit.png"):
        a = files[name][..., 3].copy()
        if a[y + h // 3, x + w // 2] != 255:
            problems.append(f"{name}: the triangle is not opaque inside the cut")
        a[y:y + h, x:x + w] = 0
        if a.max() > 2:
            problems.append(f"{name}: something drawn outside the cut rectangle")
    g = files["grain.jpg"].astype(np.float64).mean(axis=-1)
    for axis in (0, 1):
        inner = np.abs(np.diff(g, axis=axis)).mean()
        seam = np.abs(np.take(g, 0, axis=axis) - np.take(g, -1, axis=axis)).mean()
        if seam > 1.3 * inner:
            problems.append(f"grain.jpg: visible seam when tiled ({seam:.1f} across, {inner:.1f} inside)")
    problems += _band_problems(files)
    return problems


def _band_problems(files):
    problems = []
    X, Y = canvas.grid(pictures.BAND_W, pictures.BAND_H)
    d = canvas.sd_polygon(X, Y, pictures._band_outline())
    frame = (d < -3) & (d > -pictures.FRAME * pictures.BAND_SCALE + 3)
    levels = [files[f"band_triangle_{i}.png"] for i in range(3)]
    for i, img in enumerate(levels):
        a = img[..., 3]
        if a[d > 1.0].max() > 0 or a[d < -1.0].min() < 255:
            problems.append(f"band_triangle_{i}.png: not opaque inside and transparent outside the triangle")
        if np.abs(img[frame].astype(np.int16) - levels[0][frame]).max() > 2:
            problems.append(f"band_triangle_{i}.png: frame differs from band_triangle_0.png")
    # The tubes lie on the lines the arcs follow: light peaks on them and grows with the level.
    s = pictures.BAND_SCALE
    jx, jy = pictures.JUNCTION
    on, off = [], []
    for img in levels:
        lum = img[..., :3].astype(np.float64).mean(axis=-1)

        def along(offset):
            values = []
            for ex, ey in pictures.TUBE_ENDS:
                ln = np.hypot(ex - jx, ey - jy)
                nx, ny = -(ey - jy) / ln, (ex - jx) / ln
                for u in np.linspace(0.25, 0.85, 25):
                    px, py = (jx + u * (ex - jx)) * s, (jy + u * (ey - jy)) * s
                    for side in (-1, 1):
                        values.append(lum[int(round(py + side * offset * ny)),
                                          int(round(px + side * offset * nx))])
            return np.mean(values)
        on.append(np.mean([along(o) for o in (0, 4, 8)]))
        off.append(along(40))
    if not (on[0] + 20 < on[1] and on[1] + 20 < on[2]):
        problems.append("band triangles: tube brightness does not rise with the level "
                        f"({', '.join(f'{v:.0f}' for v in on)})")
    if not all(a > b + 30 for a, b in zip(on, off)):
        problems.append("band triangles: the tubes are not on the junction-to-end lines")
    return problems


def check(folder):
    started = time.monotonic()
    fonts()
    failures, files = [], {}
    for name in PICTURES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            failures.append(f"{name}: missing from {folder}")
            continue
        files[name] = load(path)
        problem = compare(name, expected(name, render(name)), files[name])
        if problem:
            failures.append(problem)
    if len(files) == len(PICTURES):
        failures += shape_problems(files)
    for f in failures:
        print(f)
    print(f"{len(PICTURES)} pictures, {len(failures)} problems, "
          f"{time.monotonic() - started:.1f} s")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="folder for the pictures (default Resources/images)")
    parser.add_argument("--check", nargs="?", const=IMAGES, metavar="DIR",
                        help="compare freshly drawn pictures with DIR instead of writing")
    parser.add_argument("--sheet", nargs="?", const=SHEET, metavar="PATH",
                        help="draw the contact sheet")
    args = parser.parse_args()

    if args.check:
        return check(args.check)
    fonts()
    drawn = {name: render(name) for name in PICTURES}
    if args.out or not args.sheet:
        folder = args.out or IMAGES
        os.makedirs(folder, exist_ok=True)
        for name, picture in drawn.items():
            print(write(name, picture, folder))
    if args.sheet:
        import sheet
        os.makedirs(os.path.dirname(os.path.abspath(args.sheet)), exist_ok=True)
        sheet.draw_sheet(drawn, args.sheet)
        print(args.sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
