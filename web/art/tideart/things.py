"""Small pictures: care icons, the glass, benefit stickers, props and souvenirs.

Every drawing here is made in its own pixel frame (the file's size)."""
import math

from . import palette as P
from .otter import pinecone, placed
from .svg import (capsule, circle, defs, ellipse, fmt, g, lin_grad, line, path,
                  poly, rect, rot)


def _p(*vals):
    return " ".join(fmt(float(v)) for v in vals)


def badge(size, fill, body):
    """A round soft badge filling a square frame, with the drawing on it."""
    c = size / 2
    return g(circle(c, c, c - 6, fill=fill, stroke=P.LINE, stroke_width=5),
             circle(c - size * 0.12, c - size * 0.16, size * 0.16, fill="#FFFFFF", opacity=0.25),
             body)


def drop(cx, cy, s, fill=P.WATER, stroke=P.LINE):
    """A water drop: pointed top, round belly; (cx, cy) is the belly's centre."""
    r = 38 * s
    d = ("M%s C%s %s %s A%s 0 1 1 %s C%s %s %s Z" % (
        _p(cx, cy - 2.1 * r), _p(cx + 0.25 * r, cy - 1.5 * r), _p(cx + r, cy - 0.75 * r),
        _p(cx + r, cy), _p(r, r), _p(cx - r, cy), _p(cx - r, cy - 0.75 * r),
        _p(cx - 0.25 * r, cy - 1.5 * r), _p(cx, cy - 2.1 * r)))
    return path(d, fill=fill, stroke=stroke, stroke_width=5 * max(s, 0.6), stroke_linejoin="round")


def paw_print(cx, cy, s, tilt=0.0, fill=P.FUR_DARK):
    return g(ellipse(cx, cy + 8 * s, 15 * s, 12 * s, fill=fill),
             *[circle(cx + dx * s, cy + dy * s, 6 * s, fill=fill)
               for dx, dy in ((-15, -8), (-6, -16), (6, -16), (15, -8))],
             transform=rot(tilt, cx, cy))


def otter_badge(size, bg, pose, t=0.0, height=0.8):
    """The otter itself inside a round badge, cut by the badge's edge."""
    c = size / 2.0
    cid = "badge-%s" % pose
    clip = '<defs><clipPath id="%s"><circle cx="%s" cy="%s" r="%s"/></clipPath></defs>' % (
        cid, fmt(c), fmt(c), fmt(c - 8))
    return g(circle(c, c, c - 6, fill=bg, stroke=P.LINE, stroke_width=5),
             clip, g(placed(pose, c, size * 0.86, size * height, t), clip_path="url(#%s)" % cid),
             circle(c, c, c - 6, fill="none", stroke=P.LINE, stroke_width=5))


def eye_shape(cx, cy, s, open_=1.0):
    h = 34 * s * open_
    return g(path("M%s Q%s %s Q%s %s Z" % (_p(cx - 60 * s, cy), _p(cx, cy - h * 1.6), _p(cx + 60 * s, cy),
                                            _p(cx, cy + h * 1.6), _p(cx - 60 * s, cy)),
                  fill="#FFFFFF", stroke=P.LINE, stroke_width=5 * s, stroke_linejoin="round"),
             circle(cx, cy, 22 * s * max(open_, 0.2), fill=P.RECOVERY_INK),
             circle(cx, cy, 10 * s * max(open_, 0.2), fill=P.EYE),
             circle(cx - 7 * s, cy - 8 * s, 5 * s * open_, fill="#FFFFFF"))


def leaf(cx, cy, s, tilt=0.0, col=P.LEAF):
    return g(path("M%s Q%s %s Q%s %s Z" % (_p(cx, cy - 50 * s), _p(cx + 44 * s, cy), _p(cx, cy + 50 * s),
                                            _p(cx - 44 * s, cy), _p(cx, cy - 50 * s)),
                  fill=col, stroke=P.LINE, stroke_width=4 * s + 1),
             line(cx, cy - 40 * s, cx, cy + 58 * s, stroke=P.LINE, stroke_width=3 * s + 1),
             transform=rot(tilt, cx, cy))


def moon(cx, cy, s, fill="#FFE7A0", bg="#3B4A6E"):
    return g(circle(cx, cy, 42 * s, fill=fill), circle(cx + 20 * s, cy - 14 * s, 36 * s, fill=bg))


# --- care icons (192) and the icon set (128) ---------------------------------------

def icon_water(size=192):
    s = size / 192
    return badge(size, P.RECOVERY_SOFT, g(drop(96 * s, 114 * s, 1.05 * s)) +
                 ellipse(80 * s, 114 * s, 9 * s, 15 * s, fill="#FFFFFF", opacity=0.7))


def icon_gaze(size=192):
    s = size / 192
    hills = path("M%s Q%s %s T%s Z" % (_p(30 * s, 140 * s), _p(70 * s, 100 * s), _p(100 * s, 130 * s),
                                       _p(164 * s, 136 * s)), fill=P.LEAF, opacity=0.6)
    return badge(size, P.PRIMARY_SOFT, hills + eye_shape(96 * s, 92 * s, 0.95 * s))


def icon_movement(size=192):
    return otter_badge(size, "#FDE3DA", "stretch", height=0.72)


def icon_rest(size=192):
    s = size / 192
    return g(circle(96 * s, 96 * s, 90 * s, fill="#3B4A6E", stroke=P.LINE, stroke_width=5),
             moon(92 * s, 90 * s, 1.2 * s),
             circle(140 * s, 60 * s, 5 * s, fill="#FFF6D8"), circle(54 * s, 140 * s, 4 * s, fill="#FFF6D8"),
             path("M%s Q%s %s T%s" % (_p(40 * s, 150 * s), _p(96 * s, 120 * s), _p(152 * s, 150 * s),
                                      _p(152 * s, 150 * s)),
                  fill="none", stroke=P.BLANKET_LIGHT, stroke_width=14 * s, stroke_linecap="round"))


def icon_eyes(size=128):
    s = size / 128
    return g(circle(64 * s, 64 * s, 58 * s, fill=P.PRIMARY_SOFT, stroke=P.LINE, stroke_width=4),
             eye_shape(64 * s, 64 * s, 0.75 * s))


def icon_walk(size=128):
    s = size / 128
    steps = [(40, 98, -20), (62, 80, 10), (60, 52, -15), (84, 36, 15)]
    return g(circle(64 * s, 64 * s, 58 * s, fill="#FDE3DA", stroke=P.LINE, stroke_width=4),
             path("M%s Q%s %s" % (_p(30 * s, 112 * s), _p(70 * s, 70 * s), _p(98 * s, 20 * s)),
                  fill="none", stroke=P.MOVEMENT, stroke_width=14 * s, stroke_linecap="round",
                  opacity=0.35),
             *[paw_print(x * s, y * s, 0.72 * s, tilt=a) for x, y, a in steps])


def icon_leaf(size=128):
    s = size / 128
    return g(circle(64 * s, 64 * s, 58 * s, fill="#E3F3D8", stroke=P.LINE, stroke_width=4),
             leaf(64 * s, 62 * s, 0.9 * s, tilt=30))


def glass():
    w, h = 475, 724
    return g(defs(lin_grad("gl", [(0, "#EFFBFB", 0.9), (1, "#D6F2F2", 0.9)], 0, 0, 1, 0),
                  lin_grad("wt", [(0, "#7FE0E1"), (1, P.WATER)])),
             ellipse(w / 2, h - 40, 190, 26, fill="#000000", opacity=0.10),
             path("M40 60 L82 650 Q237 700 392 650 L434 60 Z", fill="url(#gl)", stroke=P.LINE,
                  stroke_width=10, stroke_linejoin="round"),
             path("M58 250 Q237 290 416 250 L392 650 Q237 700 82 650 Z", fill="url(#wt)", opacity=0.85),
             ellipse(237, 254, 178, 30, fill="#B8F0F0", opacity=0.9),
             ellipse(237, 60, 197, 34, fill="#FFFFFF", stroke=P.LINE, stroke_width=10),
             line(110, 110, 130, 600, stroke="#FFFFFF", stroke_width=22, stroke_linecap="round",
                  opacity=0.6),
             circle(300, 420, 14, fill="#FFFFFF", opacity=0.6),
             circle(260, 520, 9, fill="#FFFFFF", opacity=0.6),
             circle(330, 560, 11, fill="#FFFFFF", opacity=0.6))


# --- benefit stickers (260, animated) -------------------------------------------------

def benefit(kind, t):
    c = 130
    ring = circle(c, c, 112, fill={"water": P.RECOVERY_SOFT, "eyes": P.PRIMARY_SOFT,
                                   "movement": "#FDE3DA"}[kind], stroke=P.LINE, stroke_width=5)
    pulse = 1 + 0.04 * math.sin(2 * math.pi * t)
    out = [ring]
    if kind == "water":
        lvl = 150 - 30 * (0.5 + 0.5 * math.sin(2 * math.pi * t))
        out.append(g(path("M85 70 L96 196 Q130 210 164 196 L175 70 Z", fill="#F3FDFD", stroke=P.LINE,
                          stroke_width=5),
                     path("M%s Q%s %s T%s L164 196 Q130 210 96 196 Z" % (
                         _p(92, lvl), _p(111, lvl - 8 * math.sin(2 * math.pi * t)), _p(130, lvl),
                         _p(170, lvl)), fill=P.WATER, opacity=0.85)))
        ph = t % 1.0
        out.append(drop(130, 40 + ph * 70, 0.35, fill=P.WATER))
        for k, (x, y) in enumerate(((60, 80), (200, 90), (190, 190))):
            a = 0.5 + 0.5 * math.sin(2 * math.pi * (t + k / 3.0))
            out.append(_sparkle(x, y, 9 + 5 * a, a))
    elif kind == "eyes":
        open_ = 1.0 if not (0.45 <= t < 0.55) else 0.15
        out.append(eye_shape(c, c, 1.2 * pulse, open_))
        for k in range(6):
            a = 2 * math.pi * k / 6 + t * 2 * math.pi / 6
            r = 98
            out.append(circle(c + r * math.cos(a), c + r * math.sin(a), 6, fill=P.EYES, opacity=0.8))
    else:
        out = [otter_badge(260, "#FDE3DA", "stretch", t=t, height=0.7)]
        for k in range(3):
            a = 0.4 + 0.6 * (0.5 + 0.5 * math.sin(2 * math.pi * (t - k / 6.0)))
            for side in (-1, 1):
                x = 130 + side * (92 + k * 12)
                out.append(path("M%s Q%s %s" % (_p(x, 70 + k * 6), _p(x + side * 12, 100), _p(x, 130 - k * 6)),
                                fill="none", stroke=P.MOVEMENT, stroke_width=6, stroke_linecap="round",
                                opacity=a))
    return g(*out)


def _sparkle(x, y, r, a):
    return poly([(x, y - r), (x + r * 0.3, y - r * 0.3), (x + r, y), (x + r * 0.3, y + r * 0.3),
                 (x, y + r), (x - r * 0.3, y + r * 0.3), (x - r, y), (x - r * 0.3, y - r * 0.3)],
                fill="#FFFFFF", stroke=P.EYES, stroke_width=2, opacity=0.5 + 0.5 * a)


# --- props ----------------------------------------------------------------------------

def prop_book():
    return g(rect(40, 40, 440, 300, rx=26, fill="#7A4E33", stroke=P.LINE, stroke_width=8),
             rect(60, 54, 400, 272, rx=18, fill="#8E5C3C"),
             rect(40, 40, 70, 300, rx=20, fill="#5E3B26"),
             rect(170, 110, 220, 120, rx=14, fill=P.PAPER, stroke=P.LINE, stroke_width=5),
             line(200, 150, 360, 150, stroke="#CDB894", stroke_width=6),
             line(200, 185, 330, 185, stroke="#CDB894", stroke_width=6),
             rect(400, 40, 26, 330, fill=P.MOVEMENT),
             poly([(400, 370), (413, 350), (426, 370)], fill="#8E5C3C"))


def prop_path_note():
    return g(path("M20 180 C60 150 130 150 172 180 Z", fill="#D9C39B"),
             rect(88, 70, 16, 110, fill=P.WOOD_DEEP),
             rect(36, 30, 120, 70, rx=8, fill=P.PAPER, stroke=P.LINE, stroke_width=5,
                  transform=rot(-4, 96, 65)),
             line(54, 56, 136, 50, stroke="#CDB894", stroke_width=5),
             line(54, 76, 118, 72, stroke="#CDB894", stroke_width=5),
             circle(96, 38, 7, fill=P.MOVEMENT))


def prop_pinecone():
    return g(pinecone(110, 170, 2.1))


def prop_stone():
    return g(ellipse(140, 110, 124, 78, fill="#9AA5A0", stroke=P.LINE, stroke_width=7),
             ellipse(110, 80, 60, 22, fill="#FFFFFF", opacity=0.3),
             path("M60 120 Q140 150 220 110", fill="none", stroke="#7E8A85", stroke_width=6))


def prop_postcard():
    return g(rect(14, 14, 292, 192, rx=12, fill=P.PAPER, stroke=P.LINE, stroke_width=6),
             rect(30, 30, 130, 160, rx=6, fill="#CFEBEF"),
             path("M30 150 Q80 110 160 140 V190 H30 Z", fill=P.GRASS_DEEP),
             circle(120, 70, 18, fill="#FFF1B8"),
             line(180, 100, 286, 100, stroke="#CDB894", stroke_width=5),
             line(180, 130, 286, 130, stroke="#CDB894", stroke_width=5),
             line(180, 160, 260, 160, stroke="#CDB894", stroke_width=5),
             rect(246, 30, 44, 52, rx=4, fill="none", stroke=P.CLAY, stroke_width=4,
                  stroke_dasharray="5 4"))


def prop_travel():
    return g(rect(36, 60, 120, 110, rx=26, fill=P.CLAY, stroke=P.LINE, stroke_width=6),
             path("M60 60 Q96 20 132 60", fill="none", stroke=P.LINE, stroke_width=10),
             rect(36, 96, 120, 16, fill="#B8703A"),
             circle(96, 104, 9, fill=P.PRIMARY, stroke=P.LINE, stroke_width=3),
             rect(64, 126, 64, 30, rx=8, fill="#E6A062", stroke=P.LINE, stroke_width=4))


def butterfly(t=0.0):
    flap = 0.75 + 0.25 * math.cos(2 * math.pi * t)
    wing = lambda s: g(  # noqa: E731
        path("M96 96 C%s %s %s" % (_p(96 + s * 30, 20), _p(96 + s * 90, 30), _p(96 + s * 70, 90)) +
             " C%s %s %s Z" % (_p(96 + s * 90, 130), _p(96 + s * 50, 160), _p(96, 110)),
             fill=P.EYES if s > 0 else "#F6C75A", stroke=P.LINE, stroke_width=5),
        circle(96 + s * 48, 70, 10, fill="#FFFFFF", opacity=0.7),
        transform="translate(96 0) scale(%s 1) translate(-96 0)" % fmt(flap))
    return g(wing(-1), wing(1),
             capsule(96, 70, 96, 140, 12, stroke=P.LINE),
             path("M92 70 Q80 40 70 34 M100 70 Q112 40 122 34", fill="none", stroke=P.LINE,
                  stroke_width=4, stroke_linecap="round"))


# --- souvenirs (192) --------------------------------------------------------------------

def souvenir(sid):
    bg = {"stage_0": "#FFF2C4", "stage_1": "#FDE3DA", "stage_2": "#E8F4EC", "stage_3": "#FFE9B8",
          "stage_4": "#EFE6DA", "trip_river": "#DDF7F5", "home_window": "#F6E9D3",
          "special_forest": "#E3F3D8"}[sid]
    if sid == "stage_0":
        body = g(circle(96, 96, 44, fill="#FFE48A", opacity=0.9),
                 *[line(96 + 56 * math.cos(a), 96 + 56 * math.sin(a), 96 + 72 * math.cos(a),
                        96 + 72 * math.sin(a), stroke=P.EYES, stroke_width=8, stroke_linecap="round")
                   for a in [k * math.pi / 4 for k in range(8)]])
    elif sid == "stage_1":
        body = g(ellipse(96, 120, 60, 18, fill="#E98F73", stroke=P.LINE, stroke_width=5),
                 path("M66 60 L72 114 Q96 124 120 114 L126 60 Z", fill=P.RECOVERY, stroke=P.LINE,
                      stroke_width=5))
    elif sid == "stage_2":
        body = g(rect(50, 50, 92, 100, rx=6, fill=P.PAPER, stroke=P.LINE, stroke_width=5,
                      transform=rot(-6, 96, 100)),
                 line(64, 80, 126, 74, stroke="#CDB894", stroke_width=5),
                 line(66, 104, 128, 98, stroke="#CDB894", stroke_width=5),
                 circle(112, 124, 14, fill="#BFE6E2", opacity=0.8))
    elif sid == "stage_3":
        body = g(circle(96, 80, 56, fill="#FFE7A0", opacity=0.6),
                 path("M56 100 L76 48 L116 48 L136 100 Z", fill="#F9D98A", stroke=P.LINE, stroke_width=5),
                 line(96, 100, 96, 146, stroke=P.WOOD_DEEP, stroke_width=8),
                 ellipse(96, 148, 34, 9, fill=P.WOOD_DEEP))
    elif sid == "stage_4":
        body = g(circle(70, 96, 26, fill="none", stroke=P.EYES, stroke_width=12),
                 rect(92, 90, 70, 14, fill=P.EYES), rect(140, 102, 12, 20, fill=P.EYES),
                 rect(120, 102, 10, 16, fill=P.EYES))
    elif sid == "trip_river":
        body = g(ellipse(96, 112, 58, 36, fill="#9AA5A0", stroke=P.LINE, stroke_width=5),
                 path("M50 70 Q96 40 142 70", fill="none", stroke=P.WATER, stroke_width=8,
                      stroke_linecap="round"),
                 ellipse(80, 100, 22, 8, fill="#FFFFFF", opacity=0.4))
    elif sid == "home_window":
        body = g(rect(48, 44, 96, 104, rx=10, fill="#CFEBEF", stroke=P.WOOD_DEEP, stroke_width=8),
                 line(96, 44, 96, 148, stroke=P.WOOD_DEEP, stroke_width=6),
                 line(48, 92, 144, 92, stroke=P.WOOD_DEEP, stroke_width=6),
                 circle(72, 68, 10, fill="#FFF1B8"))
    else:
        body = pinecone(96, 104, 1.1)
    return g(circle(96, 96, 88, fill=bg, stroke=P.LINE, stroke_width=5), body)


def favicon():
    from .otter import head
    return g(head(512, 560, scale=1.0), transform="translate(0 -40)")
