"""The six rest scenes: a still painting (t is None) and the frames of its
eight-second loop (t in [0, 1)). Every moving thing repeats a whole number
of times per loop, so the last frame runs into the first."""
import math
import random

from . import palette as P
from .svg import (capsule, circle, defs, ellipse, fmt, g, lin_grad, line, path,
                  poly, rad_grad, rect)
from .world import (H, SEATS, W, cup_on_table, glow_defs, lamp, pine, steam, tree)


def _p(*vals):
    return " ".join(fmt(float(v)) for v in vals)


def seat(name):
    x, bottom, height = SEATS[name]
    return x * W, (1 - bottom) * H, height * H


def _t(t):
    return 0.0 if t is None else t


def _clip(cid, shape):
    return '<defs><clipPath id="%s">%s</clipPath></defs>' % (cid, shape)


def armchair(x, y, col, col2, w=330):
    """A deep armchair whose cushion top is the otter's seat line y."""
    return g(ellipse(x, y + 118, w * 0.62, 22, fill="#000000", opacity=0.16),
             rect(x - w / 2 + 20, y + 60, 18, 60, rx=6, fill=P.WOOD_DEEP),
             rect(x + w / 2 - 38, y + 60, 18, 60, rx=6, fill=P.WOOD_DEEP),
             rect(x - w / 2 + 10, y - 220, w - 20, 250, rx=60, fill=col, stroke=P.LINE, stroke_width=5),
             rect(x - w / 2 + 40, y - 196, w - 80, 40, rx=20, fill=col2, opacity=0.35),
             rect(x - w / 2, y - 10, w, 80, rx=28, fill=col, stroke=P.LINE, stroke_width=5),
             rect(x - w / 2 + 26, y - 4, w - 52, 26, rx=13, fill=col2, stroke=P.LINE, stroke_width=4),
             rect(x - w / 2 - 24, y - 90, 60, 160, rx=28, fill=col, stroke=P.LINE, stroke_width=5),
             rect(x + w / 2 - 36, y - 90, 60, 160, rx=28, fill=col, stroke=P.LINE, stroke_width=5))


def side_table(x, y, t, cup_col=P.RECOVERY):
    return g(ellipse(x, y + 150, 70, 12, fill="#000000", opacity=0.14),
             rect(x - 8, y, 16, 150, fill=P.WOOD_DEEP),
             ellipse(x, y, 74, 16, fill=P.WOOD_DARK, stroke=P.LINE, stroke_width=4),
             cup_on_table(x - 10, y - 6, t, cup_col))


def rug(x, y, w, col, col2):
    return g(ellipse(x, y, w, w * 0.13, fill=col),
             ellipse(x, y, w * 0.8, w * 0.1, fill="none", stroke=col2, stroke_width=8,
                     stroke_dasharray="18 12"))


def plant(x, y, s=1.0):
    leaves = "".join(path("M%s Q%s %s" % (_p(x, y - 40 * s), _p(x + dx * s, y - 120 * s),
                                          _p(x + dx * 1.6 * s, y - (150 + abs(dx)) * s)),
                          fill="none", stroke=P.LEAF, stroke_width=16 * s, stroke_linecap="round")
                     for dx in (-60, -25, 10, 45, 70))
    return g(leaves, path("M%s L%s L%s L%s Z" % (_p(x - 46 * s, y - 60 * s), _p(x + 46 * s, y - 60 * s),
                                                 _p(x + 34 * s, y), _p(x - 34 * s, y)),
                          fill=P.CLAY, stroke=P.LINE, stroke_width=4))


def bookshelf(x, y, w, h, rnd):
    out = [rect(x, y, w, h, fill=P.WOOD_DARK, stroke=P.LINE, stroke_width=5)]
    cols = ["#E98F73", "#30CED0", "#F1C544", "#A0704A", "#86B46E", "#F6B39A", "#5FB9BE"]
    rows = int(h // 110)
    for r in range(rows):
        yy = y + 14 + r * 110
        out.append(rect(x + 8, yy + 86, w - 16, 10, fill=P.WOOD_DEEP))
        xx = x + 14
        while xx < x + w - 30:
            bw = rnd.uniform(14, 26)
            bh = rnd.uniform(56, 82)
            out.append(rect(xx, yy + 86 - bh, bw, bh, rx=3, fill=rnd.choice(cols), stroke=P.LINE,
                            stroke_width=2))
            xx += bw + 3
    return g(*out)


def string_lights(x0, x1, y, sag, t, n=11):
    tt = _t(t)
    out = [path("M%s Q%s %s" % (_p(x0, y), _p((x0 + x1) / 2, y + sag * 2), _p(x1, y)),
                fill="none", stroke=P.LINE, stroke_width=3)]
    for i in range(n):
        u = (i + 0.5) / n
        xx = x0 + (x1 - x0) * u
        yy = y + sag * 4 * u * (1 - u) * 1.0 + 8
        a = 0.65 + 0.35 * math.sin(2 * math.pi * (tt * 2 + i * 0.37))
        out.append(circle(xx, yy, 22, fill="#FFE7A0", opacity=0.25 * a))
        out.append(circle(xx, yy, 7, fill="#FFE08A", opacity=0.7 + 0.3 * a))
    return g(*out)


# --- rain: a window nook in a rainy garden --------------------------------------------

def rain(t):
    tt = _t(t)
    sx, sy, _ = seat("rain")
    rnd = random.Random(21)
    win = (150, 120, 640, 520)
    x, y, w, h = win
    view = [rect(x, y, w, h, fill="#9DB3BE"),
            ellipse(x + 120, y + 380, 200, 120, fill="#6F8F86"),
            ellipse(x + 480, y + 400, 240, 140, fill="#62827A"),
            tree(x + 140, y + 420, 0.6, "#6F9C76", "#5A8463"), tree(x + 520, y + 440, 0.7, "#6F9C76", "#5A8463"),
            rect(x, y + 430, w, 90, fill="#7FA07E"),
            ellipse(x + 320, y + 470, 160, 20, fill="#B4CCD2", opacity=0.8)]
    for i in range(60):
        xx = x + (97 * i) % w
        yy = y + ((53 * i) % h + tt * h * 2) % h
        ln = 18 + 9 * (i % 5)
        view.append(line(xx, yy, xx - 5, yy + ln, stroke="#EEF6F9", stroke_width=2 if i % 3 == 0 else 1.3,
                         opacity=0.75))
    for i in range(22):  # drops running down the glass
        dx = rnd.uniform(20, w - 20)
        speed = 1 + (i % 2)
        yy = y + (rnd.uniform(0, h) + tt * h * speed) % h
        view.append(ellipse(x + dx, yy, 5, 7.5, fill="#FFFFFF", opacity=0.5))
        view.append(line(x + dx, yy - 40, x + dx, yy - 6, stroke="#FFFFFF", stroke_width=2, opacity=0.25))
    out = [defs(lin_grad("wall", [(0, "#E9DECD"), (1, "#D8C8B0")]),
                lin_grad("floor", [(0, "#A67B55"), (1, "#8A6244")]), glow_defs()),
           rect(0, 0, W, H, fill="url(#wall)"),
           rect(0, 770, W, H - 770, fill="url(#floor)"),
           _clip("win", rect(x, y, w, h, rx=30)), g(*view, clip_path="url(#win)"),
           rect(x, y, w, h, rx=30, fill="none", stroke=P.WOOD_DEEP, stroke_width=20),
           line(x + w / 2, y, x + w / 2, y + h, stroke=P.WOOD_DEEP, stroke_width=14),
           line(x, y + h * 0.5, x + w, y + h * 0.5, stroke=P.WOOD_DEEP, stroke_width=12),
           rect(x - 40, y + h, w + 80, 30, rx=10, fill=P.WOOD_DARK),
           plant(x + 60, y + h, 0.6), cup_on_table(x + w - 60, y + h + 2, None, "#F7987D"),
           # curtains
           path("M%s C%s %s %s L%s Z" % (_p(x - 70, y - 40), _p(x - 20, y + 200), _p(x - 90, y + 420),
                                         _p(x - 40, y + h + 20), _p(x - 110, y + h + 20)),
                fill="#E98F73", opacity=0.9),
           path("M%s C%s %s %s L%s Z" % (_p(x + w + 70, y - 40), _p(x + w + 20, y + 200),
                                         _p(x + w + 90, y + 420), _p(x + w + 40, y + h + 20),
                                         _p(x + w + 110, y + h + 20)), fill="#E98F73", opacity=0.9),
           rect(x - 120, y - 56, w + 240, 20, rx=10, fill=P.WOOD_DEEP),
           string_lights(x - 80, x + w + 80, y - 30, 30, t),
           bookshelf(1330, 220, 190, 560, rnd),
           rug(sx - 60, 900, 420, "#D9B27F", "#C49A64"),
           lamp(1250, sy + 70),
           armchair(sx, sy, "#C98B6B", "#F6B39A"),
           side_table(sx - 290, sy - 10, t)]
    return "".join(out)


# --- forest: a cabin porch open to the woods ---------------------------------------------

def forest(t):
    tt = _t(t)
    sx, sy, _ = seat("forest")
    out = [defs(lin_grad("fsky", [(0, "#DCEFD9"), (1, "#F6F1D8")]),
                lin_grad("deck", [(0, "#B98A55"), (1, "#936A41")]),
                rad_grad("ray", [(0, "#FFF6CF", 0.55), (1, "#FFF6CF", 0)]), glow_defs()),
           rect(0, 0, W, H, fill="url(#fsky)")]
    rnd = random.Random(7)
    for i in range(9):
        out.append(pine(60 + i * 180 + rnd.uniform(-30, 30), 560, 1.1 + 0.3 * rnd.random(), "#7FAF7A"))
    for i in range(7):
        out.append(pine(130 + i * 230 + rnd.uniform(-30, 30), 640, 1.5 + 0.3 * rnd.random(), "#5A8F56"))
    out.append(rect(0, 560, W, 200, fill="#8CBF78"))
    for i in range(5):
        out.append(tree(100 + i * 330, 690, 0.8 + 0.15 * (i % 2), "#6FA062", "#4F7F4B"))
    # light shafts, breathing slowly
    for i, x0 in enumerate((380, 700, 980)):
        a = 0.55 + 0.25 * math.sin(2 * math.pi * (tt + i * 0.33))
        out.append(poly([(x0, 0), (x0 + 120, 0), (x0 + 320, 700), (x0 + 140, 700)], fill="#FFF6CF",
                        opacity=0.22 * a))
    # porch: deck, posts, roof beam
    out.append(rect(0, 690, W, H - 690, fill="url(#deck)"))
    for i in range(12):
        out.append(line(0, 710 + i * 28, W, 710 + i * 28, stroke="#7D5738", stroke_width=2, opacity=0.4))
    out.append(rect(0, 0, W, 70, fill=P.WOOD_DEEP))
    out.append(rect(40, 0, 60, 700, fill=P.WOOD_DARK, stroke=P.LINE, stroke_width=4))
    out.append(rect(W - 100, 0, 60, 700, fill=P.WOOD_DARK, stroke=P.LINE, stroke_width=4))
    out.append(rect(0, 640, W, 24, fill=P.WOOD_DARK))
    for i in range(16):
        out.append(rect(120 + i * 84, 600, 16, 90, fill=P.WOOD_DARK))
    out.append(rect(0, 596, W, 16, fill=P.WOOD_DEEP))
    # hanging lantern
    out.append(line(520, 70, 520, 190, stroke=P.LINE, stroke_width=4))
    out.append(circle(520, 240, 90, fill="url(#lampglow)"))
    out.append(rect(494, 190, 52, 76, rx=12, fill="#FFE9A8", stroke=P.LINE, stroke_width=5))
    out.append(ellipse(520, 228, 10, 18, fill="#FFB84D"))
    # ferns and a basket of pinecones on the deck
    for fx in (180, 1420):
        for k in range(5):
            a = -70 + k * 35
            out.append(path("M%s Q%s %s" % (_p(fx, 760), _p(fx + a * 0.8, 700), _p(fx + a * 1.6, 690 - abs(a) * 0.3)),
                            fill="none", stroke="#5A8F56", stroke_width=14, stroke_linecap="round"))
    out.append(ellipse(380, 820, 80, 24, fill="#8A5A3C", stroke=P.LINE, stroke_width=4))
    for k in range(3):
        out.append(ellipse(350 + k * 30, 806, 16, 22, fill="#7E5232", stroke=P.LINE, stroke_width=3))
    out.append(rug(sx - 40, 900, 400, "#86B46E", "#6F9D5C"))
    out.append(armchair(sx, sy, "#8FB07A", "#C8DDB0", w=300))
    out.append(side_table(sx - 260, sy + 10, t, "#F1C544"))
    # drifting leaves
    for i in range(14):
        ph = (tt + i / 14.0) % 1.0
        lx = 160 + (127 * i) % 1100 + 60 * math.sin(2 * math.pi * (ph * 2 + i * 0.2))
        ly = -40 + ph * 820
        rot_ = (37 * i) % 180 + ph * 360
        out.append(ellipse(lx, ly, 12, 6, fill=("#E6A062", "#F1C544", "#8CBF78")[i % 3],
                           opacity=min(1.0, 6 * math.sin(math.pi * ph)),
                           transform="rotate(%s %s %s)" % (fmt(rot_), fmt(lx), fmt(ly))))
    return "".join(out)


# --- sea: a beach hut veranda ------------------------------------------------------------

def sea(t):
    tt = _t(t)
    sx, sy, _ = seat("sea")
    out = [defs(lin_grad("ssky", [(0, "#F9D9B5"), (0.6, "#FCE9CF"), (1, "#FFF3E0")]),
                lin_grad("water", [(0, "#6CC1C8"), (1, "#3F9BAA")]),
                lin_grad("sand", [(0, "#F2D9A8"), (1, "#E3C08A")]), glow_defs()),
           rect(0, 0, W, H, fill="url(#ssky)"),
           circle(560, 360, 110, fill="#FFE2A0", opacity=0.5),
           circle(560, 360, 64, fill="#FFD27F"),
           rect(0, 400, W, 240, fill="url(#water)")]
    for i in range(3):
        out.append(ellipse(300 + i * 420, 180 - i * 30, 140, 26, fill="#FFFFFF", opacity=0.7))
    out.append(poly([(500, 410), (620, 410), (700, 620), (420, 620)], fill="#FFE7B0", opacity=0.35))
    for i in range(9):
        yy = 420 + i * 24
        shift = 40 * math.sin(2 * math.pi * (tt * 2 + i * 0.11))
        d = "M%s" % _p(-80 + shift, yy)
        for k in range(22):
            xx = -80 + shift + k * 80
            d += " q%s %s t%s" % (_p(20, -6 - i * 0.4), _p(40, 0), _p(40, 0))
        out.append(path(d, fill="none", stroke="#E6F8F8", stroke_width=2.5 + i * 0.2, opacity=0.6))
    # foam line breathing on the sand
    reach = 20 * math.sin(2 * math.pi * tt * 2)
    out.append(rect(0, 630, W, 200, fill="url(#sand)"))
    out.append(path("M0 %s C300 %s 700 %s 1000 %s C1200 %s 1400 %s 1536 %s V640 H0 Z" % (
        fmt(650 + reach), fmt(670 + reach), fmt(640 + reach), fmt(660 + reach), fmt(676 + reach),
        fmt(650 + reach), fmt(660 + reach)), fill="#E9F8F6", opacity=0.8))
    # gulls
    for i in range(3):
        gx = (200 + i * 420 + tt * 1700) % 1700 - 80
        gy = 220 + 40 * i + 12 * math.sin(2 * math.pi * (tt * 3 + i * 0.3))
        flap = 10 * math.sin(2 * math.pi * (tt * 8 + i * 0.25))
        out.append(path("M%s q%s %s q%s %s" % (_p(gx - 24, gy), _p(12, -14 - flap), _p(24, 0),
                                              _p(12, -14 - flap), _p(24, 0)),
                        fill="none", stroke="#5E554B", stroke_width=4, stroke_linecap="round"))
    # veranda: floor boards, posts, awning with a swaying fringe
    out.append(rect(0, 760, W, H - 760, fill="#C9A77A"))
    for i in range(9):
        out.append(line(0, 780 + i * 30, W, 780 + i * 30, stroke="#A57F55", stroke_width=2, opacity=0.5))
    out.append(rect(0, 0, W, 110, fill="#F7987D"))
    for i in range(17):
        sway = 4 * math.sin(2 * math.pi * (tt * 2 + i * 0.1))
        out.append(path("M%s q%s %s %s" % (_p(i * 96, 110), _p(48 + sway, 60), _p(96, 0), ""),
                        fill="#F7987D" if i % 2 else "#FFFFFF", stroke=P.LINE, stroke_width=3))
    out.append(rect(60, 100, 40, 680, fill=P.WOOD_DARK))
    out.append(rect(W - 100, 100, 40, 680, fill=P.WOOD_DARK))
    out.append(rect(0, 700, W, 20, fill=P.WOOD_DARK))
    for i in range(20):
        out.append(rect(20 + i * 78, 640, 12, 70, fill=P.WOOD_DARK))
    out.append(rug(sx - 80, 900, 360, "#6FB7B9", "#4F9A9C"))
    out.append(armchair(sx, sy, "#6FB7B9", "#BFE6E2", w=300))
    out.append(side_table(sx - 270, sy, t, "#F1C544"))
    out.append(g(ellipse(260, 860, 70, 20, fill="#E98F73", stroke=P.LINE, stroke_width=4),
                 path("M210 860 Q260 780 310 860", fill="#F6B39A", stroke=P.LINE, stroke_width=4)))
    return "".join(out)


# --- fire: a campfire night --------------------------------------------------------------

def fire(t):
    tt = _t(t)
    sx, sy, _ = seat("fire")
    rnd = random.Random(46)
    out = [defs(lin_grad("nsky", [(0, "#141C33"), (1, "#3A3551")]),
                rad_grad("fg", [(0, "#FFB347", 0.75), (0.5, "#FF8A3D", 0.25), (1, "#FF8A3D", 0)]),
                glow_defs()),
           rect(0, 0, W, H, fill="url(#nsky)")]
    for i in range(46):
        tw = 0.55 + 0.45 * math.sin(2 * math.pi * (tt * (1 + i % 3) + i * 0.13))
        out.append(circle((263 * i) % W, (157 * i) % 430, 1.2 + 0.7 * (i % 3), fill="#FFF6D8",
                          opacity=0.35 + 0.55 * tw))
    out.append(circle(1250, 130, 40, fill="#F6EBC4"))
    out.append(circle(1268, 118, 36, fill="#1B2440"))
    out.append(path("M0 560 L140 420 L260 520 L420 380 L560 500 L720 360 L900 520 L1060 400 L1240 520 "
                    "L1400 420 L1536 500 V700 H0 Z", fill="#232B3A"))
    for i in range(12):
        out.append(pine(40 + i * 135 + rnd.uniform(-20, 20), 640, 1.0 + 0.4 * rnd.random(), "#1D3A33"))
    out.append(rect(0, 620, W, H - 620, fill="#2E3A2E"))
    fx, fy = 600, 800
    flick = 0.85 + 0.1 * math.sin(2 * math.pi * tt * 4) + 0.05 * math.sin(2 * math.pi * tt * 7)
    out.append(ellipse(fx, fy, 620 * flick, 260 * flick, fill="url(#fg)"))
    # tent
    out.append(poly([(180, 760), (330, 520), (480, 760)], fill="#E98F73", stroke=P.LINE, stroke_width=5))
    out.append(poly([(300, 760), (330, 600), (360, 760)], fill="#8C4F3A"))
    # stones and logs of the fire
    for k in range(9):
        a = math.pi * k / 8
        out.append(ellipse(fx - 130 * math.cos(a), fy + 20 + 14 * math.sin(a), 26, 16, fill="#7B7F86",
                           stroke=P.LINE, stroke_width=3))
    out.append(capsule(fx - 90, fy, fx + 90, fy - 20, 26, stroke="#6E4A30"))
    out.append(capsule(fx - 80, fy - 24, fx + 80, fy + 4, 24, stroke="#7E5536"))
    for k, (dx, hgt, col) in enumerate(((-46, 130, "#FF7A2F"), (40, 150, "#FF9E3D"), (-10, 200, "#FFB347"),
                                        (6, 120, "#FFE08A"))):
        f = 1 + 0.1 * math.sin(2 * math.pi * (tt * 4 + k * 0.27)) + 0.05 * math.sin(2 * math.pi * (tt * 6 + k * 0.5))
        sway = 8 * math.sin(2 * math.pi * (tt * 2 + k * 0.3))
        out.append(path("M%s C%s %s %s C%s %s %s Z" % (
            _p(fx + dx - 50, fy - 10), _p(fx + dx - 60, fy - 10 - hgt * 0.5 * f),
            _p(fx + dx - 5 + sway, fy - 10 - hgt * 0.75 * f), _p(fx + dx + sway * 1.5, fy - 10 - hgt * f),
            _p(fx + dx + 5 + sway, fy - 10 - hgt * 0.75 * f), _p(fx + dx + 60, fy - 10 - hgt * 0.5 * f),
            _p(fx + dx + 50, fy - 10)), fill=col, opacity=0.93))
    for i in range(9):
        ph = (tt * 2 + i / 9.0) % 1.0
        spx = fx - 50 + (i * 37) % 100 + 30 * math.sin(2 * math.pi * (ph + i * 0.2))
        spy = fy - 120 - ph * 300
        out.append(circle(spx, spy, 3.5, fill="#FFD36E", opacity=max(0.0, 1 - ph)))
    # log seat for the otter, a kettle and a mug
    out.append(g(ellipse(sx, sy + 70, 230, 26, fill="#000000", opacity=0.25),
                 rect(sx - 210, sy - 10, 420, 80, rx=40, fill="#7E5536", stroke=P.LINE, stroke_width=5),
                 ellipse(sx + 210, sy + 30, 22, 40, fill="#C9A074", stroke=P.LINE, stroke_width=4),
                 rect(sx - 150, sy - 12, 300, 22, rx=11, fill="#C98B6B", stroke=P.LINE, stroke_width=4)))
    out.append(g(ellipse(fx + 170, fy + 10, 40, 10, fill="#000000", opacity=0.3),
                 path("M%s Q%s %s L%s Z" % (_p(fx + 135, fy + 6), _p(fx + 170, fy - 70), _p(fx + 205, fy + 6),
                                            _p(fx + 135, fy + 6)), fill="#4E5D6C", stroke=P.LINE,
                      stroke_width=4)))
    out.append(cup_on_table(sx - 260, sy + 60, t, "#E5B94B"))
    return "".join(out)


# --- cafe: an afternoon corner ---------------------------------------------------------------

def cafe(t):
    tt = _t(t)
    sx, sy, _ = seat("cafe")
    rnd = random.Random(33)
    x, y, w, h = 330, 150, 520, 420
    view = [rect(x, y, w, h, fill="#F6E3C0"),
            rect(x + 20, y + 120, 160, 300, fill="#E3B889"), rect(x + 200, y + 80, 150, 340, fill="#D9A577"),
            rect(x + 370, y + 140, 150, 280, fill="#EBC79C"),
            rect(x, y + h - 50, w, 50, fill="#C9B8A0")]
    for i in range(3):
        for k in range(4):
            view.append(rect(x + 40 + i * 180, y + 150 + k * 62, 36, 40, fill="#FFF3D6", opacity=0.8))
    walker = tt * (w + 200) - 100  # crosses once per loop, out of sight at both ends
    view.append(g(circle(x + walker, y + h - 130, 22, fill="#8C6A58", opacity=0.55),
                  rect(x + walker - 22, y + h - 108, 44, 90, rx=20, fill="#8C6A58", opacity=0.55)))
    out = [defs(lin_grad("cwall", [(0, "#F3DFC2"), (1, "#E6C9A0")]),
                lin_grad("cfloor", [(0, "#A77B52"), (1, "#8F6846")]), glow_defs()),
           rect(0, 0, W, H, fill="url(#cwall)"),
           rect(0, 730, W, H - 730, fill="url(#cfloor)")]
    for i in range(20):
        out.append(line(i * 80, 730, i * 80 - 40, H, stroke="#7D5738", stroke_width=2, opacity=0.35))
    out += [_clip("cwin", rect(x, y, w, h, rx=16)), g(*view, clip_path="url(#cwin)"),
            rect(x, y, w, h, rx=16, fill="none", stroke="#2F5D5E", stroke_width=18),
            line(x + w / 2, y, x + w / 2, y + h, stroke="#2F5D5E", stroke_width=12)]
    for i in range(8):  # awning
        out.append(rect(x - 40 + i * 75, y - 70, 75, 60, fill="#30CED0" if i % 2 else "#FFFFFF",
                        stroke=P.LINE, stroke_width=3))
    # counter with an espresso machine and jars
    out.append(rect(0, 520, 260, 330, fill=P.WOOD_DARK, stroke=P.LINE, stroke_width=5))
    out.append(rect(0, 500, 290, 30, rx=8, fill=P.WOOD_DEEP))
    out.append(rect(40, 390, 130, 110, rx=14, fill="#C9CFD3", stroke=P.LINE, stroke_width=5))
    out.append(rect(60, 470, 90, 14, fill="#8E969B"))
    for i in range(3):
        out.append(rect(40 + i * 70, 200, 50, 70, rx=10, fill="#FFF3D6", stroke=P.LINE, stroke_width=3, opacity=0.9))
        out.append(rect(46 + i * 70, 230, 38, 36, rx=6, fill=("#A0704A", "#F1C544", "#86B46E")[i]))
    out.append(rect(20, 276, 230, 12, fill=P.WOOD_DEEP))
    out.append(bookshelf(1330, 180, 180, 440, rnd))
    # pendant lamps, swinging a little
    for i, lx in enumerate((520, 900, 1200)):
        sw = 3 * math.sin(2 * math.pi * (tt + i * 0.3))
        bx = lx + sw * 3
        out.append(line(lx, 0, bx, 150, stroke=P.LINE, stroke_width=3))
        out.append(circle(bx, 190, 110, fill="url(#lampglow)"))
        out.append(path("M%s L%s L%s Z" % (_p(bx - 50, 190), _p(bx, 140), _p(bx + 50, 190)), fill="#2F5D5E",
                        stroke=P.LINE, stroke_width=3))
    out.append(plant(1260, 780, 1.0))
    out.append(rug(sx - 40, 920, 380, "#E98F73", "#C96E56"))
    out.append(armchair(sx, sy, "#9B5B3E", "#E6A062"))
    out.append(g(ellipse(sx - 300, sy + 4, 110, 22, fill="#FFFFFF", stroke=P.LINE, stroke_width=4),
                 rect(sx - 306, sy + 20, 12, 120, fill=P.LINE)))
    out.append(cup_on_table(sx - 320, sy, t, "#FFFFFF"))
    out.append(g(ellipse(sx - 250, sy - 6, 34, 10, fill="#F3D48A", stroke=P.LINE, stroke_width=3),
                 path("M%s Q%s %s" % (_p(sx - 280, sy - 8), _p(sx - 250, sy - 30), _p(sx - 220, sy - 8)),
                      fill="#D08445")))
    return "".join(out)


# --- snow: a warm room on a snowy day ---------------------------------------------------------

def snow(t):
    tt = _t(t)
    sx, sy, _ = seat("snow")
    x, y, w, h = 160, 110, 620, 540
    view = [rect(x, y, w, h, fill="#C9D6E4"),
            path("M%s L%s L%s L%s L%s Z" % (_p(x, y + 300), _p(x + 170, y + 160), _p(x + 320, y + 290),
                                            _p(x + 470, y + 180), _p(x + w, y + 300)), fill="#EEF3FA"),
            rect(x, y + 330, w, h - 330, fill="#F7FAFF")]
    for i in range(5):
        view.append(pine(x + 60 + i * 130, y + h - 50, 0.75 + 0.1 * (i % 2), "#52786C", snow=True))
    for i in range(42):
        fx = x + 20 + (47 * i * 7) % (w - 40)
        fy = (31 * i * 3) % h
        yy = y + (fy + tt * h * (1 + i % 2)) % h
        xx = fx + 12 * math.sin(2 * math.pi * (tt * 2 + i * 0.17))
        view.append(circle(xx, yy, 1.5 + 0.8 * (i % 4), fill="#FFFFFF", opacity=0.95))
    out = [defs(lin_grad("swall", [(0, "#EFE5D8"), (1, "#DCCDB9")]),
                lin_grad("sfloor", [(0, "#B08A64"), (1, "#967250")]), glow_defs()),
           rect(0, 0, W, H, fill="url(#swall)"),
           rect(0, 780, W, H - 780, fill="url(#sfloor)"),
           _clip("swin", rect(x, y, w, h, rx=40)), g(*view, clip_path="url(#swin)"),
           rect(x, y, w, h, rx=40, fill="none", stroke="#F8F4EE", stroke_width=22),
           line(x + w / 2, y, x + w / 2, y + h, stroke="#F8F4EE", stroke_width=14),
           line(x, y + h * 0.5, x + w, y + h * 0.5, stroke="#F8F4EE", stroke_width=12),
           rect(x - 40, y + h, w + 80, 34, rx=12, fill="#F8F4EE", stroke=P.LINE, stroke_width=3),
           ellipse(x + 120, y + h + 2, 60, 14, fill="#FFFFFF"),
           # a little stove keeps the room warm
           circle(1330, 560, 170, fill="url(#fireglow)", opacity=0.35 + 0.08 * math.sin(2 * math.pi * tt * 4)),
           rect(1250, 480, 160, 200, rx=30, fill="#3F4A52", stroke=P.LINE, stroke_width=5),
           rect(1290, 540, 80, 70, rx=16, fill="#FF9E3D", opacity=0.85 + 0.15 * math.sin(2 * math.pi * tt * 4)),
           rect(1310, 80, 40, 400, fill="#3F4A52"),
           rect(1240, 680, 180, 20, rx=6, fill="#2F373D"),
           steam(1370, 470, t),
           # knitted garland
           string_lights(x - 20, x + w + 20, y - 30, 26, t, n=9),
           rug(sx - 30, 920, 420, "#F6E9D3", "#D8C3A0"),
           armchair(sx, sy, "#E3A38C", "#F9E4B7"),
           g(path("M%s Q%s %s L%s Z" % (_p(sx - 150, sy - 120), _p(sx - 60, sy - 70), _p(sx - 130, sy + 40),
                                         _p(sx - 170, sy + 40)),
                  fill="#30CED0", stroke=P.LINE, stroke_width=4)),
           side_table(sx - 280, sy, t, "#E98F73")]
    return "".join(out)


# The box around everything that moves in each loop (x, y, width, height in the painting's
# 1536 x 1024 frame, with a margin of at least 8): the page shows the moving part of the
# video alone, over a still of it, so that each frame repaints only this much of the
# window. Measured over every frame of the loop; the art checks hold it.
MOTION = {"rain": (72, 72, 792, 592), "forest": (80, 0, 1232, 800), "sea": (0, 96, 1536, 600),
          "fire": (0, 0, 1496, 1024), "cafe": (328, 0, 1000, 648), "snow": (144, 56, 1368, 680)}

SCENES = {"rain": rain, "forest": forest, "sea": sea, "fire": fire, "cafe": cafe, "snow": snow}


def painting(name, t=None):
    return SCENES[name](t)
