#!/usr/bin/python3
"""The real program on the virtual display: the rest room opened from the tray's rest item
shows its painting moving by the scene's loop video (played by the desktop's media engine
from the page's own file), and standing still with the reduced-motion setting on. With
WebKit's DMA-BUF renderer on (as users run it), the program decodes the video itself and
draws it under the transparent page, and stops it when the room is left.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
REST_ITEM = "🛋️ 进暖屋歇 5 分钟"
BACK_HOME = "回到小家"
# The streaming thread of the program's own video pipeline (named by its demuxer).
VIDEO_THREAD = "loop-demux:sink"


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
