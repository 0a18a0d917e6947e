"""Float layers, distance fields, blurs and cairo round trips shared by the pictures.

A layer is an (h, w, 4) float64 array of premultiplied red, green, blue and alpha in 0..1.
Shapes are drawn from signed distance fields (negative inside) so that edges, bevels,
shadows and glows follow the outline exactly; cairo rasterises paths and text.
"""

import math
import subprocess

import cairo
import numpy as np


def hex_rgb(code):
    code = code.lstrip("#")
    return np.array([int(code[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


def mix(a, b, t):
    t = np.asarray(t, dtype=np.float64)
    return a + (b - a) * t[..., None] if t.ndim else a + (b - a) * t


def grid(w, h):
    """Pixel-centre coordinates."""
    return np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)


def empty(w, h):
    return np.zeros((h, w, 4))


def paint(cov, colour, alpha=1.0):
    """A layer of colour (rgb or per-pixel rgb) over the coverage cov."""
    a = np.clip(cov, 0.0, 1.0) * alpha
    out = np.empty(a.shape + (4,))
    out[..., :3] = np.broadcast_to(colour, a.shape + (3,)) * a[..., None]
    out[..., 3] = a
    return out


def over(dst, src, opacity=1.0):
    return src * opacity + dst * (1.0 - src[..., 3:4] * opacity)


def add(dst, src, opacity=1.0):
    """Additive light, as cairo's ADD operator."""
    return np.minimum(dst + src * opacity, 1.0)


def screen(dst, src, opacity=1.0):
    s = src * opacity
    return dst + s - dst * s


def masked(layer, cov):
    return layer * np.clip(cov, 0.0, 1.0)[..., None]


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def erf(x):
    # Abramowitz & Stegun 7.1.26; |error| < 1.5e-7, plenty for 8-bit output.
    s = np.sign(x)
    x = np.abs(x)
    t = 1.0 / (1.0 + 0.3275911 * x)
    y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t
               + 0.254829592) * t * np.exp(-x * x)
    return s * y


def coverage(d):
    """Antialiased inside-ness of a distance field, one pixel wide ramp."""
    return np.clip(0.5 - d, 0.0, 1.0)


def soft(d, sigma):
    """A shape blurred by a Gaussian of sigma, as seen from its distance field."""
    return 0.5 * (1.0 - erf(d / (sigma * math.sqrt(2.0))))


def gauss(d, sigma):
    return np.exp(-0.5 * (d / sigma) ** 2)


def band(d, centre, half):
    """Antialiased stripe of the field between centre - half and centre + half."""
    return coverage(np.abs(d - centre) - half)


# Distance fields return (d, nx, ny): the distance and the outward unit normal. The normals
# are analytic so that the straight part of a pill is the same in every column.

def sd_circle(X, Y, cx, cy, r):
    dx, dy = X - cx, Y - cy
    rr = np.maximum(np.hypot(dx, dy), 1e-9)
    return rr - r, dx / rr, dy / rr


def sd_stadium(X, Y, x0, x1, cy, r):
    """Horizontal pill: the segment (x0, cy)-(x1, cy) grown by r."""
    dx = X - np.clip(X, x0, x1)
    dy = Y - cy
    rr = np.maximum(np.hypot(dx, dy), 1e-9)
    return rr - r, dx / rr, dy / rr


def sd_polygon(X, Y, pts):
    """Exact signed distance to a closed polygon (negative inside)."""
    d2 = np.full(X.shape, np.inf)
    sign = np.ones(X.shape)
    n = len(pts)
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[i - 1]
        ex, ey = xj - xi, yj - yi
        wx, wy = X - xi, Y - yi
        t = np.clip((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0)
        bx, by = wx - ex * t, wy - ey * t
        d2 = np.minimum(d2, bx * bx + by * by)
        c1 = Y >= yi
        c2 = Y < yj
        c3 = ex * wy > ey * wx
        flip = (c1 & c2 & c3) | (~c1 & ~c2 & ~c3)
        sign = np.where(flip, -sign, sign)
    return sign * np.sqrt(d2)


def normals(d):
    gy, gx = np.gradient(d)
    g = np.maximum(np.hypot(gx, gy), 1e-9)
    return gx / g, gy / g


def shrink(pts, inset):
    """A triangle moved inward by `by` on all three sides (about its incentre)."""
    (ax, ay), (bx, by_), (cx, cy) = pts
    a = math.hypot(bx - cx, by_ - cy)
    b = math.hypot(ax - cx, ay - cy)
    c = math.hypot(ax - bx, ay - by_)
    p = a + b + c
    ix, iy = (a * ax + b * bx + c * cx) / p, (a * ay + b * by_ + c * cy) / p
    s = p / 2.0
    area = math.sqrt(max(s * (s - a) * (s - b) * (s - c), 0.0))
    inradius = area / s
    k = (inradius - inset) / inradius
    return [(ix + (x - ix) * k, iy + (y - iy) * k) for x, y in pts]


# Blurs. Three box passes per axis approximate a Gaussian closely and cost the same at
# any radius; edges are transparent (or wrap, for tiles).

def _box_sizes(sigma, n=3):
    ideal = math.sqrt(12.0 * sigma * sigma / n + 1.0)
    lo = int(math.floor(ideal))
    if lo % 2 == 0:
        lo -= 1
    hi = lo + 2
    m = round((12.0 * sigma * sigma - n * lo * lo - 4 * n * lo - 3 * n) / (-4.0 * lo - 4.0))
    return [lo if i < m else hi for i in range(n)]


def _box(a, size, axis, wrap):
    r = size // 2
    if r <= 0:
        return a
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a, pad, mode="wrap" if wrap else "constant")
    c = np.cumsum(p, axis=axis)
    n = a.shape[axis]
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return (hi - lo) / size


def blur(a, sigma, wrap=False):
    if sigma <= 0.3:
        return a.copy()
    out = a
    for size in _box_sizes(sigma):
        out = _box(out, size, 0, wrap)
        out = _box(out, size, 1, wrap)
    return out


# cairo round trips. cairo's ARGB32 is premultiplied B, G, R, A bytes on little-endian hosts.

def _view(surface):
    h, stride = surface.get_height(), surface.get_stride()
    return np.ndarray(shape=(h, stride), dtype=np.uint8, buffer=surface.get_data())


def to_bytes(layer):
    a8 = np.floor(np.clip(layer, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)
    a8[..., :3] = np.minimum(a8[..., :3], a8[..., 3:4])
    return a8


def to_surface(layer):
    h, w = layer.shape[:2]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    surface.flush()
    _view(surface)[:, :w * 4] = to_bytes(layer)[..., [2, 1, 0, 3]].reshape(h, w * 4)
    surface.mark_dirty()
    return surface


def from_surface(surface):
    surface.flush()
    w, h = surface.get_width(), surface.get_height()
    bgra = _view(surface)[:, :w * 4].reshape(h, w, 4)
    return bgra[..., [2, 1, 0, 3]].astype(np.float64) / 255.0


def surface_bytes(surface):
    """Premultiplied RGBA bytes of a surface, for comparisons."""
    surface.flush()
    w, h = surface.get_width(), surface.get_height()
    return _view(surface)[:, :w * 4].reshape(h, w, 4)[..., [2, 1, 0, 3]].copy()


def draw(w, h, fn, antialias=cairo.ANTIALIAS_BEST):
    """Runs fn(ctx) on a fresh transparent surface and returns the result as a layer."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(antialias)
    fn(ctx)
    return from_surface(surface)


def alpha_of(w, h, fn):
    return draw(w, h, fn)[..., 3]


def set_font(ctx, family, weight=cairo.FONT_WEIGHT_NORMAL, size=None):
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL, weight)
    options = cairo.FontOptions()
    # Unhinted outlines and metrics: the same glyph shapes at every size and on every host.
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_font_options(options)
    if size is not None:
        ctx.set_font_size(size)


def require_font(pattern, file_part):
    """fontconfig silently substitutes a missing face; a substitute would change the pictures."""
    try:
        found = subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True,
                               text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        found = ""
    if file_part.lower() not in found.lower():
        raise SystemExit(f"font '{pattern}' not installed (fontconfig offers '{found}'); "
                         "run scripts/deps.sh")
