"""The otter's world: the meadow home, its overlays, the six rest scenes
(paintings and moving layers), growth stages and journey paintings."""
import math
import random

from . import palette as P
from .svg import (blur, circle, defs, ellipse, fmt, g, lin_grad, line, path, poly,
                  rad_grad, rect)

W, H = 1536, 1024


def _p(*vals):
    return " ".join(fmt(float(v)) for v in vals)


# --- shared pieces --------------------------------------------------------------

def tree(x, y, s=1.0, leaf=P.LEAF, dark=P.LEAF_DARK, trunk=P.TRUNK):
    return g(path("M%s L%s Q%s %s Z" % (_p(x - 22 * s, y), _p(x - 12 * s, y - 170 * s),
                                         _p(x, y - 190 * s), _p(x + 12 * s, y - 170 * s))
                  + " M%s L%s Z" % (_p(x + 12 * s, y - 170 * s), _p(x + 22 * s, y)),
                  fill=trunk),
             rect(x - 20 * s, y - 180 * s, 40 * s, 180 * s, rx=10 * s, fill=trunk),
             circle(x - 70 * s, y - 200 * s, 90 * s, fill=dark),
             circle(x + 70 * s, y - 210 * s, 95 * s, fill=dark),
             circle(x, y - 290 * s, 110 * s, fill=leaf),
             circle(x - 60 * s, y - 230 * s, 80 * s, fill=leaf),
             circle(x + 65 * s, y - 240 * s, 82 * s, fill=leaf),
             circle(x - 25 * s, y - 320 * s, 50 * s, fill="#FFFFFF", opacity=0.10))


def pine(x, y, s=1.0, col=P.LEAF_DARK, snow=False):
    tiers = []
    for i in range(3):
        top = y - 120 * s - i * 70 * s
        w = (110 - i * 28) * s
        tiers.append(poly([(x, top - 90 * s), (x + w, top + 40 * s), (x - w, top + 40 * s)],
                          fill=col))
        if snow:
            tiers.append(poly([(x, top - 90 * s), (x + w * 0.45, top - 30 * s),
                               (x, top - 44 * s), (x - w * 0.45, top - 30 * s)], fill="#F8FBFF"))
    return g(rect(x - 12 * s, y - 90 * s, 24 * s, 90 * s, fill=P.TRUNK), *tiers)


def bush(x, y, s=1.0, col=P.GRASS_DEEP):
    return g(circle(x - 40 * s, y, 44 * s, fill=col), circle(x + 38 * s, y, 48 * s, fill=col),
             circle(x, y - 30 * s, 56 * s, fill=col),
             circle(x - 10 * s, y - 50 * s, 22 * s, fill="#FFFFFF", opacity=0.12))


def flower(x, y, col, s=1.0):
    petals = "".join(circle(x + 9 * s * math.cos(a), y + 9 * s * math.sin(a), 7 * s, fill=col)
                     for a in (0, 1.26, 2.51, 3.77, 5.03))
    return g(line(x, y + 8 * s, x, y + 34 * s, stroke=P.GRASS_SHADE, stroke_width=4 * s),
             petals, circle(x, y, 5.5 * s, fill="#FFE7A3"))


def cup_on_table(x, y, steam_t=None, col=P.RECOVERY):
    out = [path("M%s L%s Q%s %s L%s Z" % (_p(x - 34, y - 56), _p(x - 28, y - 6), _p(x, y + 4),
                                          _p(x + 28, y - 6), _p(x + 34, y - 56)),
                fill=col, stroke=P.LINE, stroke_width=4),
           path("M%s C%s %s %s" % (_p(x + 32, y - 46), _p(x + 58, y - 48), _p(x + 58, y - 16),
                                   _p(x + 30, y - 18)),
                fill="none", stroke=P.LINE, stroke_width=5),
           ellipse(x, y - 56, 34, 8, fill="#8B5A3C", stroke=P.LINE, stroke_width=3)]
    out.append(steam(x, y - 70, steam_t))
    return g(*out)


def steam(x, y, t=None):
    tt = 0.0 if t is None else t
    out = []
    for i in range(3):
        ph = (tt * 2 + i / 3.0) % 1.0
        yy = y - ph * 60
        op = 0.5 * math.sin(math.pi * ph)
        dx = 8 * math.sin(2 * math.pi * (ph + i * 0.3))
        out.append(path("M%s Q%s %s T%s" % (_p(x - 14 + i * 14 + dx, yy), _p(x - 24 + i * 14 + dx, yy - 20),
                                            _p(x - 14 + i * 14 + dx, yy - 40), _p(x - 14 + i * 14 + dx, yy - 80)),
                        fill="none", stroke="#FFFFFF", stroke_width=6, stroke_linecap="round",
                        opacity=max(0.05, op)))
    return g(*out)


def lamp(x, y, on=True):
    return g(circle(x, y - 150, 150, fill="url(#lampglow)") if on else "",
             line(x, y, x, y - 130, stroke=P.WOOD_DEEP, stroke_width=10),
             ellipse(x, y, 50, 12, fill=P.WOOD_DEEP),
             path("M%s L%s L%s L%s Z" % (_p(x - 60, y - 120), _p(x - 34, y - 200), _p(x + 34, y - 200),
                                         _p(x + 60, y - 120)),
                  fill="#F9D98A" if on else "#E7D2A6", stroke=P.LINE, stroke_width=4))


def glow_defs():
    return (rad_grad("lampglow", [(0, "#FFE7A0", 0.75), (1, "#FFE7A0", 0)]) +
            rad_grad("fireglow", [(0, "#FFB347", 0.8), (1, "#FF8A3D", 0)]) +
            blur("soft", 6) + blur("softer", 18))


# --- the meadow home -------------------------------------------------------------

MEADOW_DAY = dict(sky1=P.SKY_TOP, sky2=P.SKY_LOW, hill="#B9D9C2", hill2="#A3CBA9",
                  grass1="#B7D99A", grass2=P.GRASS_DEEP, leaf=P.LEAF, dark=P.LEAF_DARK,
                  pond=P.POND, pond2=P.POND_DEEP, mat="#F2C879", mat2="#E8A866", sun="#FFF1B8",
                  flower=True, trunk=P.TRUNK)
MEADOW_NIGHT = dict(sky1="#1B2740", sky2="#3B4A5E", hill="#2E4540", hill2="#29403A",
                    grass1="#3A5944", grass2="#2C4636", leaf="#355C48", dark="#27473A",
                    pond="#3E6E7A", pond2="#2D5863", mat="#8A7150", mat2="#6F5A40", sun="#F6EBC4",
                    flower=False, trunk="#4A3A2C")
MEADOW_RAIN = dict(sky1="#AFC4CC", sky2="#DCE4E0", hill="#9DB8AE", hill2="#8DAF9F",
                   grass1="#9FC38D", grass2="#7BA46A", leaf="#5F9158", dark="#467447",
                   pond="#86BFC4", pond2="#5E9FA6", mat="#E3BC78", mat2="#D59C60", sun=None,
                   flower=False, trunk=P.TRUNK)
MEADOW_CLEARING = dict(sky1="#D4F0F0", sky2="#FFF6DD", hill="#C4E2C0", hill2="#B0D6A8",
                       grass1="#C3E3A0", grass2="#95C478", leaf="#78B26A", dark="#5A9456",
                       pond="#9EE0E0", pond2="#6CC6C8", mat="#FFD98C", mat2="#F0B56E",
                       sun="#FFF3B0", flower=True, trunk=P.TRUNK)


def meadow(c, seed=3, rain=False, night=False, clearing=False):
    rnd = random.Random(seed)
    d = defs(lin_grad("sky", [(0, c["sky1"]), (1, c["sky2"])]),
             lin_grad("grass", [(0, c["grass1"]), (1, c["grass2"])]),
             lin_grad("pond", [(0, c["pond"]), (1, c["pond2"])]),
             glow_defs())
    out = [d, rect(0, 0, W, H, fill="url(#sky)")]
    if night:
        for i in range(70):
            out.append(circle(rnd.uniform(0, W), rnd.uniform(0, 360), rnd.uniform(1, 2.8),
                              fill="#FFF6D8", opacity=rnd.uniform(0.4, 0.95)))
        out.append(circle(1180, 130, 46, fill=c["sun"]))
        out.append(circle(1200, 118, 40, fill=c["sky1"]))
    elif c["sun"]:
        out.append(circle(300, 150, 120, fill=c["sun"], opacity=0.5, filter="url(#softer)"))
        out.append(circle(300, 150, 62, fill="#FFF8D6"))
        for cx, cy, s in ((620, 120, 1.0), (1000, 80, 0.8), (1380, 170, 0.9)):
            out.append(g(ellipse(cx, cy, 90 * s, 28 * s, fill="#FFFFFF", opacity=0.85),
                         ellipse(cx - 30 * s, cy - 18 * s, 50 * s, 30 * s, fill="#FFFFFF", opacity=0.85)))
    else:
        for cx, cy in ((300, 120), (800, 90), (1250, 140)):
            out.append(ellipse(cx, cy, 260, 70, fill="#FFFFFF", opacity=0.35))
    # far hills and trees
    out.append(path("M0 430 C200 330 380 360 560 400 C760 330 980 320 1180 380 C1300 340 1440 330 "
                    "1536 360 V560 H0 Z", fill=c["hill"]))
    out.append(path("M0 470 C240 410 420 440 700 450 C960 420 1200 420 1536 430 V600 H0 Z",
                    fill=c["hill2"]))
    for i in range(16):
        x = 40 + i * 96 + rnd.uniform(-20, 20)
        out.append(circle(x, 450 + rnd.uniform(-10, 10), rnd.uniform(38, 60), fill=c["dark"],
                          opacity=0.8))
    # meadow
    out.append(path("M0 480 C300 450 700 470 1000 468 C1250 466 1400 470 1536 476 V1024 H0 Z",
                    fill="url(#grass)"))
    # far mountains over the pond: the view to rest the eyes on
    out.append(path("M1060 440 L1160 330 L1230 390 L1320 300 L1420 400 L1480 360 L1536 410 V470 H1060 Z",
                    fill=c["hill"], opacity=0.9))
    out.append(path("M1290 330 L1320 300 L1350 330 L1335 338 L1320 326 L1305 340 Z",
                    fill="#FFFFFF", opacity=0.8 if not night else 0.35))
    # pond on the right
    out.append(ellipse(1302, 482, 214, 74, fill="url(#pond)"))
    for lx, ly in ((1200, 500), (1380, 470), (1420, 515)):
        out.append(ellipse(lx, ly, 22, 8, fill=c["leaf"], opacity=0.9))
    out.append(ellipse(1302, 470, 190, 50, fill="#FFFFFF", opacity=0.15))
    for k in range(4):
        out.append(line(1210 + k * 40, 470 + k * 6, 1260 + k * 40, 470 + k * 6, stroke="#FFFFFF",
                        stroke_width=3, opacity=0.45))
    for x in (1110, 1130, 1480, 1500):
        out.append(path("M%s Q%s %s" % (_p(x, 520), _p(x + 6, 470), _p(x + 2, 430)), fill="none",
                        stroke=c["dark"], stroke_width=6, stroke_linecap="round"))
        out.append(ellipse(x + 2, 440, 6, 18, fill=P.WOOD_DEEP))
    # big trees framing the home
    out.append(tree(150, 520, 1.25, c["leaf"], c["dark"], c["trunk"]))
    out.append(tree(1000, 470, 0.55, c["leaf"], c["dark"], c["trunk"]))
    out.append(bush(1500, 620, 1.1, c["dark"]))
    out.append(bush(520, 520, 0.9, c["dark"]))
    out.append(bush(1000, 520, 0.8, c["dark"]))
    # path through the grass
    out.append(path("M700 1024 C720 900 820 820 830 760 L880 760 C900 830 880 920 920 1024 Z",
                    fill=c["mat"], opacity=0.35))
    # the mat under the otter
    out.append(ellipse(829, 712, 250, 58, fill=c["mat2"]))
    out.append(ellipse(829, 706, 236, 50, fill=c["mat"]))
    for r in (190, 140, 90):
        out.append(ellipse(829, 706, r, r * 0.21, fill="none", stroke=c["mat2"], stroke_width=5,
                           stroke_dasharray="14 10", opacity=0.8))
    # the stump the cup stands on
    out.append(path("M1085 655 L1090 770 Q1153 790 1216 770 L1221 655 Z", fill=c["trunk"]))
    out.append(ellipse(1153, 655, 68, 20, fill="#D9B27F" if not night else "#7A6244"))
    for r in (50, 32, 14):
        out.append(ellipse(1153, 655, r, r * 0.3, fill="none", stroke=P.WOOD_DARK, stroke_width=3,
                           opacity=0.6))
    # grass tufts and flowers
    for i in range(60):
        x = rnd.uniform(0, W)
        y = rnd.uniform(560, 1010)
        if 560 < x < 1100 and 640 < y < 780:
            continue
        out.append(path("M%s Q%s %s M%s Q%s %s" % (
            _p(x, y), _p(x - 4, y - 14), _p(x - 10, y - 26), _p(x, y), _p(x + 6, y - 16),
            _p(x + 12, y - 24)), fill="none", stroke=c["dark"], stroke_width=4,
            stroke_linecap="round", opacity=0.6))
    if c["flower"]:
        cols = ["#F7987D", "#FFDA55", "#FFFFFF", "#F4A3C0"]
        for i in range(26):
            x = rnd.uniform(20, W - 20)
            y = rnd.uniform(600, 1000)
            if 500 < x < 1250 and 620 < y < 860:
                continue
            out.append(flower(x, y, cols[i % 4], rnd.uniform(0.8, 1.3)))
    if night:
        for i in range(18):
            x, y = rnd.uniform(80, W - 80), rnd.uniform(420, 900)
            out.append(circle(x, y, 9, fill="#FFE58A", opacity=0.25, filter="url(#soft)"))
            out.append(circle(x, y, 3, fill="#FFF2B8"))
    if clearing:
        # a ring of flat stones round the mat, a signpost by the path, butterflies
        for k in range(14):
            a = 2 * math.pi * k / 14
            x, y = 829 + 300 * math.cos(a), 712 + 78 * math.sin(a)
            if (560 < y < 700 and 700 < x < 960) or x > 1060:
                continue
            out.append(ellipse(x, y, 26, 11, fill="#C9CFC4", stroke="#8E968A", stroke_width=3))
        out.append(rect(632, 800, 14, 130, fill=P.WOOD_DEEP))
        out.append(poly([(560, 800), (700, 800), (720, 822), (700, 844), (560, 844)], fill=P.WOOD,
                        stroke=P.LINE, stroke_width=4))
        out.append(line(580, 822, 680, 822, stroke=P.WOOD_DEEP, stroke_width=4))
        for x, y, col in ((420, 600, P.EYES), (1000, 620, "#F4A3C0"), (1300, 760, "#FFFFFF")):
            for sgn in (-1, 1):
                out.append(ellipse(x + sgn * 10, y, 10, 14, fill=col, stroke=P.LINE, stroke_width=2,
                                   transform="rotate(%d %d %d)" % (sgn * 25, x + sgn * 10, y)))
            out.append(line(x, y - 10, x, y + 10, stroke=P.LINE, stroke_width=3))
    if rain:
        for i in range(160):
            x, y = rnd.uniform(0, W), rnd.uniform(0, H)
            out.append(line(x, y, x - 8, y + 34, stroke="#FFFFFF", stroke_width=2, opacity=0.45))
        for x, y in ((380, 900), (1300, 860), (640, 960)):
            out.append(ellipse(x, y, 90, 18, fill="#BFE0E4", opacity=0.7))
        out.append(path("M40 470 C120 370 360 360 470 470 Z", fill="#7FB069", stroke=P.LINE,
                        stroke_width=4, opacity=0.9))
    return "".join(out)


def display_room():
    """The keepsake room: the home indoors, with the otter's finds on show."""
    from .otter import pinecone
    d = defs(lin_grad("wall", [(0, "#F6E9D3"), (1, "#EAD6B6")]),
             lin_grad("floor", [(0, "#C99A66"), (1, "#B3834F")]),
             lin_grad("view", [(0, P.SKY_TOP), (1, "#E9F4D9")]), glow_defs())
    out = [d, rect(0, 0, W, H, fill="url(#wall)")]
    for i in range(26):  # soft wallpaper stripes
        out.append(rect(i * 60, 0, 22, 600, fill="#FFFFFF", opacity=0.12))
    out.append(rect(0, 560, W, 40, fill="#D9BE96"))
    out.append(rect(0, 600, W, 424, fill="url(#floor)"))
    for i in range(14):
        out.append(line(0, 640 + i * 30, W, 640 + i * 30, stroke="#A57748", stroke_width=2, opacity=0.35))
    # window with the far view where the pond is at home, and its curtains
    out.append(rect(1080, 240, 440, 330, rx=18, fill="url(#view)", stroke=P.WOOD_DEEP, stroke_width=14))
    out.append(path("M1090 500 L1180 400 L1250 450 L1330 380 L1420 460 L1512 420 V560 H1090 Z",
                    fill="#B9D9C2"))
    out.append(path("M1090 520 C1200 470 1300 500 1400 470 C1460 455 1500 470 1512 475 V560 H1090 Z",
                    fill="#A9CF8A"))
    out.append(line(1300, 240, 1300, 570, stroke=P.WOOD_DEEP, stroke_width=10))
    out.append(path("M1050 200 C1090 320 1040 460 1070 600 L1020 600 C1000 460 1040 320 1010 200 Z",
                    fill="#E98F73"))
    out.append(path("M1536 200 C1520 320 1536 460 1530 600 L1536 600 Z", fill="#E98F73"))
    out.append(rect(1000, 190, 536, 16, rx=8, fill=P.WOOD_DEEP))
    # framed postcards and a drawing of the meadow above the nook
    for i, (x, y, col) in enumerate(((90, 150, "#CFEBEF"), (250, 120, "#FBD7B0"), (380, 180, "#E3F3D8"))):
        out.append(rect(x, y, 120, 90, rx=6, fill=P.PAPER, stroke=P.WOOD_DEEP, stroke_width=8))
        out.append(rect(x + 14, y + 12, 92, 66, fill=col))
        out.append(path("M%d %d Q%d %d %d %d V%d H%d Z" % (x + 14, y + 66, x + 60, y + 40, x + 106, y + 60,
                                                           y + 78, x + 14), fill=P.GRASS_DEEP))
        out.append(line(x + 60, y, x + 60, y - 30, stroke=P.WOOD_DEEP, stroke_width=3))
    # shelves with keepsakes
    for y in (230, 400):
        out.append(rect(520, y, 440, 18, rx=4, fill=P.WOOD_DARK))
        out.append(rect(540, y + 18, 14, 30, fill=P.WOOD_DEEP))
        out.append(rect(926, y + 18, 14, 30, fill=P.WOOD_DEEP))
    for i, col in enumerate(("#E98F73", "#30CED0", "#F1C544", "#A0704A", "#86B46E")):
        out.append(rect(540 + i * 34, 150, 28, 80, rx=4, fill=col, stroke=P.LINE, stroke_width=3))
    out.append(pinecone(760, 196, 0.62))
    out.append(g(rect(830, 150, 100, 80, rx=6, fill=P.PAPER, stroke=P.LINE, stroke_width=4),
                 rect(842, 162, 50, 56, fill="#CFEBEF"), line(900, 176, 920, 176, stroke="#CDB894",
                                                              stroke_width=4)))
    out.append(ellipse(600, 380, 50, 22, fill="#9AA5A0", stroke=P.LINE, stroke_width=4))
    out.append(ellipse(588, 372, 20, 7, fill="#FFFFFF", opacity=0.35))
    out.append(g(rect(690, 320, 60, 80, rx=14, fill="#E6FAFA", stroke=P.LINE, stroke_width=4, opacity=0.9),
                 rect(700, 350, 40, 44, rx=10, fill=P.WATER, opacity=0.6),
                 rect(700, 308, 40, 14, rx=4, fill=P.WOOD_DEEP)))
    out.append(g(rect(800, 330, 60, 70, rx=8, fill=P.CLAY, stroke=P.LINE, stroke_width=4),
                 *[path("M%d 330 Q%d %d %d %d" % (830, 830 + dx, 280, 830 + dx * 2, 250), fill="none",
                        stroke=P.LEAF, stroke_width=10, stroke_linecap="round") for dx in (-20, 0, 20)]))
    out.append(g(line(880, 330, 880, 400, stroke=P.EYES, stroke_width=6),
                 circle(880, 320, 16, fill="none", stroke=P.EYES, stroke_width=6)))
    # rug and side table where the stump stands at home
    out.append(ellipse(829, 712, 260, 60, fill="#E8A866"))
    out.append(ellipse(829, 706, 240, 50, fill="#F2C879"))
    for r in (190, 140, 90):
        out.append(ellipse(829, 706, r, r * 0.21, fill="none", stroke="#E8A866", stroke_width=5,
                           stroke_dasharray="14 10"))
    out.append(rect(1085, 655, 136, 110, rx=10, fill=P.WOOD_DARK))
    out.append(ellipse(1153, 655, 70, 20, fill="#D9B27F"))
    out.append(lamp(1460, 760))
    return "".join(out)


# --- overlays (full frame, transparent) ---------------------------------------------

def rest_nook(lit=False):
    """A little canvas nook with a blanket and cushions, and its lantern."""
    out = [defs(glow_defs())]
    if lit:
        out.append(circle(250, 640, 230, fill="url(#lampglow)"))
        out.append(circle(420, 560, 130, fill="url(#lampglow)"))
    # the canopy: an A-frame of warm canvas with the inside in shade
    out.append(ellipse(255, 742, 215, 22, fill="#000000", opacity=0.12))
    out.append(poly([(250, 470), (74, 740), (426, 740)], fill="#F4E3C3", stroke=P.LINE,
                    stroke_width=5, stroke_linejoin="round"))
    out.append(poly([(250, 500), (150, 740), (350, 740)],
                    fill="#FFE3A6" if lit else "#CDB48F"))
    out.append(path("M250 470 L170 740 M250 470 L330 740", fill="none", stroke="#E2CBA4",
                    stroke_width=6))
    out.append(line(250, 450, 250, 480, stroke=P.WOOD_DEEP, stroke_width=8, stroke_linecap="round"))
    for k in range(7):  # a string of little flags along the left edge
        u = (k + 0.5) / 7
        x, y = 250 - 176 * u, 470 + 270 * u
        out.append(poly([(x, y), (x - 14, y + 6), (x - 4, y + 22)],
                        fill=(P.MOVEMENT, P.EYES, P.RECOVERY)[k % 3]))
    # blanket spilling out and two cushions
    out.append(path("M120 730 C150 680 240 668 330 680 C390 690 430 712 440 738 Q280 770 120 730 Z",
                    fill=P.BLANKET, stroke=P.LINE, stroke_width=5))
    for i in range(4):
        out.append(path("M%d 690 Q%d 712 %d 740" % (170 + i * 70, 186 + i * 70, 178 + i * 70),
                        fill="none", stroke=P.BLANKET_LIGHT, stroke_width=8, opacity=0.8))
    out.append(ellipse(200, 690, 56, 34, fill="#F9E4B7", stroke=P.LINE, stroke_width=5))
    out.append(ellipse(300, 700, 50, 30, fill="#BFE6E2", stroke=P.LINE, stroke_width=5))
    # the lantern on its post
    out.append(rect(428, 520, 12, 224, rx=5, fill=P.WOOD_DEEP))
    out.append(path("M434 526 Q410 520 400 540", fill="none", stroke=P.WOOD_DEEP, stroke_width=8,
                    stroke_linecap="round"))
    out.append(line(400, 540, 400, 556, stroke=P.LINE, stroke_width=4))
    out.append(rect(376, 556, 48, 66, rx=12, fill="#FFE9A8" if lit else "#E9DDC4", stroke=P.LINE,
                    stroke_width=5))
    out.append(ellipse(400, 590, 10, 18, fill="#FFB84D" if lit else "#CBB995"))
    out.append(rect(370, 550, 60, 10, rx=4, fill=P.WOOD_DEEP))
    out.append(rect(370, 618, 60, 10, rx=4, fill=P.WOOD_DEEP))
    return "".join(out)


def notebook():
    return g(ellipse(514, 815, 90, 14, fill="#000000", opacity=0.12),
             poly([(440, 740), (592, 722), (600, 800), (448, 820)], fill="#7A4E33",
                  stroke=P.LINE, stroke_width=5, stroke_linejoin="round"),
             poly([(446, 734), (586, 718), (592, 790), (454, 808)], fill=P.PAPER,
                  stroke=P.LINE, stroke_width=3),
             poly([(446, 734), (500, 727), (507, 801), (454, 808)], fill="#A9743F"),
             line(560, 724, 566, 796, stroke=P.MOVEMENT, stroke_width=8),
             line(520, 745, 575, 738, stroke="#CDB894", stroke_width=4),
             line(522, 762, 578, 755, stroke="#CDB894", stroke_width=4))


def water_cup():
    return g(ellipse(1153, 650, 46, 10, fill="#000000", opacity=0.12),
             path("M1113 566 L1122 640 Q1153 656 1184 640 L1193 566 Z", fill="#E6FAFA",
                  stroke=P.LINE, stroke_width=5, opacity=0.95),
             path("M1117 596 L1122 640 Q1153 656 1184 640 L1189 596 Q1153 606 1117 596 Z",
                  fill=P.WATER, opacity=0.75),
             ellipse(1153, 566, 40, 9, fill="#FFFFFF", stroke=P.LINE, stroke_width=4),
             line(1128, 580, 1134, 632, stroke="#FFFFFF", stroke_width=6, opacity=0.7))


# --- rest scenes ---------------------------------------------------------------------

SEATS = {  # x, bottom, height as fractions of the frame
    "rain": (0.675, 0.285, 0.215), "forest": (0.725, 0.355, 0.205),
    "sea": (0.805, 0.33, 0.205), "fire": (0.685, 0.335, 0.21),
    "cafe": (0.688, 0.31, 0.215), "snow": (0.68, 0.285, 0.215),
}


def _room(wall1, wall2, floor1, floor2, floor_y=700):
    return (defs(lin_grad("wall", [(0, wall1), (1, wall2)]),
                 lin_grad("floor", [(0, floor1), (1, floor2)]), glow_defs()) +
            rect(0, 0, W, H, fill="url(#wall)") + rect(0, floor_y, W, H - floor_y, fill="url(#floor)"))


def _window(x, y, w, h, view, frame=P.WOOD_DEEP):
    return g(el_clip("win", rect(x, y, w, h, rx=24)),
             g(view, clip_path="url(#win)"),
             rect(x, y, w, h, rx=24, fill="none", stroke=frame, stroke_width=18),
             line(x + w / 2, y, x + w / 2, y + h, stroke=frame, stroke_width=12),
             line(x, y + h * 0.45, x + w, y + h * 0.45, stroke=frame, stroke_width=10),
             rect(x - 30, y + h, w + 60, 24, rx=8, fill=P.WOOD_DARK))


def el_clip(cid, shape):
    return "<defs><clipPath id=\"%s\">%s</clipPath></defs>" % (cid, shape)
