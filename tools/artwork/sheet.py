"""Contact sheet: every picture at its own size, at the sizes the editor draws it at 900 x 350
and 1800 x 700, and two mock-ups of the editor built from the layout rules' rectangles."""

import math

import cairo
import numpy as np

import canvas
import pictures

BACKGROUND = (0x1a / 255.0, 0x1a / 255.0, 0x1b / 255.0)
LABEL = (0.80, 0.82, 0.82)
NOTE = (0.52, 0.55, 0.55)
FONT = "League Spartan"
WIDTH = 3140
GAP = 40


def _rgb(code):
    return tuple(canvas.hex_rgb(code))


def surfaces(drawn):
    out = {}
    for name, picture in drawn.items():
        if name.endswith(".jpg"):
            layer = np.concatenate([picture / 255.0, np.ones(picture.shape[:2] + (1,))], axis=-1)
        else:
            layer = picture
        out[name] = canvas.to_surface(layer)
    return out


def place(ctx, src, x, y, w, h, sub=None, alpha=1.0):
    """src (or its sub-rectangle sx, sy, sw, sh) stretched over x, y, w, h, high quality."""
    if sub is not None:
        src = src.create_for_rectangle(*sub)
        sw, sh = sub[2], sub[3]
    else:
        sw, sh = src.get_width(), src.get_height()
    ctx.save()
    ctx.rectangle(x, y, w, h)
    ctx.clip()
    ctx.translate(x, y)
    ctx.scale(w / sw, h / sh)
    pattern = cairo.SurfacePattern(src)
    pattern.set_filter(cairo.FILTER_BEST)
    pattern.set_extend(cairo.EXTEND_PAD)
    ctx.set_source(pattern)
    ctx.paint_with_alpha(alpha)
    ctx.restore()


def sliced(ctx, src, x, y, w, h):
    """A button skin cut the way the look-and-feel cuts it for this shape."""
    W, H = src.get_width(), src.get_height()
    if w == h or 2 * h - 2 < w < 2 * h + 2:
        place(ctx, src, x, y, w, h)
    elif w >= 2 * h + 2:
        place(ctx, src, x, y, h, h, (0, 0, H, H))
        place(ctx, src, x + w - h, y, h, h, (W - H, 0, H, H))
        place(ctx, src, x + h, y, w - 2 * h, h, (H, 0, int(0.5 * H), H))
    elif h < w <= 2 * h - 2:
        half, hh = int(0.5 * H), int(0.5 * h)
        place(ctx, src, x, y, hh, h, (0, 0, half, H))
        place(ctx, src, x + int(w - 0.5 * h), y, hh, h, (int(W - 0.5 * H), 0, half, H))
        place(ctx, src, x + hh, y, w - h, h, (half, 0, int(0.6 * H), H))


def text(ctx, s, x, y, size, colour=LABEL, bold=False, centre=False, family=FONT):
    canvas.set_font(ctx, family, cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL, size)
    xb, yb, tw, th, xa, _ = ctx.text_extents(s)
    ctx.set_source_rgb(*colour)
    ctx.move_to(x - (xb + tw / 2.0 if centre else 0.0), y)
    ctx.show_text(s)


def text_in(ctx, s, x, y, w, h, height, colour, bold=False):
    """Centred in a box; `height` is ascent plus descent, as the plug-in's fonts measure it."""
    canvas.set_font(ctx, FONT, cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL, 1.0)
    ascent, descent = ctx.font_extents()[:2]
    size = height / (ascent + descent)
    ctx.set_font_size(size)
    xb, yb, tw, th, _, _ = ctx.text_extents(s)
    ctx.set_source_rgb(*colour)
    cap = (ascent - descent) * size
    ctx.move_to(x + (w - tw) / 2.0 - xb, y + (h - cap) / 2.0 + cap)
    ctx.show_text(s)


def caption(ctx, x, y, name, note):
    text(ctx, name, x, y + 22, 17, LABEL)
    if note:
        text(ctx, note, x, y + 42, 14, NOTE)


def rounded(ctx, x, y, w, h, r):
    r = min(r, w / 2.0, h / 2.0)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


# ---------------------------------------------------------------------------------------
# The editor at 900 x 350 (k = 1) or 1800 x 700 (k = 2), from the layout rules' rectangles.

TRIANGLES = (("MOUSE", 288, 61), ("WARP", 366, 61), ("SAW", 464, 61), ("BASSY", 542, 61),
             ("WOOLY", 325, 131), ("FUZZ", 505, 131))
FADERS = (("FAT", 32, 126, 44, 137, 0.35), ("UP", 76, 109, 44, 171, 0.0),
          ("DOWN", 120, 109, 44, 171, 0.6), ("GATE", 734, 109, 44, 171, 0.2),
          ("TONE", 778, 109, 44, 171, 0.5), ("OUT", 822, 126, 44, 137, 0.5))


def _background(ctx, S, W=900, H=350):
    bg = cairo.RadialGradient(W * 0.25, H * 0.06, 0, W * 0.25, H * 0.06,
                              math.hypot(W * 0.6, H * 0.93))
    bg.add_color_stop_rgb(0, *_rgb("#7ff1df"))
    bg.add_color_stop_rgb(1, *_rgb("#084638"))
    ctx.set_source(bg)
    ctx.paint()
    left, top, right, bottom = 52, 85, 847, 304
    e, pt = int(left * 0.174), top - 14
    ax, ay, aw, ah = left - 3 * e, pt - 2 * e, right - left + 6 * e, bottom - pt + 3 * e
    panel = cairo.RadialGradient(W * 0.3, H * 0.15, 0, W * 0.3, H * 0.15,
                                 math.hypot(W * 0.45, H * 0.95))
    panel.add_color_stop_rgb(0, *_rgb("#a5b4bc"))
    panel.add_color_stop_rgb(1, *_rgb("#191a1a"))
    rounded(ctx, ax, ay, aw, ah, 25)
    ctx.set_source(panel)
    ctx.fill()
    ctx.save()
    rounded(ctx, ax + 3, ay + 3, aw - 3, ah - 3, 25)
    ctx.clip()
    grain = cairo.SurfacePattern(S["grain.jpg"])
    grain.set_extend(cairo.EXTEND_REPEAT)
    grain.set_filter(cairo.FILTER_GOOD)
    ctx.set_source(grain)
    ctx.paint_with_alpha(0.5)
    ctx.restore()
    rounded(ctx, ax + 3, ay + 3, aw - 3, ah - 3, 25)
    ctx.set_source_rgb(*_rgb("#282929"))
    ctx.set_line_width(3)
    ctx.stroke()
    rounded(ctx, ax + 1, ay + 1, aw, ah, 25)
    ctx.set_source_rgb(*_rgb("#191a1a"))
    ctx.set_line_width(2)
    ctx.stroke()


def _frame_shadow(ctx, k, ox, oy):
    """The two blurred drop shadows of the band display's triangle, in physical pixels."""
    fx, fy, fw, fh = 325, 93, 250, 201
    s = fw / 500.0
    w, h = 900 * k, 350 * k
    for alpha, radius, dx, dy in ((0.85, int(15 * s), int(-6 * s), int(s)),
                                  (0.55, int(5 * s), int(1.5 * s), int(-s))):
        def tri(c):
            c.scale(k, k)
            c.move_to(fx + fw / 2 + dx, fy + dy)
            c.line_to(fx + dx, fy + fh + dy)
            c.line_to(fx + fw + dx, fy + fh + dy)
            c.close_path()
            c.fill()
        mask = canvas.blur(canvas.alpha_of(w, h, tri), max(radius * k / 2.0, 0.5))
        ctx.save()
        ctx.identity_matrix()
        ctx.set_source_surface(canvas.to_surface(canvas.paint(mask, np.zeros(3), alpha)), ox, oy)
        ctx.paint()
        ctx.restore()


def _pointer(ctx, cx, cy, radius, value, colour):
    angle = math.pi * 1.2 + value * (math.pi * 1.6)
    ctx.save()
    ctx.translate(cx, cy - 1)
    ctx.rotate(angle)
    ctx.rectangle(-2, -radius - 1, 4, 0.55 * radius + 1)
    ctx.set_source_rgb(*colour)
    ctx.fill()
    ctx.restore()


def mock(ctx, S, ox, oy, k):
    ctx.save()
    ctx.translate(ox, oy)
    ctx.scale(k, k)
    ctx.rectangle(0, 0, 900, 350)
    ctx.clip()
    _background(ctx, S)
    _frame_shadow(ctx, k, ox, oy)
    place(ctx, S["logo.png"], 36, 7, int(33 * 4.69484), 33)
    place(ctx, S["band_triangle_1.png"], 325, 93, 250, 201)

    for name, x, y in TRIANGLES:
        lit = name == "WARP"
        src = S["triangle_lit.png" if lit else "triangle_unlit.png"]
        place(ctx, src, x, y, 71, 62, pictures.TRIANGLE_CUT)
        text_in(ctx, name, x, y, 71, int(62 * 0.56), 62 * 0.165,
                _rgb("#2fd6ba") if lit else _rgb("#b2b6b6"))

    for label, x, value, hovered in (("DRIVE", 151, 0.45, False), ("BODY", 569, 0.7, True)):
        y, w = 126, 179
        place(ctx, S["knob.png"], x, int(-0.1 * w) + y, w, w)
        radius = min(144 // 2, w // 2) - 0.22 * w
        cx, cy = x + 0.5 * w, y + 72
        _pointer(ctx, cx, cy, radius, value, _rgb("#4cb59f") if hovered else _rgb("#d2d3d3"))
        if hovered:
            place(ctx, S["knob_rings.png"], x, int(-0.1 * w) + y, w, w)
        text_in(ctx, label, x, y - 14, w, 14, 900 * 0.013, _rgb("#d2d3d3"), bold=True)

    thumb = 33.0 * 0.9 * 0.8 * 1.4
    for label, x, y, w, h, value in FADERS:
        cx = x + w / 2.0
        top, bottom = y + thumb / 2, y + h - 1 - thumb / 2 - 10
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_width(3)
        ctx.set_source_rgba(0.1, 0.1, 0.1, 0.8)
        ctx.move_to(cx, top)
        ctx.line_to(cx, bottom)
        ctx.stroke()
        ty = bottom - value * (bottom - top)
        place(ctx, S["ring_lit.png" if label == "TONE" else "ring.png"], cx - thumb / 2, ty - thumb / 2,
              thumb, thumb)
        text_in(ctx, label, x, y - 12, w, 12, 900 * 0.011, _rgb("#d2d3d3"), bold=True)

    sliced(ctx, S["disc.png"], 38, 72, 33, 33)
    text_in(ctx, "AMP", 38, 72, 33, 33, 33 * 0.24, _rgb("#aaacb1"))
    place(ctx, S["power_on.png"], 828, 5, 33, 33)
    sliced(ctx, S["pill_filled.png"], 337, 2, 225, 39)
    text_in(ctx, "PRESETS", 337, 2, 225, 39, 39 * 0.3, _rgb("#191a1a"))
    for s, x in (("<", 300), (">", 565)):
        sliced(ctx, S["pill_filled.png"], x, 5, 34, 33)
        text_in(ctx, s, x, 5, 34, 33, 33 * 0.3, _rgb("#191a1a"))
    mx, my, mw, mh = 396, 320, 108, 23
    ctx.set_line_width(3)
    ctx.set_source_rgba(0.1, 0.1, 0.1, 0.8)
    ctx.move_to(mx + 12, my + mh / 2)
    ctx.line_to(mx + mw - 12, my + mh / 2)
    ctx.stroke()
    place(ctx, S["ring.png"], mx + mw / 2 - 16, my + mh / 2 - 16, 32, 32)
    text_in(ctx, "MIX 50%", 504, 321, 72, 23, 900 * 0.014, _rgb("#191a1a"), bold=True)
    ctx.restore()


# ---------------------------------------------------------------------------------------

def _row_of_scaled(ctx, S, x, y, items):
    """items: (surface name, [(w, h, note)]) drawn side by side, each with its label."""
    for name, sizes in items:
        cx = x
        for w, h, note in sizes:
            place(ctx, S[name], cx, y, w, h)
            text(ctx, note, cx, y + h + 18, 14, NOTE)
            cx += max(w, 60) + 24
        x = max(x + S[name].get_width(), cx) + GAP
    return x


def draw_sheet(drawn, path):
    canvas.require_font(FONT, "LeagueSpartan")
    S = surfaces(drawn)
    # Both surrounds for the sound buttons, to compare over the panel.
    S["triangle_lit_black"] = canvas.to_surface(pictures.triangle(True, surround_black=True))
    S["triangle_unlit_black"] = canvas.to_surface(pictures.triangle(False, surround_black=True))

    height = 5020
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, WIDTH, height)
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(*BACKGROUND)
    ctx.paint()
    text(ctx, "Torvane Demo artwork", GAP, 56, 34, LABEL, bold=True)
    text(ctx, "tools/artwork/draw_artwork.py  -  each picture at its own size, then at the sizes "
              "the editor draws it at 900 x 350 and 1800 x 700", GAP, 86, 17, NOTE)
    y = 130

    # Fader thumbs, buttons, power symbols.
    x = GAP
    for name, small, large, what in (
            ("ring.png", 33, 67, "fader thumb"), ("ring_lit.png", 33, 67, "fader thumb, hovered"),
            ("disc.png", 33, 66, "AMP, off"), ("disc_lit.png", 33, 66, "AMP, on"),
            ("power_off.png", 33, 66, "power, off"), ("power_on.png", 33, 66, "power, on")):
        src = S[name]
        place(ctx, src, x, y, src.get_width(), src.get_height())
        caption(ctx, x, y + 200, f"{name}  {src.get_width()} x {src.get_height()}", what)
        place(ctx, src, x, y + 270, small, small)
        place(ctx, src, x + small + 20, y + 270, large, large)
        text(ctx, f"{small} / {large} px", x, y + 270 + large + 20, 14, NOTE)
        if name.startswith("disc"):
            on = name == "disc_lit.png"
            for off, size in ((0, small), (small + 20, large)):
                text_in(ctx, "AMP", x + off, y + 270, size, size, size * 0.24,
                        _rgb("#4cb59f") if on else _rgb("#aaacb1"))
        x += max(src.get_width(), small + large + 20) + 2 * GAP
    y += 420

    # Knob.
    x = GAP
    for name in ("knob.png", "knob_rings.png", "knob.png+knob_rings.png"):
        parts = name.split("+")
        for p in parts:
            place(ctx, S[p], x, y, 300, 300)
        caption(ctx, x, y + 300, name.replace("+", " + ") + "  300 x 300",
                "hover overlay" if len(parts) == 2 else ("about 80 % opaque" if p == "knob.png" else ""))
        x += 300 + GAP
    for size in (179, 360):
        for name in ("knob.png", "knob.png+knob_rings.png"):
            for p in name.split("+"):
                place(ctx, S[p], x, y + (360 - size), size, size)
            x += size + 16
        text(ctx, f"DRIVE / BODY knob {size} px", x - 2 * (size + 16), y + 360 + 22, 14, NOTE)
        x += GAP
    y += 440

    # Pills: 400 x 200, then as the editor slices or stretches them.
    x = GAP
    for name in ("pill.png", "pill_lit.png", "pill_filled.png", "pill_glow.png"):
        place(ctx, S[name], x, y, 400, 200)
        ctx.set_source_rgba(1, 1, 1, 0.25)
        ctx.set_line_width(1)
        for col in (100, 300):
            ctx.move_to(x + col + 0.5, y + 4)
            ctx.line_to(x + col + 0.5, y + 14)
        ctx.stroke()
        caption(ctx, x, y + 200, f"{name}  400 x 200", "ticks: columns 100 and 300")
        x += 400 + GAP
    y += 270
    x = GAP
    for name, texts in (("pill_filled.png", _rgb("#191a1a")), ("pill_glow.png", _rgb("#d2d3d3"))):
        for w, h, k in ((225, 39, 1), (450, 79, 2)):
            sliced(ctx, S[name], x, y, w, h)
            text_in(ctx, "PRESETS", x, y, w, h, h * 0.3, texts)
            text(ctx, f"{name} sliced {w} x {h}", x, y + h + 20, 14, NOTE)
            x += w + 24
        for w, h in ((34, 33), (68, 66)):
            sliced(ctx, S[name], x, y, w, h)
            text_in(ctx, "<", x, y, w, h, h * 0.3, texts)
            x += w + 12
        text(ctx, "< 34 x 33 / 68 x 66", x - 114, y + 86, 14, NOTE)
        x += GAP
    for name in ("pill.png", "pill_lit.png"):
        for w, h in ((66, 33), (132, 66)):
            sliced(ctx, S[name], x, y, w, h)
            x += w + 12
        text(ctx, f"{name} 2:1", x - 222, y + 86, 14, NOTE)
        x += GAP
    y += 150

    # Sound buttons.
    x = GAP
    for name in ("triangle_lit.png", "triangle_unlit.png"):
        place(ctx, S[name], x, y, 402, 350)
        cx, cy, cw, ch = pictures.TRIANGLE_CUT
        ctx.set_source_rgba(1, 1, 1, 0.3)
        ctx.set_line_width(1)
        ctx.rectangle(x + cx + 0.5, y + cy + 0.5, cw - 1, ch - 1)
        ctx.stroke()
        caption(ctx, x, y + 350, f"{name}  402 x 350", "outline: the cut 26, 22, 347 x 304")
        x += 402 + GAP
    # Cut pictures over a patch of the editor's panel, transparent and black surrounds.
    patch = cairo.ImageSurface(cairo.FORMAT_RGB24, 900, 350)
    pc = cairo.Context(patch)
    _background(pc, S)
    for label, lit_name, unlit_name in (("transparent surround (used)", "triangle_lit.png",
                                         "triangle_unlit.png"),
                                        ("black surround (not used)", "triangle_lit_black",
                                         "triangle_unlit_black")):
        for k in (1, 2):
            w, h = (71, 62) if k == 1 else (141, 124)
            px, py = x, y + (0 if k == 1 else 90)
            ctx.save()
            ctx.rectangle(px, py, 2 * w + 3 * 10 + w, h + 20)
            ctx.clip()
            ctx.translate(px, py)
            ctx.scale(k, k)
            ctx.set_source_surface(patch, -270, -55)
            ctx.paint()
            ctx.restore()
            for i, (nm, word, lit) in enumerate(((lit_name, "WARP", True), (unlit_name, "FUZZ", False),
                                                 (unlit_name, "WOOLY", False))):
                bx = px + 10 + i * (w + 10)
                place(ctx, S[nm], bx, py + 10, w, h, pictures.TRIANGLE_CUT)
                text_in(ctx, word, bx, py + 10, w, int(h * 0.56), h * 0.165,
                        _rgb("#2fd6ba") if lit else _rgb("#b2b6b6"))
        text(ctx, label, x, y + 256, 14, NOTE)
        text(ctx, "71 x 62 and 141 x 124", x, y + 274, 14, NOTE)
        x += 3 * 141 + 4 * 10 + GAP
    y += 420

    # Word-mark and grain.
    x = GAP
    ctx.save()
    ctx.rectangle(x, y, 1000, 213)
    ctx.clip()
    ctx.translate(x, y)
    ctx.scale(1000 / 180.0, 1000 / 180.0)
    ctx.set_source_surface(patch, -10, 0)
    ctx.paint()
    ctx.restore()
    place(ctx, S["logo.png"], x, y, 1000, 213)
    caption(ctx, x, y + 213, "logo.png  1000 x 213", "over the editor's top-left background")
    lx = x + 1000 + GAP
    for k, (w, h) in ((1, (154, 33)), (2, (309, 66))):
        ctx.save()
        ctx.rectangle(lx, y, w + 60, h + 20)
        ctx.clip()
        ctx.translate(lx, y)
        ctx.scale(k, k)
        ctx.set_source_surface(patch, -6, 2)
        ctx.paint()
        ctx.restore()
        place(ctx, S["logo.png"], lx + 30, y + 10, w, h)
        text(ctx, f"{w} x {h}", lx, y + h + 40, 14, NOTE)
        ctx.save()
        place(ctx, S["logo.png"], lx + 30, y + h + 60, w, h)
        ctx.restore()
        text(ctx, "on dark", lx, y + 2 * h + 90, 14, NOTE)
        lx += w + 60 + GAP
    gx = lx + GAP
    place(ctx, S["grain.jpg"], gx, y, 200, 200)
    caption(ctx, gx, y + 200, "grain.jpg  200 x 200", "")
    ctx.save()
    ctx.rectangle(gx + 240, y, 600, 200)
    ctx.clip()
    grad = cairo.LinearGradient(gx + 240, y, gx + 840, y + 200)
    grad.add_color_stop_rgb(0, *_rgb("#a5b4bc"))
    grad.add_color_stop_rgb(1, *_rgb("#191a1a"))
    ctx.set_source(grad)
    ctx.paint()
    pattern = cairo.SurfacePattern(S["grain.jpg"])
    pattern.set_extend(cairo.EXTEND_REPEAT)
    pattern.set_matrix(cairo.Matrix(x0=-(gx + 240), y0=-y))
    ctx.set_source(pattern)
    ctx.paint_with_alpha(0.5)
    ctx.restore()
    caption(ctx, gx + 240, y + 200, "tiled 3 x 1 at opacity 0.5 over the panel gradient", "")
    y += 330

    # Band display.
    x = GAP
    for i in range(3):
        name = f"band_triangle_{i}.png"
        place(ctx, S[name], x, y, 1000, 806)
        caption(ctx, x, y + 806, f"{name}  1000 x 806", ("faint", "lit", "bright")[i])
        x += 1000 + 30
    y += 880
    x = GAP
    for i in range(3):
        name = f"band_triangle_{i}.png"
        place(ctx, S[name], x, y, 500, 403)
        place(ctx, S[name], x + 530, y + 202, 250, 201)
        text(ctx, "500 x 403 / 250 x 201", x + 530, y + 190, 14, NOTE)
        x += 1030
    y += 460

    text(ctx, "The editor, put together from these pictures at 900 x 350 and 1800 x 700 "
              "(rectangles from the layout rules; faders and value boxes only sketched)",
         GAP, y + 20, 17, LABEL)
    y += 40
    mock(ctx, S, GAP, y, 1)
    mock(ctx, S, GAP + 900 + GAP, y, 2)
    y += 700 + GAP
    surface.flush()
    out = surface.create_for_rectangle(0, 0, WIDTH, y)
    final = cairo.ImageSurface(cairo.FORMAT_RGB24, WIDTH, int(y))
    c = cairo.Context(final)
    c.set_source_surface(out, 0, 0)
    c.paint()
    final.write_to_png(path)
