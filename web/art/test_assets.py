#!/usr/bin/env python3
"""Checks the generated art set in web/src/assets: names, formats, sizes,
frame counts, durations, alpha, the otter figures' boxes and baseline, and
that the generator still makes the same bytes."""
import filecmp
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.normpath(os.path.join(HERE, "..", "src", "assets"))
sys.path.insert(0, HERE)

TOL = 4          # px of slack around a pose's box
BASELINE = 912

BOUNDS = {
    "idle": (296, 177, 728, 912), "read": (292, 213, 733, 912), "nap": (196, 533, 827, 912),
    "gaze": (298, 177, 725, 912), "drink": (317, 177, 708, 912), "stretch": (203, 177, 820, 912),
    "pack": (236, 212, 788, 912), "travel": (233, 177, 791, 912),
    "travel-away": (298, 177, 726, 912), "travel-home": (282, 177, 741, 912),
    "return": (220, 178, 804, 912), "welcome": (294, 177, 730, 912),
    "evening": (304, 177, 721, 912),
}
LOOP_SIZE = 512  # the loops' frame; boxes and the baseline are read in the stills' 1024 units
STILL_SIZE = {"welcome": LOOP_SIZE}  # stills drawn at the loops' size, in the same frame
LOOPS = ["idle", "read", "nap", "gaze", "drink", "stretch", "pack", "travel", "travel-away",
         "travel-home", "return"]
SCENES = ["rain", "forest", "sea", "fire", "cafe", "snow"]
# The home overlays: each the box around its drawing in the 1536 x 1024 frame.
OVERLAY_BOXES = {"rest-nook": (32, 438, 446, 334), "rest-nook-lit": (12, 402, 546, 476),
                 "notebook": (416, 708, 196, 128), "water-cup": (1098, 546, 108, 122)}
SOUNDS = {"rain": (96, 89), "forest": (128, 68), "sea": (96, 90), "fire": (96, 58),
          "cafe": (128, 28), "room": (96, 42), "snow": (96, 117)}


def expected_files():
    """name -> (format, width, height, alpha)"""
    e = {}
    for p in BOUNDS:
        size = STILL_SIZE.get(p, 1024)
        e["otter-%s.png" % p] = ("png", size, size, True)
    for p in LOOPS:
        # the same square frame as the stills, at half the pixels
        e["otter-%s-loop.webp" % p] = ("webp-anim", LOOP_SIZE, LOOP_SIZE, True)
        # the same frames side by side, for the home scene to step through
        e["otter-%s-strip.webp" % p] = ("webp", LOOP_SIZE * 8, LOOP_SIZE, True)
    e["otter-peek.png"] = ("png", 1024, 1024, True)
    for p in ["idle", "read", "gaze", "nap", "drink", "stretch", "pack", "return", "peek",
              "think", "welcome", "evening"]:
        e["portrait-%s.png" % p] = ("png", 320, 320, True)
    for s in ["water", "gaze", "movement", "rest"]:
        e["%s.png" % s] = ("png", 192, 192, True)
    for s in ["icon-eyes", "icon-walk", "icon-leaf"]:
        e["%s.png" % s] = ("png", 128, 128, True)
    e["glass.png"] = ("png", 475, 724, True)
    for k in ["water", "eyes", "movement"]:
        e["benefit-%s.webp" % k] = ("webp-anim", 260, 260, True)
        e["benefit-%s-poster.webp" % k] = ("webp", 260, 260, True)
    for s in ["woodland", "woodland-night", "rain-nook", "care-clearing", "display-room"]:
        e["%s.webp" % s] = ("webp", 1536, 1024, False)
    for s in ["woodland", "woodland-night"]:
        e["%s-haze.webp" % s] = ("webp", 192, 128, False)
    for s, (_, _, w, h) in OVERLAY_BOXES.items():
        e["%s.webp" % s] = ("webp-lossless", w, h, True)
    for s in SCENES:
        e["scene-%s.webp" % s] = ("webp", 1536, 1024, False)
        e["thumb-%s.webp" % s] = ("webp", 480, 320, False)
        e["rest-%s-loop.mp4" % s] = ("mp4", 1152, 768, False)
    for s in SOUNDS:
        e["%s.mp3" % s] = ("mp3", 0, 0, False)
    for i in range(5):
        e["stage_%d.webp" % i] = ("webp", 1536, 1024, False)
        e["stage_%d.png" % i] = ("png", 192, 192, True)
    for j in ["trip_river", "home_window", "special_forest"]:
        e["%s.webp" % j] = ("webp", 900, 600, False)
        e["postcard/%s.webp" % j] = ("webp", 900, 600, False)
        e["%s.png" % j] = ("png", 192, 192, True)
    for s, w, h in [("prop-book", 520, 380), ("prop-path-note", 192, 192),
                    ("prop-pinecone", 220, 300), ("prop-stone", 280, 200),
                    ("prop-postcard", 320, 220), ("travel", 192, 192), ("butterfly", 192, 192)]:
        e["%s.png" % s] = ("png", w, h, True)
    return e


def run(args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


# --- readers -----------------------------------------------------------------------

def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    w, h, depth, ctype = struct.unpack(">IIBB", head[16:26])
    return w, h, depth, ctype


def webp_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP", "not a WebP"
    assert struct.unpack("<I", data[4:8])[0] + 8 == len(data), "RIFF size mismatch"
    pos, out = 12, []
    while pos + 8 <= len(data):
        tag = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        out.append((tag, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return out


def u24(b):
    return b[0] | b[1] << 8 | b[2] << 16


def webp_info(path):
    """{width, height, alpha, animated, lossless, frames: [(x, y, w, h, ms)], loop}"""
    chunks = webp_chunks(path)
    info = {"frames": [], "alpha": False, "animated": False, "lossless": False, "loop": None}
    tag, body = chunks[0]
    if tag == b"VP8X":
        flags = body[0]
        info["alpha"] = bool(flags & 0x10)
        info["animated"] = bool(flags & 0x02)
        info["width"] = u24(body[4:7]) + 1
        info["height"] = u24(body[7:10]) + 1
    elif tag == b"VP8L":
        bits = struct.unpack("<I", body[1:5])[0]
        info["width"] = (bits & 0x3FFF) + 1
        info["height"] = ((bits >> 14) & 0x3FFF) + 1
        info["alpha"] = bool((bits >> 28) & 1)
    elif tag == b"VP8 ":
        info["width"] = struct.unpack("<H", body[6:8])[0] & 0x3FFF
        info["height"] = struct.unpack("<H", body[8:10])[0] & 0x3FFF
    for tag, body in chunks:
        if tag == b"VP8L":
            info["lossless"] = True
        if tag == b"ANIM":
            info["loop"] = struct.unpack("<H", body[4:6])[0]
        if tag == b"ANMF":
            x, y = u24(body[0:3]) * 2, u24(body[3:6]) * 2
            w, h = u24(body[6:9]) + 1, u24(body[9:12]) + 1
            info["frames"].append((x, y, w, h, u24(body[12:15])))
            if b"VP8L" in body[16:24]:
                info["lossless"] = True
    return info


def probe(path):
    out = run(["ffprobe", "-v", "error", "-show_entries",
               "stream=codec_name,width,height,pix_fmt,nb_frames,r_frame_rate,sample_rate,channels,bit_rate"
               ":format=duration,bit_rate", "-of", "json", path])
    return json.loads(out)


def alpha_of_png(path):
    w, h = png_header(path)[:2]
    data = run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-vf",
                "format=rgba,alphaextract", "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"])
    return w, h, data


def alpha_of_webp_frame(path, n, work):
    """The alpha plane of frame n (1-based) of an animated WebP, as stored."""
    one = os.path.join(work, "frame.webp")
    pam = os.path.join(work, "frame.pam")
    run(["webpmux", "-get", "frame", str(n), path, "-o", one])
    run(["dwebp", "-quiet", "-pam", one, "-o", pam])
    with open(pam, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    head = data[:end].decode().split()
    w, h = int(head[head.index("WIDTH") + 1]), int(head[head.index("HEIGHT") + 1])
    return w, h, data[end:][3::4]


def union(boxes):
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
            max(b[3] for b in boxes))


def bbox(w, h, alpha, threshold=16):
    table = bytes(0 if i < threshold else 255 for i in range(256))
    mask = alpha.translate(table)
    x0, y0, x1, y1 = w, None, -1, None
    for y in range(h):
        row = mask[y * w:(y + 1) * w]
        stripped = row.lstrip(b"\0")
        if not stripped:
            continue
        x0 = min(x0, w - len(stripped))
        x1 = max(x1, len(row.rstrip(b"\0")) - 1)
        y0 = y if y0 is None else y0
        y1 = y
    return None if y0 is None else (x0, y0, x1, y1)


# --- tests -------------------------------------------------------------------------

class ArtSet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(HERE, "manifest.json"), encoding="utf-8") as f:
            cls.manifest = json.load(f)
        cls.entries = {a["file"]: a for a in cls.manifest["assets"]}

    def test_manifest_lists_exactly_the_expected_files(self):
        self.assertEqual(sorted(self.entries), sorted(expected_files()))
        for name, a in self.entries.items():
            self.assertEqual(a["stem"], os.path.basename(name).split(".")[0])
            self.assertTrue(os.path.isfile(os.path.join(ASSETS, name)), name)

    def test_each_file_has_its_format_size_and_alpha(self):
        for name, (fmt, w, h, alpha) in sorted(expected_files().items()):
            path = os.path.join(ASSETS, name)
            with self.subTest(name=name):
                if fmt == "png":
                    pw, ph, depth, ctype = png_header(path)
                    self.assertEqual((pw, ph), (w, h))
                    self.assertEqual(depth, 8)
                    self.assertEqual(ctype, 6 if alpha else 2)
                elif fmt.startswith("webp"):
                    info = webp_info(path)
                    self.assertEqual((info["width"], info["height"]), (w, h))
                    self.assertEqual(info["alpha"], alpha)
                    self.assertEqual(info["animated"], fmt == "webp-anim")
                    if fmt == "webp-lossless":
                        self.assertTrue(info["lossless"])
                    if fmt == "webp-anim":
                        m = self.entries[name]
                        self.assertEqual(info["loop"], 0, "loops forever")
                        self.assertEqual(len(info["frames"]), m["frames"])
                        self.assertTrue(all(f[4] == m["frameMs"] for f in info["frames"]))
                        self.assertGreaterEqual(len(info["frames"]), 8)
                elif fmt == "mp4":
                    p = probe(path)
                    v = p["streams"][0]
                    self.assertEqual(len(p["streams"]), 1, "no sound track")
                    self.assertEqual((v["codec_name"], v["width"], v["height"], v["pix_fmt"]),
                                     ("h264", w, h, "yuv420p"))
                    self.assertAlmostEqual(float(p["format"]["duration"]), 8.0, delta=0.01)
                    m = self.entries[name]
                    self.assertEqual(int(v["nb_frames"]), m["fps"] * 8)
                    self.assertEqual(v["r_frame_rate"], "%d/1" % m["fps"])
                elif fmt == "mp3":
                    kbps, secs = SOUNDS[name[:-4]]
                    p = probe(path)
                    a = p["streams"][0]
                    self.assertEqual((a["codec_name"], a["sample_rate"], a["channels"]),
                                     ("mp3", "44100", 2))
                    self.assertEqual(int(a["bit_rate"]), kbps * 1000)
                    self.assertAlmostEqual(float(p["format"]["duration"]), secs, delta=1.0)

    def test_otter_stills_sit_in_their_box_on_the_baseline(self):
        for pose, box in sorted(BOUNDS.items()):
            with self.subTest(pose=pose):
                w, h, alpha = alpha_of_png(os.path.join(ASSETS, "otter-%s.png" % pose))
                k = 1024 // w
                got = tuple(v * k for v in bbox(w, h, alpha))
                self.assert_inside(got, box)
                if pose not in LOOPS:  # a still without loop fills its box
                    self.assert_fills(got, box)
                self.assertEqual(got[3], BASELINE)
                self.assertEqual(bbox(w, h, alpha, threshold=128)[3] * k, BASELINE,
                                 "row 912 is solid")
                self.assertEqual(self.entries["otter-%s.png" % pose]["bounds"], list(box))

    def test_otter_loops_fill_their_box_and_start_on_the_still(self):
        work = tempfile.mkdtemp()
        try:
            for pose in LOOPS:
                with self.subTest(pose=pose):
                    path = os.path.join(ASSETS, "otter-%s-loop.webp" % pose)
                    info = webp_info(path)
                    k = 1024 // info["width"]
                    boxes = []
                    for n, (fx, fy, fw, fh, _ms) in enumerate(info["frames"], start=1):
                        w, h, alpha = alpha_of_webp_frame(path, n, work)
                        self.assertEqual((w, h), (fw, fh))
                        b = bbox(w, h, alpha)
                        if b:
                            boxes.append(((b[0] + fx) * k, (b[1] + fy) * k, (b[2] + fx) * k,
                                          (b[3] + fy) * k))
                        if n == 1:
                            first = boxes[0]
                    union = (min(b[0] for b in boxes), min(b[1] for b in boxes),
                             max(b[2] for b in boxes), max(b[3] for b in boxes))
                    self.assert_inside(union, BOUNDS[pose])
                    self.assert_fills(union, BOUNDS[pose])
                    self.assertEqual(union[3], BASELINE)
                    sw, sh, salpha = alpha_of_png(os.path.join(ASSETS, "otter-%s.png" % pose))
                    still = bbox(sw, sh, salpha)
                    for a, b in zip(first, still):
                        self.assertLessEqual(abs(a - b), 2, (first, still))
        finally:
            shutil.rmtree(work)

    def test_otter_strips_hold_their_loops_frames(self):
        # A loop stores later frames as changed parts only, so the strip's frames are
        # compared through the figure's extent: the first is the still, all together cover
        # what the loop's frames cover.
        work = tempfile.mkdtemp()
        try:
            for pose in LOOPS:
                with self.subTest(pose=pose):
                    loop = os.path.join(ASSETS, "otter-%s-loop.webp" % pose)
                    frames = webp_info(loop)["frames"]
                    loop_boxes = []
                    for n, (fx, fy, fw, fh, _ms) in enumerate(frames, start=1):
                        w, h, a = alpha_of_webp_frame(loop, n, work)
                        b = bbox(w, h, a)
                        if b:
                            loop_boxes.append((b[0] + fx, b[1] + fy, b[2] + fx, b[3] + fy))
                    pam = os.path.join(work, "strip.pam")
                    run(["dwebp", "-quiet", "-pam", os.path.join(ASSETS, "otter-%s-strip.webp" % pose),
                         "-o", pam])
                    with open(pam, "rb") as f:
                        data = f.read()
                    alpha = data[data.index(b"ENDHDR\n") + len(b"ENDHDR\n"):][3::4]
                    row = LOOP_SIZE * len(frames)
                    self.assertEqual(len(alpha), row * LOOP_SIZE)
                    boxes = []
                    for n in range(len(frames)):
                        cut = b"".join(alpha[y * row + n * LOOP_SIZE:y * row + (n + 1) * LOOP_SIZE]
                                       for y in range(LOOP_SIZE))
                        boxes.append(bbox(LOOP_SIZE, LOOP_SIZE, cut))
                    for got, want in [(boxes[0], loop_boxes[0]), (union(boxes), union(loop_boxes))]:
                        for g, e in zip(got, want):
                            self.assertLessEqual(abs(g - e), 2, (got, want))
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_backdrops_are_opaque_and_overlays_keep_a_clear_margin(self):
        work = tempfile.mkdtemp()
        try:
            names = [("woodland.webp", False), ("woodland-haze.webp", False), ("scene-fire.webp", False)]
            names += [("%s.webp" % s, True) for s in OVERLAY_BOXES]
            for name, overlay in names:
                with self.subTest(name=name):
                    pam = os.path.join(work, "x.pam")
                    run(["dwebp", "-quiet", "-pam", os.path.join(ASSETS, name), "-o", pam])
                    with open(pam, "rb") as f:
                        data = f.read()
                    head = data[:data.index(b"ENDHDR\n")].decode().split("\n")
                    w = int(next(l for l in head if l.startswith("WIDTH")).split()[1])
                    alpha = data[data.index(b"ENDHDR\n") + 7:][3::4]
                    if overlay:
                        # The drawing is inside the box: nothing of it was cut off.
                        h = len(alpha) // w
                        edge = alpha[:w] + alpha[-w:] + alpha[::w] + alpha[w - 1::w]
                        self.assertEqual(edge.count(0), 2 * w + 2 * h)
                        self.assertGreater(len(alpha) - alpha.count(0), len(alpha) // 10)
                        self.assertEqual(self.entries[name]["box"], list(OVERLAY_BOXES[name[:-5]]))
                    else:
                        self.assertEqual(alpha.count(255), len(alpha))
        finally:
            shutil.rmtree(work)

    def test_total_size_stays_within_40_mb(self):
        total = sum(os.path.getsize(os.path.join(ASSETS, n)) for n in self.entries)
        self.assertLess(total, 40 * 1024 * 1024)

    def test_generator_remakes_the_same_bytes(self):
        sample = ["icon-leaf.png", "water.png", "portrait-think.png", "benefit-eyes-poster.webp",
                  "stage_2.png", "prop-postcard.png"]
        out = tempfile.mkdtemp()
        try:
            args = [sys.executable, os.path.join(HERE, "generate"), "--out", out, "--jobs", "3"]
            for n in sample:
                args += ["--only", n]
            run(args)
            for n in sample:
                with self.subTest(name=n):
                    self.assertTrue(filecmp.cmp(os.path.join(out, n), os.path.join(ASSETS, n),
                                                shallow=False))
            from tideart import catalog
            catalog.write_manifest(catalog.all_assets(), os.path.join(out, "manifest.json"))
            self.assertTrue(filecmp.cmp(os.path.join(out, "manifest.json"),
                                        os.path.join(HERE, "manifest.json"), shallow=False),
                            "manifest.json is up to date")
        finally:
            shutil.rmtree(out)

    def test_every_loop_ends_where_it_starts(self):
        from tideart import otter, scenes, things, tools
        cases = [("scene-" + n, 1536, 1024, lambda t, n=n: scenes.painting(n, t)) for n in SCENES]
        cases += [("otter-" + p, 1024, 1024, lambda t, p=p: otter.drawing(p, t)) for p in LOOPS]
        cases += [("benefit-" + k, 260, 260, lambda t, k=k: things.benefit(k, t))
                  for k in ("water", "eyes", "movement")]
        work = tempfile.mkdtemp()
        try:
            for name, w, h, draw in cases:
                with self.subTest(loop=name):
                    planes = []
                    for t in (0.0, 1.0):
                        png = os.path.join(work, "%s-%d.png" % (name, t))
                        tools.render_png(tools.svg_doc(w, h, draw(t)), png, w // 4, h // 4)
                        planes.append(run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", png,
                                           "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"]))
                    a, b = planes
                    self.assertEqual(len(a), len(b))
                    worst = max(abs(x - y) for x, y in zip(a, b))
                    self.assertLessEqual(worst, 8, "the last frame runs into the first")
        finally:
            shutil.rmtree(work)

    def test_each_scene_moves_only_inside_its_motion_box(self):
        # The page shows a still of the video outside the box: a moving thing drawn outside
        # it would stand still there.
        from tideart import scenes, tools
        q = 4  # drawn at a quarter of the painting's size
        w, h = 1536 // q, 1024 // q
        work = tempfile.mkdtemp()
        try:
            for name in SCENES:
                with self.subTest(scene=name):
                    x, y, bw, bh = self.entries["rest-%s-loop.mp4" % name]["motion"]
                    self.assertEqual((x, y, bw, bh), scenes.MOTION[name])
                    inside = (x // q, y // q, (x + bw) // q, (y + bh) // q)
                    frames = []
                    for k in range(6):
                        png = os.path.join(work, "%s-%d.png" % (name, k))
                        tools.render_png(tools.svg_doc(1536, 1024, scenes.painting(name, k / 6.0)), png, w, h)
                        frames.append(run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", png,
                                           "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"]))
                    # Row by row: the first and the last pixel that differ from the first frame.
                    outside = []
                    for other in frames[1:]:
                        for py in range(h):
                            a, b = frames[0][py * w * 3:(py + 1) * w * 3], other[py * w * 3:(py + 1) * w * 3]
                            if a == b:
                                continue
                            x0 = len(os.path.commonprefix([a, b])) // 3
                            x1 = w - len(os.path.commonprefix([a[::-1], b[::-1]])) // 3
                            if not (inside[1] <= py < inside[3] and inside[0] <= x0 and x1 <= inside[2]):
                                outside.append((x0 * q, x1 * q, py * q))
                    self.assertEqual(outside[:5], [], "moves outside its box (x from, x to, y)")
        finally:
            shutil.rmtree(work)

    def test_sounds_loop_without_a_gap_or_a_jump_in_level(self):
        import array
        import math

        def rms_db(samples):
            return 10 * math.log10(sum(v * v for v in samples) / len(samples) / 32768.0 ** 2 + 1e-12)

        levels = {}
        for stem in sorted(SOUNDS):
            with self.subTest(sound=stem):
                pcm = array.array("h", run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                                            os.path.join(ASSETS, stem + ".mp3"), "-ac", "1",
                                            "-f", "s16le", "pipe:1"]))
                rate, edge, span = 44100, int(44100 * 0.03), int(44100 * 0.25)
                head = rms_db(pcm[edge:edge + span])
                tail = rms_db(pcm[len(pcm) - edge - span:len(pcm) - edge])
                levels[stem] = rms_db(pcm[::7])
                self.assertGreater(head, -40, "no silence at the start")
                self.assertGreater(tail, -40, "no silence at the end")
                self.assertLess(abs(head - tail), 6, (head, tail))
                self.assertLess(max(abs(v) for v in pcm[::3]), 32767, "no clipping")
        # switching between ambiences keeps one loudness
        self.assertLess(max(levels.values()) - min(levels.values()), 2.0, levels)

    # helpers
    def assert_inside(self, got, box):
        self.assertIsNotNone(got)
        self.assertGreaterEqual(got[0], box[0] - TOL, (got, box))
        self.assertGreaterEqual(got[1], box[1] - TOL, (got, box))
        self.assertLessEqual(got[2], box[2] + TOL, (got, box))
        self.assertLessEqual(got[3], box[3], (got, box))

    def assert_fills(self, got, box):
        for a, b in zip(got, box):
            self.assertLessEqual(abs(a - b), TOL, (got, box))


if __name__ == "__main__":
    unittest.main(verbosity=2)
