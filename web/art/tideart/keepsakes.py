"""Growth stage paintings and the journey paintings and postcards.

The otter appears in them at its size for the stage, so the five stages read
as one small otter growing up in the same home."""
from . import otter
from . import palette as P
from .svg import circle, defs, ellipse, g, lin_grad, line, path, poly, rad_grad, rect
from .world import _room, _window, cup_on_table, glow_defs, lamp, pine, tree


def place(pose, cx, base_y, height, t=0.0):
    return otter.placed(pose, cx, base_y, height, t)


def _sunpatch(x, y, w, h, a=0.6):
    return poly([(x, y), (x + w, y), (x + w * 1.25, y + h), (x + w * 0.1, y + h)], fill="#FFE9A8",
                opacity=a)


def stage(i):
    walls = ("#F6E9D3", "#F3E6CF", "#EEF1E4", "#F5E3C8", "#EFE3D6")
    shades = ("#EAD6B6", "#E4CFAF", "#DCE3CF", "#E6CDA5", "#DDCFBE")
    out = [_room(walls[i], shades[i], "#C99A66", "#B3834F", floor_y=760)]
    size = 250 + 45 * i
    if i == 0:  # a warm spot on the windowsill, the smallest otter curled in it
        out.append(_window(420, 130, 640, 440, rect(420, 130, 640, 440, fill="#CFEBEF") +
                           circle(560, 240, 60, fill="#FFF1B8") +
                           tree(900, 600, 0.7)))
        out.append(rect(380, 570, 720, 40, rx=10, fill=P.WOOD_DARK))
        out.append(_sunpatch(520, 560, 420, 40, 0.5))
        out.append(ellipse(740, 568, 170, 18, fill="#F6B39A", stroke=P.LINE, stroke_width=4))
        out.append(place("nap", 740, 580, size * 0.55))
        out.append(_sunpatch(520, 610, 460, 150, 0.35))
    elif i == 1:  # a coaster at the desk corner
        out.append(rect(250, 620, 1040, 40, rx=10, fill=P.WOOD_DARK))
        out.append(rect(290, 660, 30, 300, fill=P.WOOD_DEEP))
        out.append(rect(1220, 660, 30, 300, fill=P.WOOD_DEEP))
        out.append(ellipse(1060, 616, 90, 22, fill="#E98F73", stroke=P.LINE, stroke_width=4))
        out.append(cup_on_table(1060, 610, None))
        out.append(place("drink", 740, 625, size))
        out.append(rect(380, 520, 200, 100, rx=8, fill=P.PAPER, stroke=P.LINE, stroke_width=4))
    elif i == 2:  # a notebook page, a little damp
        out.append(rect(250, 640, 1040, 40, rx=10, fill=P.WOOD_DARK))
        out.append(_window(980, 120, 360, 360, rect(980, 120, 360, 360, fill="#B8C9D2") +
                           "".join(line(1000 + k * 37, 130 + (k * 53) % 300, 994 + k * 37,
                                        160 + (k * 53) % 300, stroke="#FFFFFF", stroke_width=2)
                                   for k in range(9))))
        out.append(place("read", 640, 645, size))
        out.append(circle(880, 600, 26, fill="#BFE6E2", opacity=0.7))
    elif i == 3:  # the desk lamp is lit, its light on the cup
        out.append(rect(0, 0, 1536, 1024, fill="#2A2F3A", opacity=0.35))
        out.append(rect(250, 640, 1040, 40, rx=10, fill=P.WOOD_DARK))
        out.append(circle(980, 480, 360, fill="url(#lampglow)"))
        out.append(lamp(980, 636))
        out.append(cup_on_table(1120, 634, None))
        out.append(place("evening", 640, 645, size))
    else:  # a small key by the door, the grown otter waving
        out.append(rect(940, 120, 360, 640, rx=14, fill="#B98A55", stroke=P.LINE, stroke_width=8))
        out.append(rect(980, 160, 280, 250, rx=8, fill="#A9743F"))
        out.append(rect(980, 450, 280, 260, rx=8, fill="#A9743F"))
        out.append(circle(1250, 470, 16, fill=P.PRIMARY, stroke=P.LINE, stroke_width=4))
        out.append(rect(770, 380, 120, 14, rx=6, fill=P.WOOD_DEEP))
        out.append(line(830, 394, 830, 430, stroke=P.LINE, stroke_width=4))
        out.append(circle(830, 450, 18, fill="none", stroke=P.EYES, stroke_width=8))
        out.append(rect(825, 466, 10, 50, fill=P.EYES))
        out.append(rect(835, 500, 16, 8, fill=P.EYES))
        out.append(ellipse(560, 900, 260, 40, fill="#E98F73", opacity=0.7))
        out.append(place("welcome", 560, 895, size))
    # a soft vignette keeps the eye in the middle
    out.append(defs(rad_grad("vig", [(0.6, "#000000", 0), (1, "#3A2A1A", 0.22)])))
    out.append(rect(0, 0, 1536, 1024, fill="url(#vig)"))
    return "".join(out)


def journey(jid, postcard=False):
    """900 x 600. The first set is a quiet landscape under the journey map
    (its path climbs from lower left to upper right); the postcard has the
    otter in it, a border and a stamp."""
    w, h = 900, 600
    sky = ("#FBD7B0", "#FFF1DC") if postcard else ("#CFEBEF", "#FFF4DC")
    out = [defs(lin_grad("jsky", [(0, sky[0]), (1, sky[1])]), glow_defs()),
           rect(0, 0, w, h, fill="url(#jsky)")]
    if jid == "trip_river":
        out.append(path("M0 260 C200 200 420 240 900 200 V600 H0 Z", fill="#B7D99A"))
        out.append(path("M0 470 C200 420 420 380 560 300 C660 240 780 200 900 170 V230 "
                        "C780 260 680 300 600 350 C460 440 260 500 0 560 Z", fill=P.POND))
        out.append(path("M0 500 C220 450 420 400 580 320", fill="none", stroke="#FFFFFF",
                        stroke_width=4, opacity=0.5))
        for i in range(6):
            out.append(tree(40 + i * 170, 250 + (i % 2) * 20, 0.35, P.LEAF, P.LEAF_DARK))
        out.append(path("M420 380 Q520 300 620 360", fill="none", stroke=P.WOOD_DEEP, stroke_width=16))
        out.append(rect(420, 372, 200, 12, fill=P.WOOD_DARK))
        if postcard:
            out.append(place("travel", 520, 372, 150))
    elif jid == "home_window":
        out.append(rect(0, 0, w, h, fill="#EFDCC0"))
        out.append(_window(120, 80, 420, 320, rect(120, 80, 420, 320, fill="#CFEBEF" if not postcard else "#FBD7B0") +
                           tree(330, 420, 0.6) + circle(470, 150, 30, fill="#FFF1B8")))
        out.append(rect(60, 420, 560, 24, rx=6, fill=P.WOOD_DARK))
        out.append(cup_on_table(500, 420, None))
        out.append(rect(0, 500, w, 100, fill="#B3834F"))
        out.append(rect(640, 160, 200, 340, rx=8, fill="#A9743F", stroke=P.LINE, stroke_width=5))
        for k in range(3):
            out.append(rect(660, 190 + k * 100, 160, 12, fill=P.WOOD_DEEP))
        if postcard:
            out.append(place("gaze", 300, 422, 170))
    else:
        out.append(path("M0 330 L160 170 L300 290 L470 120 L640 280 L780 170 L900 260 V600 H0 Z",
                        fill="#8DA99A"))
        out.append(path("M440 150 L470 120 L500 150 L485 158 L470 146 L455 160 Z", fill="#FFFFFF",
                        opacity=0.8))
        for i in range(8):
            out.append(pine(30 + i * 120, 470 + (i % 2) * 30, 0.7 + 0.1 * (i % 3), "#4F7F4B"))
        out.append(rect(0, 480, w, 120, fill="#7FA36E"))
        out.append(poly([(560, 540), (650, 420), (740, 540)], fill="#E98F73", stroke=P.LINE, stroke_width=5))
        out.append(circle(430, 520, 70, fill="url(#fireglow)"))
        for k, col in enumerate(("#FF9E3D", "#FFD36E")):
            out.append(path("M%d 540 Q%d %d %d %d Q%d %d %d 540 Z" % (
                405 + k * 10, 400 + k * 10, 500 - k * 10, 430, 470 + k * 14, 460 - k * 10,
                500 - k * 10, 455 - k * 10), fill=col))
        if postcard:
            out.append(place("evening", 300, 545, 150))
    if postcard:
        out.append(rect(14, 14, w - 28, h - 28, rx=6, fill="none", stroke="#FFFDF6", stroke_width=18))
        out.append(g(rect(w - 130, 36, 90, 108, rx=4, fill="#FFFDF6", stroke=P.CLAY, stroke_width=4,
                          stroke_dasharray="6 5"),
                     circle(w - 85, 90, 28, fill="none", stroke=P.CLAY, stroke_width=3),
                     line(w - 110, 90, w - 60, 90, stroke=P.CLAY, stroke_width=3),
                     transform="rotate(6 %d 90)" % (w - 85)))
    return "".join(out)
