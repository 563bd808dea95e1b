"""Every file of the set: its name, format, size and how it is made."""
import json
import os
import shutil
import tempfile

from . import keepsakes, otter, scenes, sound, things, world
from .svg import g
from .tools import (alpha_bbox, alpha_plane, frames_to_mp4, frames_to_webp,
                    png_to_webp, render_png, run, svg_doc)

# The otter's loops: a slow, calm cycle of few frames in the stills' square frame at half
# its pixels. The page shows the otter a few hundred pixels high, and while the window is
# open every new frame costs a decode and a repaint of the scene under it.
LOOP_FRAMES = 8
LOOP_MS = 400
LOOP_SIZE = 512
# The figure is fitted over this many phases of its cycle (the stills depend on it).
FIT_PHASES = 16
BENEFIT_FRAMES = 16
BENEFIT_MS = 100
VIDEO_FPS = 6
VIDEO_SECONDS = 8
# The rest room's loops are drawn at three quarters of the painting's size: without
# compositing every frame is decoded, scaled and painted over the whole window, and the
# smaller frame costs about a tenth less of the room's CPU; the page scales it to the
# painting's frame (same proportions), dimmed in an eye rest.
VIDEO_SIZE = (1152, 768)

# The welcome still greets on the first screen a new user sees (at most about 200 px) and
# in the cloud (116 px): drawn in the same square frame at the loops' size, it decodes in about
# a third of the time the whole frame takes.
STILL_SIZE = {"welcome": LOOP_SIZE}

# Poses with an animated loop; welcome and evening are stills only.
LOOP_POSES = ["idle", "read", "nap", "gaze", "drink", "stretch", "pack", "travel",
              "travel-away", "travel-home", "return"]
STILL_POSES = LOOP_POSES + ["welcome", "evening"]
PORTRAITS = ["idle", "read", "gaze", "nap", "drink", "stretch", "pack", "return", "peek",
             "think", "welcome", "evening"]
# The peeking otter has no row in the pose table; it sits in this box.
PEEK_BOUNDS = (300, 520, 724, 912)
# The home overlays' boxes in the 1536 x 1024 frame: x, y, width, height (the page's
# scene.css places them with the same numbers).
OVERLAY_BOXES = {
    "rest-nook": (32, 438, 446, 334),
    "rest-nook-lit": (12, 402, 546, 476),
    "notebook": (416, 708, 196, 128),
    "water-cup": (1098, 546, 108, 122),
}
# The haze around the home frame: a 40 px blur at a window's width (about 1500 px) is 5 px
# at 192, dimmed to 85 %.
HAZE_SIZE = (192, 128)
HAZE_SIGMA = 5.1
HAZE_DIM = 0.85
REST_SCENES = ["rain", "forest", "sea", "fire", "cafe", "snow"]
JOURNEYS = ["trip_river", "home_window", "special_forest"]


class Asset:
    def __init__(self, name, fmt, width, height, build, group, **extra):
        self.name = name            # path under web/src/assets
        self.fmt = fmt              # png | webp | webp-anim | mp4 | mp3
        self.width = width
        self.height = height
        self.build = build          # build(work_dir, out_path)
        self.group = group
        self.extra = extra

    @property
    def stem(self):
        base = os.path.basename(self.name)
        return base.split(".", 1)[0]

    def manifest(self):
        m = {"stem": self.stem, "file": self.name, "format": self.fmt, "group": self.group}
        if self.width:
            m["width"] = self.width
            m["height"] = self.height
        for k, v in self.extra.items():
            if not k.startswith("_"):
                m[k] = v
        return m


# --- builders ---------------------------------------------------------------------------

def _still(svg_body, w, h, view=None, lossless=False, webp=False, crop=None):
    def build(work, out):
        png = os.path.join(work, "still.png")
        render_png(svg_doc(w, h, svg_body() if callable(svg_body) else svg_body, view), png, w, h)
        if webp:
            png_to_webp(png, out, lossless=lossless, crop=crop)
        else:
            shutil.copyfile(png, out)
    return build


def _measure(work, body, tag):
    png = os.path.join(work, "m-%s.png" % tag)
    render_png(svg_doc(1024, 1024, body), png, 1024, 1024)
    w, h, data = alpha_plane(png)
    os.remove(png)
    return alpha_bbox(w, h, data)


def _union(boxes):
    return [min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes)]


def pose_fit(work, pose, frames):
    """Measures a pose's drawing over its frames and fits it into its box."""
    boxes = [_measure(work, otter.drawing(pose, i / float(frames)), "%s-%d" % (pose, i))
             for i in range(frames)]
    target = otter.POSE_BOUNDS.get(pose, PEEK_BOUNDS)
    # The still (frame 0) stands on the baseline; a lower tail tip in another
    # frame is cut by the ground line rather than lifting the feet.
    box = _union(boxes)
    box[3] = boxes[0][3]
    return otter.fit_for(box, target)


def _otter_still(pose):
    frames = FIT_PHASES if pose in LOOP_POSES else 1
    size = STILL_SIZE.get(pose, 1024)

    def build(work, out):
        fit = pose_fit(work, pose, frames)
        render_png(svg_doc(1024, 1024, otter.fitted(pose, 0.0, fit)), out, size, size)
    return build


def _loop_frames(work, pose):
    fit = pose_fit(work, pose, FIT_PHASES)
    pngs = []
    for i in range(LOOP_FRAMES):
        p = os.path.join(work, "f%02d.png" % i)
        render_png(svg_doc(1024, 1024, otter.fitted(pose, i / float(LOOP_FRAMES), fit)),
                   p, LOOP_SIZE, LOOP_SIZE)
        pngs.append(p)
    return pngs


def _otter_loop(pose):
    def build(work, out):
        frames_to_webp(_loop_frames(work, pose), out, LOOP_MS, quality=82)
    return build


def _otter_strip(pose):
    """The loop's frames side by side: the home scene steps through them on its own clock,
    so that a new frame of the otter and the scene's small motions share one repaint."""
    def build(work, out):
        strip = os.path.join(work, "strip.png")
        run(["montage"] + _loop_frames(work, pose) + [
            "-tile", "%dx1" % LOOP_FRAMES, "-geometry", "+0+0", "-background", "none",
            "-define", "png:exclude-chunks=date,time", "+set", "date:create", "+set", "date:modify",
            "PNG32:" + strip])
        png_to_webp(strip, out, quality=82)
    return build


def _portrait(pose):
    def build(work, out):
        box = _measure(work, otter.drawing(pose, 0.0), pose)
        bw, bh = box[2] - box[0], box[3] - box[1]
        s = 276.0 / max(bw, bh)
        tx = 160 - (box[0] + bw / 2.0) * s
        ty = 300 - box[3] * s
        body = g(otter.drawing(pose, 0.0), transform="translate(%.3f %.3f) scale(%.5f)" % (tx, ty, s))
        render_png(svg_doc(320, 320, body), out, 320, 320)
    return build


def _benefit(kind, animated):
    def build(work, out):
        if not animated:
            png = os.path.join(work, "poster.png")
            render_png(svg_doc(260, 260, things.benefit(kind, 0.0)), png, 260, 260)
            png_to_webp(png, out, quality=88)
            return
        pngs = []
        for i in range(BENEFIT_FRAMES):
            p = os.path.join(work, "b%02d.png" % i)
            render_png(svg_doc(260, 260, things.benefit(kind, i / float(BENEFIT_FRAMES))), p, 260, 260)
            pngs.append(p)
        frames_to_webp(pngs, out, BENEFIT_MS, quality=88)
    return build


def _video(scene):
    def build(work, out):
        n = VIDEO_FPS * VIDEO_SECONDS
        for i in range(n):
            t = i / float(n)
            render_png(svg_doc(1536, 1024, scenes.painting(scene, t)),
                       os.path.join(work, "v%03d.png" % i), *VIDEO_SIZE)
        frames_to_mp4(os.path.join(work, "v%03d.png"), VIDEO_FPS, out)
    return build


def _sound(stem):
    def build(work, out):
        sound.build(stem, out, work)
    return build


def _haze(svg_body):
    """The scene blurred and dimmed, small: the page scales it up around the frame. A CSS
    blur there is redrawn with every repaint beside it; a blurred picture scales up soft."""
    def build(work, out):
        png = os.path.join(work, "sharp.png")
        render_png(svg_doc(HAZE_SIZE[0] * 2, HAZE_SIZE[1] * 2, svg_body(), (0, 0, 1536, 1024)), png,
                   HAZE_SIZE[0] * 2, HAZE_SIZE[1] * 2)
        haze = os.path.join(work, "haze.png")
        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", png, "-vf",
             "format=gbrp,scale=%d:%d:flags=area,gblur=sigma=%g,"
             "colorchannelmixer=rr=%g:gg=%g:bb=%g,format=rgb24"
             % (HAZE_SIZE[0], HAZE_SIZE[1], HAZE_SIGMA, HAZE_DIM, HAZE_DIM, HAZE_DIM),
             "-fflags", "+bitexact", "-flags", "+bitexact", haze])
        png_to_webp(haze, out)
    return build


def _thumb(scene):
    return _still(lambda: scenes.painting(scene, None), 480, 320, view=(0, 0, 1536, 1024),
                  webp=True)


def all_assets():
    A = []
    for pose in STILL_POSES:
        size = STILL_SIZE.get(pose, 1024)
        A.append(Asset("otter-%s.png" % pose, "png", size, size, _otter_still(pose), "otter",
                       pose=pose, bounds=list(otter.POSE_BOUNDS[pose]), baseline=otter.BASELINE,
                       alpha=True))
    for pose in LOOP_POSES:
        A.append(Asset("otter-%s-loop.webp" % pose, "webp-anim", LOOP_SIZE, LOOP_SIZE, _otter_loop(pose),
                       "otter", pose=pose, bounds=list(otter.POSE_BOUNDS[pose]),
                       baseline=otter.BASELINE, alpha=True, frames=LOOP_FRAMES,
                       frameMs=LOOP_MS))
        A.append(Asset("otter-%s-strip.webp" % pose, "webp", LOOP_SIZE * LOOP_FRAMES, LOOP_SIZE,
                       _otter_strip(pose), "otter", pose=pose, alpha=True, frames=LOOP_FRAMES,
                       frameMs=LOOP_MS))
    A.append(Asset("otter-peek.png", "png", 1024, 1024, _otter_still("peek"), "otter",
                   pose="peek", bounds=list(PEEK_BOUNDS), baseline=otter.BASELINE, alpha=True))
    for pose in PORTRAITS:
        A.append(Asset("portrait-%s.png" % pose, "png", 320, 320, _portrait(pose), "portrait",
                       pose=pose, alpha=True))
    for stem, fn in (("water", things.icon_water), ("gaze", things.icon_gaze),
                     ("movement", things.icon_movement), ("rest", things.icon_rest)):
        A.append(Asset("%s.png" % stem, "png", 192, 192, _still(fn, 192, 192), "care", alpha=True))
    for stem, fn in (("icon-eyes", things.icon_eyes), ("icon-walk", things.icon_walk),
                     ("icon-leaf", things.icon_leaf)):
        A.append(Asset("%s.png" % stem, "png", 128, 128, _still(fn, 128, 128), "care", alpha=True))
    A.append(Asset("glass.png", "png", 475, 724, _still(things.glass, 475, 724), "care", alpha=True))
    for kind in ("water", "eyes", "movement"):
        A.append(Asset("benefit-%s.webp" % kind, "webp-anim", 260, 260, _benefit(kind, True),
                       "benefit", alpha=True, frames=BENEFIT_FRAMES, frameMs=BENEFIT_MS))
        A.append(Asset("benefit-%s-poster.webp" % kind, "webp", 260, 260, _benefit(kind, False),
                       "benefit", alpha=True))
    home = [("woodland", lambda: world.meadow(world.MEADOW_DAY)),
            ("woodland-night", lambda: world.meadow(world.MEADOW_NIGHT, night=True)),
            ("rain-nook", lambda: world.meadow(world.MEADOW_RAIN, rain=True)),
            ("care-clearing", lambda: world.meadow(world.MEADOW_CLEARING, seed=8, clearing=True)),
            ("display-room", world.display_room)]
    for stem, fn in home:
        A.append(Asset("%s.webp" % stem, "webp", 1536, 1024, _still(fn, 1536, 1024, webp=True),
                       "home", alpha=False))
    for stem, fn in home[:2]:
        A.append(Asset("%s-haze.webp" % stem, "webp", *HAZE_SIZE, _haze(fn), "home", alpha=False))
    # Drawn on the whole frame, kept as the box around the drawing (x, y, width, height
    # in the frame, a clear margin all round): a page decodes a small picture, not a
    # whole frame of clear pixels. The page places each box at the same spot of the frame.
    overlays = [("rest-nook", lambda: world.rest_nook(False), OVERLAY_BOXES["rest-nook"]),
                ("rest-nook-lit", lambda: world.rest_nook(True), OVERLAY_BOXES["rest-nook-lit"]),
                ("notebook", world.notebook, OVERLAY_BOXES["notebook"]),
                ("water-cup", world.water_cup, OVERLAY_BOXES["water-cup"])]
    for stem, fn, box in overlays:
        A.append(Asset("%s.webp" % stem, "webp", box[2], box[3],
                       _still(fn, 1536, 1024, webp=True, lossless=True, crop=box), "home-overlay",
                       alpha=True, lossless=True, box=list(box)))
    for scene in REST_SCENES:
        A.append(Asset("scene-%s.webp" % scene, "webp", 1536, 1024,
                       _still(lambda s=scene: scenes.painting(s, None), 1536, 1024, webp=True),
                       "rest", alpha=False, seat=list(world.SEATS[scene])))
        A.append(Asset("thumb-%s.webp" % scene, "webp", 480, 320, _thumb(scene), "rest",
                       alpha=False))
        A.append(Asset("rest-%s-loop.mp4" % scene, "mp4", *VIDEO_SIZE, _video(scene), "rest",
                       codec="h264", seconds=VIDEO_SECONDS, fps=VIDEO_FPS,
                       motion=list(scenes.MOTION[scene])))
    for stem, (secs, kbps) in sound.SOUNDS.items():
        A.append(Asset("%s.mp3" % stem, "mp3", 0, 0, _sound(stem), "sound", seconds=secs,
                       kbps=kbps, sampleRate=sound.RATE, channels=2))
    for i in range(5):
        A.append(Asset("stage_%d.webp" % i, "webp", 1536, 1024,
                       _still(lambda i=i: keepsakes.stage(i), 1536, 1024, webp=True), "stage",
                       alpha=False, role="illustration"))
        A.append(Asset("stage_%d.png" % i, "png", 192, 192,
                       _still(lambda i=i: things.souvenir("stage_%d" % i), 192, 192), "stage",
                       alpha=True, role="souvenir"))
    for j in JOURNEYS:
        A.append(Asset("%s.webp" % j, "webp", 900, 600,
                       _still(lambda j=j: keepsakes.journey(j, False), 900, 600, webp=True), "journey",
                       alpha=False, role="map"))
        A.append(Asset("postcard/%s.webp" % j, "webp", 900, 600,
                       _still(lambda j=j: keepsakes.journey(j, True), 900, 600, webp=True), "journey",
                       alpha=False, role="postcard"))
        A.append(Asset("%s.png" % j, "png", 192, 192, _still(lambda j=j: things.souvenir(j), 192, 192),
                       "journey", alpha=True, role="souvenir"))
    props = [("prop-book", 520, 380, things.prop_book), ("prop-path-note", 192, 192, things.prop_path_note),
             ("prop-pinecone", 220, 300, things.prop_pinecone), ("prop-stone", 280, 200, things.prop_stone),
             ("prop-postcard", 320, 220, things.prop_postcard), ("travel", 192, 192, things.prop_travel),
             ("butterfly", 192, 192, things.butterfly)]
    for stem, w, h, fn in props:
        A.append(Asset("%s.png" % stem, "png", w, h, _still(fn, w, h), "prop", alpha=True))
    return A


def build_one(asset, out_dir):
    out = os.path.join(out_dir, asset.name)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    work = tempfile.mkdtemp(prefix="tideart-")
    try:
        asset.build(work, out + ".part")
        os.replace(out + ".part", out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return asset.name


def write_manifest(assets, path_):
    data = {"baseline": otter.BASELINE, "frame": 1024, "assets": [a.manifest() for a in assets]}
    with open(path_, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=2)
        f.write("\n")


def build_favicon(out):
    """The page's window icon: the otter's face, 64 x 64."""
    render_png(svg_doc(64, 64, things.favicon(), view=(316, 296, 392, 392)), out, 64, 64)
