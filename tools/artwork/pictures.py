"""The editor's pictures, each drawn from code.

Every function returns a float layer (see canvas.py), except grain(), which returns the
opaque RGB bytes of the JPEG. Nothing here is random: textures come from an integer hash.
"""

import math

import cairo
import numpy as np

from canvas import (add, band, blur, coverage, draw, empty, gauss, grid, hex_rgb, mix, masked,
                    normals, over, paint, screen, sd_circle, sd_polygon, sd_stadium, set_font,
                    shrink, smoothstep, soft)

# Palette: charcoal bodies, deep green-teal, neon teal accents.
BLACK = hex_rgb("#000000")
WHITE = hex_rgb("#ffffff")
CHARCOAL_TOP = hex_rgb("#414446")
CHARCOAL_BOTTOM = hex_rgb("#222425")
EDGE = hex_rgb("#0b0c0d")
GREEN_TOP = hex_rgb("#1b4b41")
GREEN_BOTTOM = hex_rgb("#0c2722")
TEAL = hex_rgb("#4cb59f")
NEON = hex_rgb("#5acab2")
NEON_HOT = hex_rgb("#8ef0dc")
NEON_CORE = hex_rgb("#e2fff8")
POWER_GREY = hex_rgb("#aaacb1")

# Towards the light, in image coordinates (y down): the light comes from the top left.
LIGHT = np.array([-0.6, -0.8])
LIGHT3 = np.array([-0.45, -0.6, 0.66]) / np.linalg.norm([-0.45, -0.6, 0.66])


def _facing(nx, ny):
    return nx * LIGHT[0] + ny * LIGHT[1]


# ---------------------------------------------------------------------------------------
# Buttons, fader thumbs and the knob (the Look's ten)

def _shadow(shape, X, Y, offset=4.0, sigma=6.5, alpha=0.75, grow=1.5):
    d = shape(X, Y - offset)[0]
    return paint(soft(d + grow, sigma), BLACK, alpha)


def _body(shape, X, Y, top, bottom, cy, r):
    """A raised face with a vertical gradient, a light rim at the top left and a gloss."""
    d, nx, ny = shape(X, Y)
    t = np.clip((Y - (cy - r)) / (2.0 * r), 0.0, 1.0)
    out = paint(coverage(d - 1.2), EDGE, 0.9)
    out = over(out, paint(coverage(d), mix(top, bottom, t)))
    facing = _facing(nx, ny)
    inside = coverage(d + 0.5)
    # Broad bevel, then a crisp rim line where the edge meets the light.
    bevel = smoothstep(-12.0, -1.0, d) * inside
    out = over(out, paint(bevel * np.clip(facing, 0, 1), WHITE, 0.09))
    out = over(out, paint(bevel * np.clip(-facing, 0, 1), BLACK, 0.22))
    out = over(out, paint(band(d, -2.2, 1.1) * np.clip(facing, 0, 1) ** 1.5, WHITE, 0.30))
    # Gloss on the upper half, fading towards the middle.
    gloss = smoothstep(cy + 0.1 * r, cy - 0.9 * r, Y) * coverage(d + 6.0)
    out = over(out, paint(gloss, WHITE, 0.06))
    return out


def _outline_glow(shape, X, Y, colour=NEON):
    """A neon line just inside the edge, a hot core and a glow spilling both ways."""
    d = shape(X, Y)[0]
    out = empty(X.shape[1], X.shape[0])
    halo = np.where(d > -2.0, gauss(d + 2.0, 8.0), gauss(d + 2.0, 5.0))
    out = over(out, paint(halo, colour, 0.55))
    out = over(out, paint(band(d, -2.6, 2.4), colour))
    out = over(out, paint(band(d, -2.6, 0.9), NEON_CORE, 0.75))
    return out


def _pill_shape():
    # 400 x 200: caps centred on x 100 and 300 with radius 67 (a sixth of 200 as margin),
    # so the caps end at columns 33 and 367 and the straight part spans 100..300 exactly.
    return lambda X, Y: sd_stadium(X, Y, 100.0, 300.0, 100.0, 67.0)


def _disc_shape():
    return lambda X, Y: sd_circle(X, Y, 100.0, 100.0, 67.0)


def _button(shape, w, h, lit=False, top=CHARCOAL_TOP, bottom=CHARCOAL_BOTTOM):
    X, Y = grid(w, h)
    out = empty(w, h)
    out = over(out, _shadow(shape, X, Y, alpha=0.45 if lit else 0.75))
    out = over(out, _body(shape, X, Y, top, bottom, 100.0, 67.0))
    if lit:
        out = screen(out, _outline_glow(shape, X, Y))
    return out


def pill():
    return _button(_pill_shape(), 400, 200)


def pill_lit():
    return _button(_pill_shape(), 400, 200, lit=True)


def disc():
    return _button(_disc_shape(), 200, 200)


def disc_lit():
    return _button(_disc_shape(), 200, 200, lit=True)


def pill_glow():
    return _button(_pill_shape(), 400, 200, lit=True, top=GREEN_TOP, bottom=GREEN_BOTTOM)


def pill_filled():
    # Dark text sits on it, so the face stays one calm mid teal.
    shape = _pill_shape()
    X, Y = grid(400, 200)
    d, nx, ny = shape(X, Y)
    out = _shadow(shape, X, Y)
    out = over(out, paint(coverage(d - 1.2), hex_rgb("#173d35"), 0.9))
    t = np.clip((Y - 33.0) / 134.0, 0.0, 1.0)
    out = over(out, paint(coverage(d), mix(hex_rgb("#53bca6"), hex_rgb("#47ae98"), t)))
    facing = _facing(nx, ny)
    out = over(out, paint(band(d, -2.0, 1.1) * np.clip(facing, 0, 1) ** 1.5, WHITE, 0.35))
    out = over(out, paint(band(d, -2.0, 1.3) * np.clip(-facing, 0, 1), hex_rgb("#1c5147"), 0.35))
    return out


def ring(lit=False):
    X, Y = grid(200, 200)
    d, nx, ny = sd_circle(X, Y, 100.0, 100.0, 64.0)
    inner = d + 15.0                      # the grey disc inside the ring, radius 49
    facing = _facing(nx, ny)
    out = empty(200, 200)
    if lit:
        out = over(out, paint(gauss(np.maximum(d, 0.0), 10.5), NEON, 0.8))
    else:
        out = over(out, paint(soft(sd_circle(X, Y - 3.0, 100.0, 100.0, 64.0)[0] + 2.0, 7.0),
                              BLACK, 0.55))
        out = over(out, paint(coverage(d - 1.0), EDGE, 0.9))
    # Ring: teal, lighter where it faces the light.
    shade = 0.5 + 0.5 * facing
    ring_col = mix(hex_rgb("#2f8776"), hex_rgb("#62cdb6"), shade) if not lit else \
        mix(hex_rgb("#4fc7ae"), hex_rgb("#9af5e2"), shade)
    out = over(out, paint(coverage(d), ring_col))
    mid = d + 7.5
    if lit:
        out = over(out, paint(band(mid, 0.0, 3.2), NEON_CORE, 0.55))
    else:
        out = over(out, paint(band(d, -2.0, 1.0) * np.clip(facing, 0, 1) ** 1.5, WHITE, 0.35))
    # The disc sits in the ring like a dimple: shaded on the lit side, lit on the far side.
    t = np.clip((Y - 51.0) / 98.0, 0.0, 1.0)
    out = over(out, paint(coverage(inner + 1.5), EDGE, 0.85))
    out = over(out, paint(coverage(inner), mix(hex_rgb("#2a2d2f"), hex_rgb("#3e4244"), t)))
    dimple = smoothstep(-10.0, 0.0, inner) * coverage(inner)
    out = over(out, paint(dimple * np.clip(facing, 0, 1), BLACK, 0.35))
    out = over(out, paint(band(inner, -1.5, 0.9) * np.clip(-facing, 0, 1), WHITE, 0.22))
    if lit:
        out = over(out, paint(gauss(inner, 4.0) * coverage(inner), NEON, 0.35))
    return out


def ring_lit():
    return ring(lit=True)


KNOB_FLUTES = 36


def knob():
    """Dark green knob from above: a domed cap inside a fluted skirt with a wavy rim."""
    X, Y = grid(300, 300)
    dx, dy = X - 150.0, Y - 150.0
    r = np.maximum(np.hypot(dx, dy), 1e-9)
    th = np.arctan2(dy, dx)
    er_x, er_y = dx / r, dy / r
    et_x, et_y = -er_y, er_x

    def outline(ox, oy):
        rx, ry = dx - ox, dy - oy
        rr = np.maximum(np.hypot(rx, ry), 1e-9)
        t = np.arctan2(ry, rx)
        radius = 113.0 + 2.8 * np.cos(KNOB_FLUTES * t)
        slope = -2.8 * KNOB_FLUTES * np.sin(KNOB_FLUTES * t) / rr
        return (rr - radius) / np.sqrt(1.0 + slope * slope)

    d_out = outline(0.0, 0.0)
    d_cap = r - 93.0

    # Skirt: sloping outward, with flutes tilting the surface sideways.
    flute = np.sin(KNOB_FLUTES * th)
    nx = 0.62 * er_x + 0.55 * flute * et_x
    ny = 0.62 * er_y + 0.55 * flute * et_y
    nz = np.full_like(nx, 0.75)
    n = np.sqrt(nx * nx + ny * ny + nz * nz)
    lam = np.clip((nx * LIGHT3[0] + ny * LIGHT3[1] + nz * LIGHT3[2]) / n, 0.0, 1.0)
    skirt = mix(hex_rgb("#061512"), hex_rgb("#2c6c5d"), lam ** 1.4)
    skirt = skirt + (lam ** 16)[..., None] * 0.22
    # The valleys between the ridges sit a little in shade.
    crest = np.cos(KNOB_FLUTES * th)
    skirt = skirt * (0.88 + 0.12 * crest)[..., None]

    # Cap: a low dome, lit from the top left, with a soft specular patch.
    cz = np.sqrt(np.maximum(1.0 - (r / 140.0) ** 2, 0.0))
    cl = np.clip((dx * LIGHT3[0] + dy * LIGHT3[1]) / 280.0 + cz * LIGHT3[2], 0.0, 1.0)
    cap = mix(hex_rgb("#0b231f"), hex_rgb("#2a6556"), smoothstep(0.5, 1.0, cl))
    spot = gauss(np.hypot(dx + 34.0, dy + 40.0), 30.0)
    cap = cap + spot[..., None] * 0.09
    # Faint turned rings on the cap, coarse enough not to shimmer when scaled down.
    cap = cap * (1.0 + 0.025 * np.sin(r * 2.0 * math.pi / 9.0))[..., None]

    body = np.where((d_cap < 0.0)[..., None], cap, skirt)
    # The cap's edge catches the light on the near side and drops into shade on the far side.
    facing = er_x * LIGHT[0] + er_y * LIGHT[1]
    chamfer = band(d_cap, 0.0, 1.6)
    body = body * (1.0 - (chamfer * np.clip(-facing, 0, 1))[..., None] * 0.6)
    rim = band(d_cap, -2.2, 1.2)
    body = body + (rim * np.clip(facing, 0, 1) ** 1.2)[..., None] * 0.28
    body = np.clip(body, 0.0, 1.0)

    inside = coverage(d_out)
    out = paint(soft(outline(5.0, 8.0) + 2.0, 10.0) * (1.0 - inside), BLACK, 0.6)
    out = over(out, paint(coverage(d_out - 1.2) * (1.0 - inside), EDGE, 0.7))
    # The body itself lets a fifth of the panel through.
    out = over(out, paint(inside, body, 0.8))
    outer_rim = band(d_out, -1.4, 0.8) * np.clip(facing, 0, 1)
    out = over(out, paint(outer_rim, hex_rgb("#7fd8c4"), 0.35))
    return out


def knob_rings():
    X, Y = grid(300, 300)
    r = np.hypot(X - 150.0, Y - 150.0)
    out = empty(300, 300)
    # The solid ring spans 40..47 % of the radius (60..70.5 px), glowing softly outward.
    solid = coverage(np.abs(r - 65.25) - 5.25)
    out = over(out, paint(gauss(np.maximum(r - 65.25, 0.0) - 5.25, 6.0) * (r > 65.0), NEON, 0.45))
    out = over(out, paint(solid, TEAL, 0.95))
    out = over(out, paint(coverage(np.abs(r - 66.0) - 1.3), NEON_HOT, 0.55))
    for radius, half, alpha in ((80.0, 2.0, 0.45), (92.0, 1.8, 0.33), (104.0, 1.6, 0.24),
                                (116.0, 1.5, 0.16), (128.0, 1.4, 0.10)):
        out = over(out, paint(coverage(np.abs(r - radius) - half), NEON, alpha))
        out = over(out, paint(gauss(r - radius, 4.0), NEON, alpha * 0.25))
    # The knob's centre shows through untouched.
    return masked(out, smoothstep(50.0, 56.0, r) * smoothstep(149.0, 140.0, r))


# ---------------------------------------------------------------------------------------
# Power symbols

def _power_path(ctx):
    cx, cy, radius = 50.0, 54.0, 28.0
    gap = math.radians(40.0)
    ctx.new_sub_path()
    ctx.arc(cx, cy, radius, -math.pi / 2 + gap, 3 * math.pi / 2 - gap)
    ctx.move_to(cx, 15.0)
    ctx.line_to(cx, 50.0)


def _power_mask(width):
    def fn(ctx):
        _power_path(ctx)
        ctx.set_line_width(width)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.stroke()
    return draw(100, 100, fn)[..., 3]


def power_off():
    m = _power_mask(8.5)
    X, Y = grid(100, 100)
    out = paint(np.roll(blur(m, 1.8), 1, axis=0), BLACK, 0.55)
    col = mix(POWER_GREY + 0.07, POWER_GREY - 0.05, np.clip((Y - 15.0) / 70.0, 0, 1))
    out = over(out, paint(m, col))
    return out


def power_on():
    m = _power_mask(8.5)
    out = paint(blur(m, 4.5), NEON, 1.0)
    out = over(out, paint(blur(m, 1.5), NEON, 0.6))
    out = over(out, paint(m, NEON))
    out = over(out, paint(_power_mask(2.6), NEON_CORE, 0.55))
    return out


# ---------------------------------------------------------------------------------------
# Sound-button triangles

TRIANGLE_CUT = (26, 22, 347, 304)


def _cut_triangle():
    x, y, w, h = TRIANGLE_CUT
    return [(x, y), (x + w, y), (x + w / 2.0, y + h)]


def _rounded_triangle(pts, radius):
    inner = shrink(pts, radius)
    return lambda X, Y: sd_polygon(X, Y, inner) - radius


def triangle(lit, surround_black=False):
    """Down-pointing sound button; the picture is cut to TRIANGLE_CUT by the editor."""
    X, Y = grid(402, 350)
    outline = shrink(_cut_triangle(), 7.0)
    d = _rounded_triangle(outline, 12.0)(X, Y)
    nx, ny = normals(d)
    facing = _facing(nx, ny)
    top, height = outline[0][1], outline[2][1] - outline[0][1]
    t = np.clip((Y - top) / height, 0.0, 1.0)
    out = empty(402, 350)
    if lit:
        out = over(out, paint(gauss(np.maximum(d, 0.0), 2.0), hex_rgb("#4fa291"), 0.7))
        out = over(out, paint(coverage(d), mix(hex_rgb("#152220"), hex_rgb("#0b1110"), t)))
        out = screen(out, paint(gauss(d, 11.0) * coverage(d), hex_rgb("#4fa291"), 0.45))
        out = over(out, paint(band(d, -4.0, 3.4), hex_rgb("#4fa291")))
        out = over(out, paint(band(d, -4.0, 1.2), hex_rgb("#bff4e8"), 0.7))
    else:
        out = over(out, paint(coverage(d - 1.0), EDGE, 0.8))
        out = over(out, paint(coverage(d), mix(hex_rgb("#4b4d4d"), hex_rgb("#424444"), t)))
        inside = coverage(d + 0.5)
        out = over(out, paint(smoothstep(-14.0, -3.0, d) * inside * np.clip(-facing, 0, 1), BLACK,
                              0.25))
        out = over(out, paint(band(d, -3.2, 2.6), hex_rgb("#7a7e7e"), 0.9))
        out = over(out, paint(band(d, -3.2, 1.6) * np.clip(facing, 0, 1), WHITE, 0.35))
        out = over(out, paint(band(d, -7.8, 0.9), hex_rgb("#2e3030"), 0.55))
    if surround_black:
        out = over(paint(np.ones(d.shape), BLACK), out)
    return out


def triangle_lit():
    return triangle(True)


def triangle_unlit():
    return triangle(False)


# ---------------------------------------------------------------------------------------
# Word-mark

LOGO_FONT = "Dancing Script"
LOGO_WORD = "Torvane"


def _emblem(ctx, cx, cy, radius):
    """The emblem's dark disc and teal ring; the triangle and wave go on top with their glow."""
    ctx.save()
    ctx.arc(cx, cy, radius, 0, 2 * math.pi)
    g = cairo.LinearGradient(cx, cy - radius, cx, cy + radius)
    g.add_color_stop_rgb(0.0, 0.24, 0.25, 0.26)
    g.add_color_stop_rgb(1.0, 0.10, 0.11, 0.11)
    ctx.set_source(g)
    ctx.fill()
    ctx.set_line_width(radius * 0.12)
    ctx.arc(cx, cy, radius * 0.88, 0, 2 * math.pi)
    ctx.set_source_rgb(*TEAL)
    ctx.stroke()
    ctx.restore()


def _emblem_triangle(ctx, cx, cy, radius):
    tri = [(cx - 0.52 * radius, cy - 0.36 * radius), (cx + 0.52 * radius, cy - 0.36 * radius),
           (cx, cy + 0.55 * radius)]
    ctx.move_to(*tri[0])
    for p in tri[1:]:
        ctx.line_to(*p)
    ctx.close_path()


def _wave(ctx, cx, cy, radius):
    # One cycle of a sine squashed flat at the top and bottom: the drive, drawn.
    n = 64
    for i in range(n + 1):
        u = i / n
        x = cx + (u - 0.5) * 1.3 * radius
        clipped = math.tanh(2.6 * math.sin(2 * math.pi * u)) / math.tanh(2.6)
        y = cy - 0.06 * radius - 0.26 * radius * clipped
        if i == 0:
            ctx.move_to(x, y)
        else:
            ctx.line_to(x, y)


def logo():
    w, h = 1000, 213
    cx, cy, radius = 104.0, 102.0, 84.0

    def word_path(ctx):
        # As tall as the picture allows with room for the outline and shadow; the word has
        # no descenders, so its ink box is cap height to baseline.
        set_font(ctx, LOGO_FONT, cairo.FONT_WEIGHT_BOLD, 100.0)
        xb, yb, tw, th, _, _ = ctx.text_extents(LOGO_WORD)
        size = 100.0 * min(166.0 / th, 740.0 / tw)
        ctx.set_font_size(size)
        xb, yb, tw, th, _, _ = ctx.text_extents(LOGO_WORD)
        ctx.move_to(212.0 - xb, 102.0 - (yb + th / 2.0))
        ctx.text_path(LOGO_WORD)

    def outline_mask(ctx):
        ctx.arc(cx, cy, radius + 7.0, 0, 2 * math.pi)
        ctx.fill()
        word_path(ctx)
        ctx.set_line_width(16.0)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.stroke_preserve()
        ctx.fill()

    outline = draw(w, h, outline_mask)[..., 3]
    shadow = np.roll(np.roll(blur(outline, 5.0), 5, axis=0), 3, axis=1)
    out = paint(shadow, BLACK, 0.5)
    Y = grid(w, h)[1]
    out = over(out, paint(outline, mix(WHITE, hex_rgb("#e4e8e8"), np.clip(Y / h, 0, 1))))

    def word(ctx):
        word_path(ctx)
        g = cairo.LinearGradient(0, 30, 0, 185)
        g.add_color_stop_rgb(0.0, 0.25, 0.26, 0.27)
        g.add_color_stop_rgb(1.0, 0.13, 0.14, 0.15)
        ctx.set_source(g)
        ctx.fill()

    out = over(out, draw(w, h, word))
    out = over(out, draw(w, h, lambda ctx: _emblem(ctx, cx, cy, radius)))

    def glyph_glow(ctx):
        _emblem_triangle(ctx, cx, cy, radius)
        ctx.set_line_width(radius * 0.11)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.stroke()

    g = draw(w, h, glyph_glow)[..., 3]
    out = screen(out, paint(blur(g, 4.0), NEON, 0.8))
    out = over(out, paint(g, NEON))

    def wave(ctx):
        _wave(ctx, cx, cy, radius)
        ctx.set_line_width(radius * 0.1)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.stroke()

    wv = draw(w, h, wave)[..., 3]
    out = over(out, paint(blur(wv, 2.0), BLACK, 0.6))
    out = over(out, paint(wv, WHITE))
    return out


# ---------------------------------------------------------------------------------------
# Grain

def _hash(x, y, seed):
    h = (x.astype(np.uint32) * np.uint32(374761393) + y.astype(np.uint32) * np.uint32(668265263)
         + np.uint32(seed) * np.uint32(2246822519))
    h = (h ^ (h >> np.uint32(13))) * np.uint32(1274126177)
    h = h ^ (h >> np.uint32(16))
    return h.astype(np.float64) / 4294967296.0


def grain():
    """200 x 200 opaque RGB bytes; every filter wraps, so the tile repeats without seams."""
    with np.errstate(over="ignore"):
        X, Y = np.meshgrid(np.arange(200), np.arange(200))
        fine = _hash(X, Y, 1) - 0.5
        clump = blur(_hash(X, Y, 2) - 0.5, 1.3, wrap=True)
        clump = clump / np.std(clump) * np.std(fine)
    v = 0.255 + 0.10 * fine + 0.04 * clump
    # A hair cooler than neutral, like the panel it lies on.
    rgb = np.stack([v - 0.004, v, v + 0.006], axis=-1)
    return np.floor(np.clip(rgb, 0, 1) * 255.0 + 0.5).astype(np.uint8)


# ---------------------------------------------------------------------------------------
# Band display triangles

BAND_W, BAND_H = 1000, 806
BAND_SCALE = 2.0                       # design space is 500 x 403
JUNCTION = (250.0, 248.0)
TUBE_ENDS = ((84.0, 357.0), (250.0, 65.0), (417.0, 357.0))
FRAME = 15.0                           # the run-time clip is the outline moved in by 15


def _band_outline():
    return [(BAND_W / 2.0, 0.0), (float(BAND_W), float(BAND_H)), (0.0, float(BAND_H))]


def _tube_mask(width, junction_radius=None):
    s = BAND_SCALE
    jx, jy = JUNCTION[0] * s, JUNCTION[1] * s

    def fn(ctx):
        ctx.set_line_width(width)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        for ex, ey in TUBE_ENDS:
            ctx.move_to(jx, jy)
            ctx.line_to(ex * s, ey * s)
        ctx.stroke()
        if junction_radius:
            ctx.arc(jx, jy, junction_radius, 0, 2 * math.pi)
            ctx.fill()
    return draw(BAND_W, BAND_H, fn)[..., 3]


# Per level: gas core colour, hot centre colour and its alpha, glow alphas.
BAND_LEVELS = (
    dict(gas="#1f5047", hot="#3f8e7e", hot_alpha=0.45, near=0.22, wide=0.05, face=0.00),
    dict(gas="#4cc0a8", hot="#a6f5e4", hot_alpha=0.85, near=0.75, wide=0.30, face=0.05),
    dict(gas="#9cf3e1", hot="#f6fffd", hot_alpha=1.00, near=1.00, wide=0.55, face=0.11),
)


def band_triangle(level):
    s = BAND_SCALE
    X, Y = grid(BAND_W, BAND_H)
    outer = sd_polygon(X, Y, _band_outline())
    nx, ny = normals(outer)
    inside = coverage(outer)
    frame_w = FRAME * s
    face_d = outer + frame_w                 # distance to the inner (face) triangle
    face = coverage(face_d)

    # Frame: a rounded teal bevel, lit on slopes that face the top left.
    u = np.clip(-outer / frame_w, 0.0, 1.0)
    tilt = np.cos(math.pi * u)               # +1 facing outward at the edge, -1 facing inward
    vx, vy, vz = nx * tilt * 0.9, ny * tilt * 0.9, np.ones_like(tilt)
    n = np.sqrt(vx * vx + vy * vy + vz * vz)
    lam = np.clip((vx * LIGHT3[0] + vy * LIGHT3[1] + vz * LIGHT3[2]) / n, 0.0, 1.0)
    frame_col = mix(hex_rgb("#0b3a32"), hex_rgb("#3aa58f"), lam ** 1.6)
    frame_col = frame_col + (lam ** 24)[..., None] * 0.45
    out = paint(inside, np.clip(frame_col, 0.0, 1.0))
    out = over(out, paint(band(outer, -1.2, 0.9), hex_rgb("#0a2a24"), 0.8))
    out = over(out, paint(band(face_d, 1.0, 1.4), hex_rgb("#041210"), 0.9))

    # Face: dark glass, a little lighter at the top, with a faint diagonal sheen.
    t = np.clip(Y / BAND_H, 0.0, 1.0)
    glass = mix(hex_rgb("#112220"), hex_rgb("#070d0c"), t)
    out = over(out, paint(face, glass))
    out = over(out, paint(face * gauss(-face_d, 18.0), BLACK, 0.55))
    sheen = gauss((X * 0.8 + Y * 0.6) - 520.0, 70.0) * smoothstep(650.0, 150.0, Y)
    out = over(out, paint(face * sheen, WHITE, 0.035))
    # Etched guide lines parallel to the frame.
    for depth in (60.0, 120.0):
        out = over(out, paint(face * band(face_d, -depth, 0.8), hex_rgb("#2f6f63"), 0.10))

    p = BAND_LEVELS[level]
    gas = hex_rgb(p["gas"])
    jx, jy = JUNCTION[0] * s, JUNCTION[1] * s

    # Glass tubes: a dark translucent body with two reflections along their sides.
    glass_body = _tube_mask(22.0, junction_radius=24.0)
    out = over(out, paint(face * glass_body, hex_rgb("#13302b"), 0.75))
    edges = _tube_mask(22.0) - _tube_mask(16.0)
    out = over(out, paint(face * np.clip(edges, 0, 1), hex_rgb("#6fb8aa"), 0.22))

    gas_mask = _tube_mask(8.0)
    hot_mask = _tube_mask(3.2)
    light = empty(BAND_W, BAND_H)
    light = add(light, paint(blur(gas_mask, 60.0) * 9.0, gas, p["wide"]))
    light = add(light, paint(blur(gas_mask, 14.0) * 3.0, gas, p["near"]))
    light = add(light, paint(gauss(np.hypot(X - jx, Y - jy), 120.0), gas, p["face"]))
    light = add(light, paint(gas_mask, gas, 0.95))
    light = add(light, paint(blur(hot_mask, 1.2), hex_rgb(p["hot"]), p["hot_alpha"]))
    out = add(out, masked(light, face))

    # Electrodes at the tube ends and a hub at the junction, lit by the gas.
    def metal(ctx):
        for ex, ey in TUBE_ENDS:
            ctx.arc(ex * s, ey * s, 11.0, 0, 2 * math.pi)
            ctx.fill()
    caps = draw(BAND_W, BAND_H, metal)[..., 3]
    out = over(out, paint(face * blur(caps, 3.0), BLACK, 0.6))
    for ex, ey in TUBE_ENDS:
        ex, ey = ex * s, ey * s
        ball = coverage(np.hypot(X - ex, Y - ey) - 10.0)
        shine = smoothstep(0.0, 14.0, np.hypot(X - ex + 3.0, Y - ey + 3.0))
        out = over(out, paint(face * ball, mix(hex_rgb("#9fb0ad"), hex_rgb("#2b3534"), shine)))
    hub_r = np.hypot(X - jx, Y - jy)
    out = over(out, paint(face * coverage(hub_r - 17.0), hex_rgb("#0e1d1b")))
    out = over(out, paint(face * band(hub_r, 14.0, 2.4), mix(hex_rgb("#a6b8b4"), hex_rgb("#33403e"),
                          smoothstep(jy - 16.0, jy + 16.0, Y))))
    out = add(out, paint(face * gauss(hub_r, 7.0), gas, 0.5 + 0.25 * level))

    # Nothing outside the triangle: the editor's background shows there.
    return _clip_to(out, inside)


def _clip_to(layer, cov):
    """Keeps only what lies over cov; the layer is opaque there, so alpha becomes cov."""
    a = np.maximum(layer[..., 3:4], 1e-9)
    straight = layer[..., :3] / a
    out = np.empty_like(layer)
    out[..., 3] = np.clip(cov, 0.0, 1.0)
    out[..., :3] = np.clip(straight, 0.0, 1.0) * out[..., 3:4]
    return out


def band_triangle_0():
    return band_triangle(0)


def band_triangle_1():
    return band_triangle(1)


def band_triangle_2():
    return band_triangle(2)
