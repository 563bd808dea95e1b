#!/usr/bin/python3
"""The real program on the virtual display: the rest room opened from the tray's rest item
shows its painting moving by the scene's loop video (played by the desktop's media engine
from the page's own file), and standing still with the reduced-motion setting on; after
quick scene changes, each scene's video plays on past the end of its pass, though the
engine's end-of-pass notice is lost (as the engine now and then loses it). With
WebKit's DMA-BUF renderer on (as users run it), the program decodes the video itself and
draws it under the transparent page, and stops it when the room is left.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness."""

import os
import json
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
REST_ITEM = "🛋️ 进暖屋歇 5 分钟"
BACK_HOME = "回到小家"
# The streaming thread of the program's own video pipeline (named by its demuxer).
VIDEO_THREAD = "loop-demux:sink"
REST = "休息一会"
DOCK = "切换暖屋声景"
# The scenes by their titles in the room's drawer.
SCENES = {"rain": "雨天小屋", "sea": "海边放空", "forest": "森林漫步", "fire": "篝火夜晚", "cafe": "午后咖啡",
          "snow": "雪天休息"}
# Every loop video is one pass of 8 s.
PASS_S = 8.0


def loop_video_clock(app):
    """What the page's probe said last: {"scene", "time", "paused"} (time None without a video)."""
    lines = [l for l in app.log().splitlines() if "TIDE-LOOP-VIDEO " in l]
    return json.loads(lines[-1].split("TIDE-LOOP-VIDEO ", 1)[1]) if lines else None


def pick_scene(app, scene):
    """Chooses the scene in the room's drawer with the pointer."""
    title = SCENES[scene]

    def tile():
        found = [c for c in app.controls() if c[1].startswith(title + " ") and c[0] in ("toggle button", "push button")]
        return found[-1] if found else None

    if not tile():
        app.click_until(DOCK, tile, 60, f"{title} in the drawer")
    x, y, w, h = tile()[2]
    app.point(x + w // 2, y + h // 2)
    desk._xdotool("click", "1")


def thread_names(pid):
    names = []
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            continue
    return names


def changed_pixels(a, b, cover):
    """Pixels that differ between two captures (beyond a small fuzz), with the box `cover`
    (x, y, w, h in the captures) blacked out in both."""
    x, y, w, h = cover
    masked = []
    for path in (a, b):
        out = path + ".masked.png"
        subprocess.run(["convert", path, "-fill", "black", "-draw", f"rectangle {x},{y} {x + w},{y + h}", out],
                       check=True, capture_output=True)
        masked.append(out)
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "4%", *masked, "null:"], capture_output=True, text=True)
    return float(r.stderr.split()[0])


def otter_cover(app, win):
    """The box around the seated otter (it moves on its own, by its loop image) in window
    pixels, left out of the comparisons."""
    otter = desk.wait_for(
        lambda: [c for c in app.controls() if c[1].startswith("轻轻摸摸")], 30, 0.2, "the otter")[0][2]
    wx, wy, _, _ = app.geometry(win)
    ox, oy, ow, oh = otter
    return (ox - wx - ow, oy - wy - oh, 3 * ow, 3 * oh)


class RestRoomOnTheDesktop(unittest.TestCase):
    def test_the_program_draws_the_loop_video_under_the_page_and_stops_it_on_leaving(self):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz, False)
        self.addCleanup(shutil.rmtree, data, True)
        shots = tempfile.mkdtemp(prefix="tide-desk-shots-")
        self.addCleanup(shutil.rmtree, shots, True)
        with desk.App(BIN, data=data, tz=tz, receipts_seen=True,
                      env={"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}) as app:
            app.start(limit=120, login=True)
            app.tray_click(REST_ITEM)
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.find(BACK_HOME, limit=60)
            cover = otter_cover(app, win)
            desk._xdotool("mousemove", "--sync", "0", "0")
            pid = app.proc.pid
            desk.wait_for(lambda: VIDEO_THREAD in thread_names(pid), 60, 0.5, "the program's own video pipeline")

            # The painting is static: pictures that change show the program's frames
            # through the page.
            def moving():
                a, b = os.path.join(shots, "a.png"), os.path.join(shots, "b.png")
                app.capture(win, a)
                time.sleep(0.5)
                app.capture(win, b)
                return changed_pixels(a, b, cover)

            desk.wait_for(lambda: moving() > 500, 60, 0.5, "the picture to move")
            app.click(BACK_HOME, limit=30)
            desk.wait_for(lambda: VIDEO_THREAD not in thread_names(pid), 30, 0.2, "the video pipeline to end")
            self.assertIsNone(app.proc.poll())

    def test_without_the_media_plugins_the_painting_stays(self):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz, False)
        self.addCleanup(shutil.rmtree, data, True)
        work = tempfile.mkdtemp(prefix="tide-desk-noplugins-")
        self.addCleanup(shutil.rmtree, work, True)
        os.mkdir(os.path.join(work, "plugins"))
        env = {"WEBKIT_DISABLE_DMABUF_RENDERER": "0",
               "GST_PLUGIN_SYSTEM_PATH_1_0": os.path.join(work, "plugins"), "GST_PLUGIN_PATH_1_0": "",
               "GST_REGISTRY_1_0": os.path.join(work, "registry.bin")}
        with desk.App(BIN, data=data, tz=tz, receipts_seen=True, env=env) as app:
            app.start(limit=120, login=True)
            app.tray_click(REST_ITEM)
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.find(BACK_HOME, limit=60)
            desk.wait_for(lambda: "[tide] loop video not played" in app.log(), 60, 0.5, "the refusal")
            cover = otter_cover(app, win)
            desk._xdotool("mousemove", "--sync", "0", "0")

            # Once the room has come in, the picture rests: a video would keep it moving.
            def still():
                a, b = os.path.join(work, "a.png"), os.path.join(work, "b.png")
                app.capture(win, a)
                time.sleep(1)
                app.capture(win, b)
                return changed_pixels(a, b, cover) == 0

            desk.wait_for(still, 60, 0.5, "the painting to stand still")
            self.assertTrue(app.painted(win))

    def test_the_painting_moves_by_its_loop_video_unless_motion_is_reduced(self):
        tz = desk.daytime_zone()
        for reduced in (False, True):
            with self.subTest(reduced=reduced):
                data = desk.onboarded_folder(HARNESS, tz, reduced)
                self.addCleanup(shutil.rmtree, data, True)
                shots = tempfile.mkdtemp(prefix="tide-desk-shots-")
                self.addCleanup(shutil.rmtree, shots, True)
                with desk.App(BIN, data=data, tz=tz, receipts_seen=True) as app:
                    app.start(limit=120, login=True)
                    app.tray_click(REST_ITEM)
                    win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
                    desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
                    app.find(BACK_HOME, limit=60)
                    # The otter moves on its own (its loop image): its place is left out.
                    otter = desk.wait_for(
                        lambda: [c for c in app.controls() if c[1].startswith("轻轻摸摸")], 30, 0.2, "the otter")[0][2]
                    wx, wy, _, _ = app.geometry(win)
                    ox, oy, ow, oh = otter
                    cover = (ox - wx - ow, oy - wy - oh, 3 * ow, 3 * oh)
                    # The pointer rests outside the window, so no hover changes a picture.
                    desk._xdotool("mousemove", "--sync", "0", "0")

                    def moving():
                        a, b = os.path.join(shots, "a.png"), os.path.join(shots, "b.png")
                        app.capture(win, a)
                        time.sleep(0.5)
                        app.capture(win, b)
                        return changed_pixels(a, b, cover)

                    if reduced:
                        time.sleep(3)  # the time a video would need to start
                        self.assertEqual(moving(), 0)
                    else:
                        # The video starts once the page fetched it; the picture then changes
                        # between two captures half a second apart.
                        desk.wait_for(lambda: moving() > 500, 60, 0.5, "the picture to move")

    def test_every_scene_plays_on_past_its_end_after_quick_changes(self):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz, False)
        self.addCleanup(shutil.rmtree, data, True)
        env = {"TIDE_WELL_DEVTOOLS": "1", "TIDE_WELL_PAGE_SCRIPT": os.path.join(HERE, "loop_video_probe.js")}
        with desk.App(BIN, data=data, tz=tz, receipts_seen=True, env=env) as app:
            app.start(limit=120)
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.click_until(REST, lambda: app.controls(BACK_HOME), 120, "the rest room")
            order = list(SCENES)
            for i, scene in enumerate(order):
                # Two other scenes a moment each, then this one: videos let go while loading.
                for other in (order[(i + 2) % 6], order[(i + 4) % 6], scene):
                    pick_scene(app, other)
                    time.sleep(0.2)
                desk._xdotool("mousemove", "--sync", "0", "0")

                # The clock runs up to the end of the pass, then on from the top again.
                seen = {"end": False}

                def past_the_end():
                    got = loop_video_clock(app)
                    if not got or got["scene"] != scene or got["time"] is None:
                        return False
                    if got["time"] >= PASS_S - 1.5:
                        seen["end"] = True
                    return seen["end"] and 1.0 <= got["time"] < PASS_S - 2 and not got["paused"]

                try:
                    desk.wait_for(past_the_end, 60, 0.25, f"the {scene} video past the end of its pass")
                except desk.DeskError as e:
                    self.fail(f"{e}: the page says {loop_video_clock(app)}")
            self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
