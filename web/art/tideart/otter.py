"""duz, the small otter: one figure drawn in every pose.

Each pose is drawn in a 1024 frame with its feet near y = 912; the generator
then measures the drawing and fits it exactly into the pose's box.
`t` is the loop phase in [0, 1): every movement is periodic in it, so the
last frame runs smoothly into the first.
"""
from . import palette as P
from .svg import (capsule, circle, ellipse, fmt, g, path, rect, rot, wave,
                  line, poly)

# Visible figure [x0, y0, x1, y1] of each pose in the 1024 frame.
POSE_BOUNDS = {
    "idle": (296, 177, 728, 912),
    "read": (292, 213, 733, 912),
    "nap": (196, 533, 827, 912),
    "gaze": (298, 177, 725, 912),
    "drink": (317, 177, 708, 912),
    "stretch": (203, 177, 820, 912),
    "pack": (236, 212, 788, 912),
    "travel": (233, 177, 791, 912),
    "travel-away": (298, 177, 726, 912),
    "travel-home": (282, 177, 741, 912),
    "return": (220, 178, 804, 912),
    "welcome": (294, 177, 730, 912),
    "evening": (304, 177, 721, 912),
}
BASELINE = 912

OUT = 7  # outline width


def _eye(x, y, kind, look=(0, 0)):
    if kind == "closed":
        return path("M%s %s Q%s %s %s %s" % (fmt(x - 17.0), fmt(y - 2.0), fmt(x), fmt(y + 10.0),
                                             fmt(x + 17.0), fmt(y - 2.0)),
                    fill="none", stroke=P.EYE, stroke_width=6.5, stroke_linecap="round")
    if kind == "happy":
        return path("M%s %s Q%s %s %s %s" % (fmt(x - 17.0), fmt(y + 5.0), fmt(x), fmt(y - 12.0),
                                             fmt(x + 17.0), fmt(y + 5.0)),
                    fill="none", stroke=P.EYE, stroke_width=6.5, stroke_linecap="round")
    if kind == "half":
        return g(ellipse(x + look[0], y + 4 + look[1], 14, 11, fill=P.EYE),
                 path("M%s %s Q%s %s %s %s" % (fmt(x - 19.0), fmt(y - 1.0), fmt(x), fmt(y - 6.0),
                                               fmt(x + 19.0), fmt(y - 1.0)),
                      fill="none", stroke=P.EYE, stroke_width=5, stroke_linecap="round"))
    ex, ey = x + look[0], y + look[1]
    return g(ellipse(ex, ey, 17, 21, fill=P.EYE),
             circle(ex - 5, ey - 8, 6.5, fill="#FFFFFF"),
             circle(ex + 5, ey + 6, 2.2, fill="#FFFFFF", opacity=0.8))


def ears(hx, hy):
    out = []
    for s in (-1, 1):
        ex, ey = hx + s * 138, hy - 92
        out.append(circle(ex, ey, 34, fill=P.FUR, stroke=P.LINE, stroke_width=OUT))
        out.append(circle(ex + s * 3, ey + 5, 16, fill="#86583A"))
    return "".join(out)


def _skull(hx, hy):
    """The head as one outlined shape: a wide crown with soft cheeks."""
    shapes = [("e", hx, hy - 6, 176, 128), ("e", hx - 112, hy + 52, 84, 70),
              ("e", hx + 112, hy + 52, 84, 70), ("e", hx, hy + 70, 120, 70)]
    outline = "".join(ellipse(x, y, rx, ry, fill=P.LINE, stroke=P.LINE, stroke_width=OUT * 2)
                      for _, x, y, rx, ry in shapes)
    fill = "".join(ellipse(x, y, rx, ry, fill=P.FUR) for _, x, y, rx, ry in shapes)
    return outline + fill


def _mask(hx, hy):
    """The cream lower face and brows of a river otter."""
    d = ("M{a} {b} C{c} {d} {e} {f} {hx} {g} C{h} {f} {i} {d} {j} {b} "
         "C{k} {l} {m} {n} {hx} {o} C{p} {n} {q} {l} {a} {b} Z").format(
        hx=fmt(float(hx)), a=fmt(hx - 178.0), b=fmt(hy + 50.0), c=fmt(hx - 160.0),
        d=fmt(hy - 4.0), e=fmt(hx - 70.0), f=fmt(hy + 14.0), g=fmt(hy + 6.0),
        h=fmt(hx + 70.0), i=fmt(hx + 160.0), j=fmt(hx + 178.0), k=fmt(hx + 172.0),
        l=fmt(hy + 112.0), m=fmt(hx + 80.0), n=fmt(hy + 138.0), o=fmt(hy + 140.0),
        p=fmt(hx - 80.0), q=fmt(hx - 172.0))
    return (path(d, fill=P.CREAM) +
            ellipse(hx - 66, hy - 46, 24, 9, fill=P.CREAM, opacity=0.75) +
            ellipse(hx + 66, hy - 46, 24, 9, fill=P.CREAM, opacity=0.75))


def head(hx, hy, tilt=0.0, eyes="open", mouth="smile", look=(0, 0), scale=1.0):
    parts = [ears(hx, hy), _skull(hx, hy),
             # a lighter crown gives the head some roundness
             ellipse(hx - 34, hy - 74, 86, 36, fill=P.FUR_LIGHT, opacity=0.45),
             _mask(hx, hy)]
    for s in (-1, 1):
        parts.append(ellipse(hx + s * 112, hy + 42, 25, 14, fill=P.BLUSH, opacity=0.6))
    parts.append(_eye(hx - 68, hy - 6, eyes, look))
    parts.append(_eye(hx + 68, hy - 6, eyes, look))
    for s in (-1, 1):
        parts.append(ellipse(hx + s * 36, hy + 60, 50, 37, fill="#FCF1E0"))
    for s in (-1, 1):
        for i, dy in enumerate((-8, 6, 20)):
            x0 = hx + s * 74
            parts.append(path("M%s %s Q%s %s %s %s" % (
                fmt(float(x0)), fmt(float(hy + 58 + dy)),
                fmt(float(x0 + s * 40)), fmt(float(hy + 52 + dy * 1.4)),
                fmt(float(x0 + s * 78)), fmt(float(hy + 50 + dy * 2.0))),
                fill="none", stroke="#7A5A44", stroke_width=3, stroke_linecap="round",
                opacity=0.7))
        for dx, dy in ((20, 52), (44, 64), (28, 76)):
            parts.append(circle(hx + s * dx, hy + dy, 3, fill="#C9A686"))
    # nose and mouth
    parts.append(path("M%s %s C%s %s %s %s %s %s C%s %s %s %s %s %s Z" % tuple(
        fmt(float(v)) for v in (
            hx - 28, hy + 22, hx - 28, hy + 4, hx + 28, hy + 4, hx + 28, hy + 22,
            hx + 24, hy + 40, hx - 24, hy + 40, hx - 28, hy + 22)), fill=P.NOSE))
    parts.append(ellipse(hx - 10, hy + 14, 9, 5, fill="#FFFFFF", opacity=0.55))
    if mouth == "smile":
        parts.append(path("M%s %s Q%s %s %s %s Q%s %s %s %s" % tuple(fmt(float(v)) for v in (
            hx - 24, hy + 64, hx - 12, hy + 78, hx, hy + 62, hx + 12, hy + 78, hx + 24, hy + 64)),
            fill="none", stroke=P.NOSE, stroke_width=5, stroke_linecap="round",
            stroke_linejoin="round"))
        parts.append(line(hx, hy + 40, hx, hy + 62, stroke=P.NOSE, stroke_width=5,
                          stroke_linecap="round"))
    elif mouth == "open":
        parts.append(line(hx, hy + 40, hx, hy + 56, stroke=P.NOSE, stroke_width=5,
                          stroke_linecap="round"))
        parts.append(ellipse(hx, hy + 74, 18, 16, fill="#6B2F2A", stroke=P.NOSE, stroke_width=4))
        parts.append(ellipse(hx, hy + 82, 10, 6, fill="#E77F7A"))
    transform = []
    if tilt:
        transform.append(rot(tilt, hx, hy + 60))
    if scale != 1.0:
        transform.append("translate(%s %s) scale(%s) translate(%s %s)" % (
            fmt(float(hx)), fmt(float(hy)), fmt(scale), fmt(float(-hx)), fmt(float(-hy))))
    return g(*parts, transform=" ".join(transform) or None)


def head_back(hx, hy, tilt=0.0):
    """The back of the head, for walking away."""
    return g(ears(hx, hy), _skull(hx, hy),
             ellipse(hx + 20, hy - 60, 90, 45, fill=P.FUR_LIGHT, opacity=0.45),
             path("M%s %s Q%s %s %s %s" % (fmt(float(hx - 60)), fmt(float(hy + 110)),
                                           fmt(float(hx)), fmt(float(hy + 128)),
                                           fmt(float(hx + 60)), fmt(float(hy + 110))),
                  fill="none", stroke=P.FUR_DARK, stroke_width=5, stroke_linecap="round",
                  opacity=0.6),
             transform=rot(tilt, hx, hy + 60) if tilt else None)


def body(breath=0.0, cream=True, cx=512):
    """Upright pear-shaped body with its belly; breathes around the feet."""
    sy = 1 + 0.012 * breath
    d = ("M{c} 470 C{r1} 470 {r2} 600 {r2} 760 C{r2} 870 {r1b} 918 {c} 918 "
         "C{l1b} 918 {l2} 870 {l2} 760 C{l2} 600 {l1} 470 {c} 470 Z").format(
        c=cx, r1=cx + 108, r2=cx + 170, r1b=cx + 110, l1=cx - 108, l2=cx - 170, l1b=cx - 110)
    parts = [path(d, fill=P.FUR, stroke=P.LINE, stroke_width=OUT)]
    if cream:
        parts.append(path(
            ("M{c} 478 C{r0} 478 {r1} 560 {r2} 680 C{r3} 780 {r2} 860 {r1} 880 "
             "C{r0} 896 {l0} 896 {l1} 880 C{l2} 860 {l3} 780 {l2} 680 C{l1} 560 {l0} 478 {c} 478 Z").format(
                c=cx, r0=cx + 50, r1=cx + 78, r2=cx + 104, r3=cx + 112,
                l0=cx - 50, l1=cx - 78, l2=cx - 104, l3=cx - 112,
                r4=0),
            fill=P.CREAM))
        parts.append(path("M%d 600 Q%d 640 %d 700" % (cx - 60, cx - 80, cx - 74),
                          fill="none", stroke=P.CREAM_SHADE, stroke_width=10,
                          stroke_linecap="round"))
    return g(*parts, transform="translate(0 918) scale(1 %s) translate(0 -918)" % fmt(sy))


def feet(cx=512, spread=64, y=900):
    out = []
    for s in (-1, 1):
        x = cx + s * spread
        out.append(ellipse(x, y, 62, 26, fill=P.FUR_DARK, stroke=P.LINE, stroke_width=OUT))
        for k in (-1, 0, 1):
            out.append(line(x + k * 18, y - 6, x + k * 20, y + 10, stroke=P.LINE,
                            stroke_width=3.5, stroke_linecap="round", opacity=0.55))
    return "".join(out)


def _bez(p0, p1, p2, p3, t):
    u = 1 - t
    return tuple(u ** 3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t ** 3 * d
                 for a, b, c, d in zip(p0, p1, p2, p3))


def tapered(pts, w0=74, w1=20, n=18, col=None):
    """A thick stroke along a cubic curve, narrowing from w0 to w1."""
    col = col or P.FUR_DARK
    centre = [_bez(*pts, t=i / float(n)) for i in range(n + 1)]
    widths = [w0 - (w0 - w1) * (i / float(n)) ** 1.2 for i in range(n + 1)]
    outline = "".join(capsule(a[0], a[1], b[0], b[1], w + OUT * 2, stroke=P.LINE)
                      for a, b, w in zip(centre, centre[1:], widths))
    fill = "".join(capsule(a[0], a[1], b[0], b[1], w, stroke=col)
                   for a, b, w in zip(centre, centre[1:], widths))
    shine = "".join(capsule(a[0], a[1] - w * 0.18, b[0], b[1] - w * 0.18, w * 0.22,
                            stroke="#8B6243", opacity=0.55)
                    for a, b, w in zip(centre[3:n - 3], centre[4:n - 2], widths[3:]))
    return outline + fill + shine


def tail(swish=0.0, side=1, base=(620, 880), size=1.0):
    """A thick tail tapering to its tip, curling up beside the body."""
    bx, by = base
    s = side
    pts = [(bx - s * 40, by + 4), (bx + s * 110 * size, by + 44),
           (bx + s * 205 * size, by - 10), (bx + s * 192 * size, by - 128 * size)]
    return g(tapered(pts), transform=rot(3.5 * swish * s, bx, by))


def arm(sx, sy, px, py, paw=True, width=60):
    """An arm from the shoulder (sx, sy) to the paw (px, py)."""
    out = [capsule(sx, sy, px, py, width + OUT * 2, stroke=P.LINE),
           capsule(sx, sy, px, py, width, stroke=P.FUR)]
    if paw:
        r = width * 0.52
        out.append(circle(px, py, r + OUT - 1, fill=P.LINE))
        out.append(circle(px, py, r, fill=P.FUR_DARK))
        dx, dy = px - sx, py - sy
        ln = max(1.0, (dx * dx + dy * dy) ** 0.5)
        ux, uy = dx / ln, dy / ln
        for k in (-1, 0, 1):
            # little toe creases across the tip of the paw
            cx, cy = px + ux * r * 0.55 - uy * k * r * 0.42, py + uy * r * 0.55 + ux * k * r * 0.42
            out.append(line(cx - ux * 6, cy - uy * 6, cx + ux * 6, cy + uy * 6, stroke=P.LINE,
                            stroke_width=3, stroke_linecap="round", opacity=0.5))
    return "".join(out)


def blink(t, start=0.58, length=0.09):
    return start <= t < start + length


# --- props held by the otter -------------------------------------------------

def book(cx, cy, tilt=0.0, w=170, h=120):
    left = poly([(cx - w, cy - 18), (cx, cy), (cx, cy + h), (cx - w, cy + h - 22)],
                fill="#FFF9EC", stroke=P.LINE, stroke_width=5, stroke_linejoin="round")
    right = poly([(cx + w, cy - 18), (cx, cy), (cx, cy + h), (cx + w, cy + h - 22)],
                 fill="#FFFDF6", stroke=P.LINE, stroke_width=5, stroke_linejoin="round")
    cover = poly([(cx - w - 14, cy - 8), (cx, cy + 14), (cx + w + 14, cy - 8),
                   (cx + w + 14, cy + h - 8), (cx, cy + h + 16), (cx - w - 14, cy + h - 8)],
                 fill="#2FA4A6", stroke=P.LINE, stroke_width=5, stroke_linejoin="round")
    lines_ = []
    for i in range(5):
        y = cy + 20 + i * 18
        lines_.append(line(cx - w + 24, y - 14 + i * 0.5, cx - 22, y + 2, stroke="#D8C7A6",
                           stroke_width=4, stroke_linecap="round"))
        lines_.append(line(cx + 22, y + 2, cx + w - 24, y - 14 + i * 0.5, stroke="#D8C7A6",
                           stroke_width=4, stroke_linecap="round"))
    return g(cover, left, right, *lines_, transform=rot(tilt, cx, cy + h / 2))


def mug(cx, cy, tilt=0.0):
    body_ = path("M%s %s L%s %s Q%s %s %s %s L%s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
        cx - 58, cy - 60, cx - 50, cy + 50, cx - 48, cy + 66, cx - 30, cy + 66,
        cx + 30, cy + 66, cx + 48, cy + 66, cx + 50, cy + 50)) + " L%s %s Z" % (
        fmt(float(cx + 58)), fmt(float(cy - 60))),
        fill=P.WATER, stroke=P.LINE, stroke_width=6, stroke_linejoin="round")
    handle = path("M%s %s C%s %s %s %s %s %s" % tuple(fmt(float(v)) for v in (
        cx + 52, cy - 30, cx + 100, cy - 34, cx + 100, cy + 34, cx + 50, cy + 30)),
        fill="none", stroke=P.LINE, stroke_width=20, stroke_linecap="round")
    handle2 = path("M%s %s C%s %s %s %s %s %s" % tuple(fmt(float(v)) for v in (
        cx + 52, cy - 30, cx + 100, cy - 34, cx + 100, cy + 34, cx + 50, cy + 30)),
        fill="none", stroke=P.WATER, stroke_width=9, stroke_linecap="round")
    rim = ellipse(cx, cy - 60, 58, 12, fill="#BDF0EF", stroke=P.LINE, stroke_width=5)
    band = path("M%s %s Q%s %s %s %s" % tuple(fmt(float(v)) for v in (
        cx - 54, cy - 8, cx, cy + 6, cx + 54, cy - 8)), fill="none", stroke="#FFFFFF",
        stroke_width=8, opacity=0.6)
    drop = path("M%s %s C%s %s %s %s %s %s C%s %s %s %s %s %s Z" % tuple(fmt(float(v)) for v in (
        cx, cy + 10, cx - 16, cy + 30, cx - 10, cy + 44, cx, cy + 44,
        cx + 10, cy + 44, cx + 16, cy + 30, cx, cy + 10)), fill="#FFFFFF", opacity=0.8)
    return g(handle, handle2, body_, rim, band, drop, transform=rot(tilt, cx, cy + 60))


def backpack(cx, cy, w=210, h=250, tilt=0.0):
    x, y = cx - w / 2, cy - h / 2
    return g(rect(x, y, w, h, rx=48, fill=P.CLAY, stroke=P.LINE, stroke_width=OUT),
             path("M%s %s Q%s %s %s %s L%s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
                 x + 6, y + 70, cx, y - 16, x + w - 6, y + 70, x + w - 12, y + 110,
                 cx, y + 128, x + 12, y + 110)),
                  fill="#E6A062", stroke=P.LINE, stroke_width=6, stroke_linejoin="round"),
             circle(cx, y + 112, 11, fill=P.PRIMARY, stroke=P.LINE, stroke_width=4),
             rect(x + 40, y + h - 92, w - 80, 64, rx=18, fill="#B8703A", stroke=P.LINE,
                  stroke_width=5),
             transform=rot(tilt, cx, cy) if tilt else None)


def hat(hx, hy, tilt=0.0):
    return g(ellipse(hx, hy - 120, 210, 42, fill="#F1CF86", stroke=P.LINE, stroke_width=OUT),
             path("M%s %s Q%s %s %s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
                 hx - 112, hy - 124, hx - 100, hy - 230, hx, hy - 232, hx + 100, hy - 230,
                 hx + 112, hy - 124)),
                  fill="#F6DA9A", stroke=P.LINE, stroke_width=OUT, stroke_linejoin="round"),
             path("M%s %s Q%s %s %s %s" % tuple(fmt(float(v)) for v in (
                 hx - 110, hy - 150, hx, hy - 132, hx + 110, hy - 150)),
                  fill="none", stroke=P.RECOVERY, stroke_width=20),
             transform=rot(tilt, hx, hy))


def ticket(cx, cy, tilt=0.0):
    w, h = 90, 120
    x, y = cx - w / 2, cy - h / 2
    zig = " ".join("L%s %s" % (fmt(float(x + w - i * 15)), fmt(float(y + h + (8 if i % 2 else 0))))
                   for i in range(7))
    return g(path("M%s %s L%s %s L%s %s %s Z" % (fmt(float(x)), fmt(float(y)), fmt(float(x + w)),
                                                 fmt(float(y)), fmt(float(x + w)), fmt(float(y + h)),
                                                 zig),
                  fill="#FFFDF5", stroke=P.LINE, stroke_width=5, stroke_linejoin="round"),
             *[line(x + 16, y + 22 + i * 20, x + w - 16 - (i % 2) * 20, y + 22 + i * 20,
                    stroke="#CDB894", stroke_width=5, stroke_linecap="round") for i in range(4)],
             circle(x + w - 24, y + h - 22, 10, fill="none", stroke=P.MOVEMENT, stroke_width=4),
             transform=rot(tilt, cx, cy))


def lantern(cx, cy, glow=1.0):
    return g(circle(cx, cy + 10, 80, fill="#FFD873", opacity=0.22 * glow),
             path("M%s %s Q%s %s %s %s" % tuple(fmt(float(v)) for v in (
                 cx - 24, cy - 60, cx, cy - 98, cx + 24, cy - 60)),
                  fill="none", stroke=P.LINE, stroke_width=6),
             rect(cx - 40, cy - 62, 80, 18, rx=6, fill=P.WOOD_DEEP, stroke=P.LINE, stroke_width=4),
             rect(cx - 34, cy - 44, 68, 92, rx=16, fill="#FFE9A8", stroke=P.LINE, stroke_width=5),
             ellipse(cx, cy + 4, 16, 26, fill="#FFB84D", opacity=0.6 + 0.4 * glow),
             rect(cx - 40, cy + 46, 80, 16, rx=6, fill=P.WOOD_DEEP, stroke=P.LINE, stroke_width=4))


def pinecone(cx, cy, s=1.0):
    scales = []
    for row in range(5):
        n = 2 + (row % 2)
        for k in range(n):
            x = cx + (k - (n - 1) / 2) * 22 * s
            y = cy - 40 * s + row * 20 * s
            scales.append(ellipse(x, y, 14 * s, 11 * s, fill="#9C6A3E", stroke=P.LINE,
                                  stroke_width=3))
    return g(ellipse(cx, cy, 38 * s, 58 * s, fill="#7E5232", stroke=P.LINE, stroke_width=5),
             *scales, capsule(cx, cy - 58 * s, cx + 6 * s, cy - 76 * s, 8 * s, stroke=P.LINE))


def scarf(hx, hy):
    return g(path("M%s %s Q%s %s %s %s L%s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
        hx - 140, hy + 120, hx, hy + 170, hx + 140, hy + 120, hx + 146, hy + 160,
        hx, hy + 214, hx - 146, hy + 160)),
        fill=P.RECOVERY, stroke=P.LINE, stroke_width=6, stroke_linejoin="round"),
        rect(hx + 54, hy + 170, 46, 120, rx=14, fill="#27B4B6", stroke=P.LINE, stroke_width=6),
        line(hx + 62, hy + 276, hx + 92, hy + 276, stroke=P.PAPER, stroke_width=6))


# --- poses --------------------------------------------------------------------

HX, HY = 512, 345


def _upright(t, arms, eyes="open", mouth="smile", look=(0, 0), tilt=0.0, extra_front="",
             extra_back="", hat_on=False, tail_side=1, head_dy=0.0, no_blink=False,
             accessories=""):
    breath = wave(t)
    e = eyes
    if e == "open" and not no_blink and blink(t):
        e = "closed"
    hy = HY - 2.5 * breath + head_dy
    parts = [extra_back,
             tail(wave(t, phase=0.25), side=tail_side,
                  base=(512 + tail_side * 108, 880)),
             body(breath), feet()]
    parts.append(head(HX, hy, tilt=tilt, eyes=e, mouth=mouth, look=look))
    parts.append(accessories.format(hy=hy) if accessories else "")
    if hat_on:
        parts.append(hat(HX, hy, tilt=tilt - 4))
    parts.append(arms)
    parts.append(extra_front)
    return g(*parts)


def pose_idle(t):
    b = wave(t)
    arms = (arm(390, 560 - b, 470, 700, width=58) + arm(634, 560 - b, 556, 700, width=58))
    return _upright(t, arms)


def pose_read(t):
    b = wave(t)
    tilt_b = 1.2 * wave(t, phase=0.1)
    arms_back = arm(380, 560, 360, 700) + arm(644, 560, 664, 700)
    return _upright(t, arms_back + book(512, 640 - b, tilt=tilt_b), eyes="half",
                    look=(0, 6), head_dy=40, no_blink=True)


def pose_gaze(t):
    b = wave(t)
    look = (6 + 2 * wave(t, phase=0.3), -3)
    arms = (arm(392, 560 - b, 470, 700, width=58) +
            arm(640, 570 - b, 730, 420, paw=False, width=56) +
            arm(730, 420, 640, 300 - 2.5 * b, paw=False, width=54) +
            ellipse(612, 292 - 2.5 * b, 66, 26, fill=P.FUR_DARK, stroke=P.LINE, stroke_width=6,
                    transform=rot(-14, 612, 292)))
    return _upright(t, arms, look=look, tilt=-5)


def pose_drink(t):
    b = wave(t)
    tilt_m = 3 * wave(t, phase=0.5)
    cup = mug(500, 560 - 3 * b, tilt=-8 + tilt_m)
    arms = arm(382, 600, 448, 590 - 3 * b, width=56) + arm(642, 600, 560, 600 - 3 * b, width=56)
    return _upright(t, cup + arms, eyes="happy", mouth="none", tilt=-6)


def pose_stretch(t):
    b = wave(t)
    sway = 3 * wave(t, phase=0.2)
    arms = g(arm(420, 560, 262, 250), transform=rot(-sway, 420, 560)) + \
        g(arm(604, 560, 762, 250), transform=rot(sway, 604, 560))
    return _upright(t, arms, eyes="closed", mouth="open", head_dy=30 - 2 * b, no_blink=True)


def pose_pack(t):
    b = wave(t)
    jig = 2 * wave(t, phase=0.4)
    pack = backpack(330, 790, w=190, h=230, tilt=-4)
    mp = g(rect(452, 600, 150, 112, rx=8, fill=P.PAPER, stroke=P.LINE, stroke_width=5),
           path("M470 680 Q510 620 540 660 T590 630", fill="none", stroke=P.CLAY,
                stroke_width=5, stroke_dasharray="8 8", stroke_linecap="round"),
           line(502, 600, 502, 712, stroke="#D8C7A6", stroke_width=3),
           line(552, 600, 552, 712, stroke="#D8C7A6", stroke_width=3),
           transform=rot(jig, 527, 656))
    arms = arm(400, 580 - b, 470, 690, width=56) + arm(630, 580 - b, 590, 690, width=56)
    return _upright(t, mp + arms, extra_front=pack, look=(0, 8), head_dy=30, tilt=4)


def _straps(hy):
    return (path("M430 500 Q440 600 420 700", fill="none", stroke="#8C4F26", stroke_width=22,
                 stroke_linecap="round") +
            path("M594 500 Q584 600 604 700", fill="none", stroke="#8C4F26", stroke_width=22,
                 stroke_linecap="round"))


def pose_travel(t):
    b = wave(t)
    sway = 4 * wave(t, phase=0.1)
    pack = backpack(512, 600, w=330, h=300)
    stick = g(capsule(410, 650, 250, 330, 16, stroke=P.WOOD_DEEP),
              path("M300 320 Q250 300 230 350 Q220 420 280 430 Q330 420 320 360 Z",
                   fill=P.RECOVERY, stroke=P.LINE, stroke_width=6),
              circle(262, 322, 10, fill=P.PRIMARY),
              transform=rot(sway, 410, 650))
    arms = arm(400, 570 - b, 410, 650, width=56) + arm(634, 570 - b, 660, 700, width=56)
    return _upright(t, stick + arms + _straps(0), extra_back=pack, hat_on=True,
                    eyes="open", tail_side=1)


def pose_travel_away(t):
    b = wave(t)
    wv = 10 * wave(t)
    breath = b
    parts = [tail(wave(t, phase=0.25), side=1, base=(600, 880)),
             body(breath, cream=False), feet(),
             head_back(HX, HY - 2.5 * b),
             hat(HX, HY - 2.5 * b, tilt=3),
             backpack(512, 650, w=300, h=310),
             arm(390, 560, 330, 640, width=56),
             g(arm(640, 560, 700, 330, width=56), transform=rot(wv, 640, 560))]
    return g(*parts)


def pose_travel_home(t):
    b = wave(t)
    lift = 6 * wave(t)
    pack = backpack(512, 600, w=330, h=300)
    arms = (arm(400, 570 - b, 450, 690, width=56) +
            arm(640, 570 - b, 750, 420 - lift, width=56) +
            pinecone(758, 350 - lift, 1.1))
    return _upright(t, arms + _straps(0), extra_back=pack, hat_on=True, eyes="happy")


def pose_return(t):
    b = wave(t)
    wv = 6 * wave(t)
    arms = (g(arm(400, 570, 280, 470, width=56), ticket(262, 410, tilt=-14), transform=rot(-wv, 400, 570)) +
            g(arm(624, 570, 744, 470, width=56), transform=rot(wv, 624, 570)))
    return _upright(t, arms, eyes="happy", mouth="open", head_dy=-b)


def pose_welcome(t):
    b = wave(t)
    wv = 9 * wave(t)
    arms = (arm(396, 570 - b, 470, 700, width=58) +
            g(arm(640, 570, 760, 360, width=58), transform=rot(wv, 640, 570)))
    return _upright(t, arms, eyes="happy", tilt=-5)


def pose_evening(t):
    b = wave(t)
    swing = 4 * wave(t)
    lamp = g(lantern(420, 770, glow=0.85 + 0.15 * wave(t, phase=0.3)), transform=rot(swing, 420, 640))
    arms = arm(396, 570 - b, 420, 660, width=56) + arm(630, 570 - b, 556, 700, width=56)
    return _upright(t, lamp + arms, eyes="half", look=(0, 2), tilt=-4,
                    accessories=None or "", extra_back="") + \
        g(scarf(HX, HY - 2.5 * b))


def pose_nap(t):
    b = wave(t)
    sy = 1 + 0.025 * b
    back = path("M250 918 C200 918 196 850 226 790 C270 700 420 652 570 652 "
                "C720 652 812 720 826 810 C836 880 808 918 770 918 Z",
                fill=P.FUR, stroke=P.LINE, stroke_width=OUT)
    shade = path("M320 760 C400 700 560 690 700 720", fill="none", stroke=P.FUR_LIGHT,
                 stroke_width=18, stroke_linecap="round", opacity=0.5)
    body_ = g(back, shade, transform="translate(0 918) scale(1 %s) translate(0 -918)" % fmt(sy))
    # the tail wraps round the front, its tip tucked under the chin
    tl = g(tapered([(790, 780), (846, 884), (640, 888), (470, 872)], w0=76, w1=26),
           transform=rot(1.2 * wave(t, phase=0.3), 790, 800))
    paws = (ellipse(420, 900, 52, 22, fill=P.FUR_DARK, stroke=P.LINE, stroke_width=OUT) +
            ellipse(520, 904, 52, 22, fill=P.FUR_DARK, stroke=P.LINE, stroke_width=OUT))
    hd = head(380, 780 - 3 * b, tilt=-12, eyes="closed", mouth="smile", scale=0.78)
    return g(body_, tl, hd, paws)


def pose_peek(t):
    shoulders = path("M300 918 C300 780 400 740 512 740 C624 740 724 780 724 918 Z",
                     fill=P.FUR, stroke=P.LINE, stroke_width=OUT)
    return g(shoulders, head(512, 700, eyes="open", look=(4, -2)),
             ellipse(396, 896, 64, 28, fill=P.FUR_DARK, stroke=P.LINE, stroke_width=OUT),
             ellipse(628, 896, 64, 28, fill=P.FUR_DARK, stroke=P.LINE, stroke_width=OUT))


def pose_think(t):
    arms = (arm(392, 560, 470, 700, width=58) +
            arm(636, 560, 560, 470, width=58))
    bubbles = (circle(720, 230, 16, fill="#FFFFFF", stroke=P.LINE, stroke_width=4) +
               circle(770, 180, 24, fill="#FFFFFF", stroke=P.LINE, stroke_width=4) +
               circle(840, 120, 36, fill="#FFFFFF", stroke=P.LINE, stroke_width=4))
    return _upright(t, arms + bubbles, look=(5, -7), tilt=-7, no_blink=True)


POSES = {
    "idle": pose_idle,
    "read": pose_read,
    "nap": pose_nap,
    "gaze": pose_gaze,
    "drink": pose_drink,
    "stretch": pose_stretch,
    "pack": pose_pack,
    "travel": pose_travel,
    "travel-away": pose_travel_away,
    "travel-home": pose_travel_home,
    "return": pose_return,
    "welcome": pose_welcome,
    "evening": pose_evening,
    "peek": pose_peek,
    "think": pose_think,
}


def drawing(pose, t=0.0):
    return POSES[pose](t)


def placed(pose, cx, base_y, height, t=0.0):
    """The drawing with its feet at (cx, base_y), about `height` px tall."""
    s = height / 750.0
    return g(drawing(pose, t), transform="translate(%.2f %.2f) scale(%.4f) translate(-512 -925)" % (
        cx, base_y, s))


def fitted(pose, t, fit):
    """The drawing moved into its box; `fit` is (sx, sy, tx, ty)."""
    sx, sy, tx, ty = fit
    inner = g(drawing(pose, t), transform="translate(%.3f %.3f) scale(%.5f %.5f)" % (
        tx, ty, sx, sy))
    clip = ('<clipPath id="feet"><rect x="0" y="0" width="1024" height="%d"/></clipPath>'
            % (BASELINE + 1))
    return "<defs>%s</defs>" % clip + g(inner, clip_path="url(#feet)")


def fit_for(measured, target, overshoot=3):
    """Scale and shift mapping the measured box onto the target box, with the
    feet pushed `overshoot` px below the baseline so the clip leaves row 912 solid."""
    mx0, my0, mx1, my1 = measured
    x0, y0, x1, y1 = target
    sx = (x1 - x0) / float(mx1 - mx0)
    sy = (y1 + overshoot - y0) / float(my1 - my0)
    return (round(sx, 5), round(sy, 5), round(x0 - mx0 * sx, 3), round(y0 - my0 * sy, 3))


