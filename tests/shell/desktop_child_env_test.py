#!/usr/bin/python3
"""The settings the real program gives its page processes reach those processes only: the
web process runs with one allocator arena whose thresholds for handing freed memory back are
fixed (left to move, they rose after the first large picture decoded there was freed, and
every later one stayed resident) above the copy of a loop video's frame the engine makes at
every repaint (below it, each copy faulted in fresh pages), and a user's own rasteriser
setting stays with it; the folder opener the receipt's "在文件管理器中显示" starts (xdg-open, here a stand-in
of the test's) gets the user's environment as it was.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness."""

import json
import os
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
OFFWORK_ITEM = "🧾 打印今日收工小票"


def largest_video_frame():
    """The bytes of the largest loop video's frame at four bytes a pixel, from the art's list."""
    with open(os.path.join(ROOT, "web", "art", "manifest.json")) as f:
        videos = [a for a in json.load(f)["assets"] if a.get("format") == "mp4"]
    assert videos, "no loop videos in the art's list"
    return max(a["width"] * a["height"] * 4 for a in videos)


def environment_in(path):
    """An environment written as /proc/<pid>/environ holds it, or None while there is none."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError:
        return None
    return dict(e.decode(errors="replace").partition("=")[::2] for e in raw.split(b"\0") if e)


class PageProcessSettings(unittest.TestCase):
    def test_the_web_process_gets_them_and_the_folder_opener_the_users_environment(self):
        tz = desk.daytime_zone(19)
        data = desk.onboarded_folder(HARNESS, tz)
        bin_dir = tempfile.mkdtemp(prefix="tide-desk-bin-")
        dump = os.path.join(bin_dir, "xdg-open.env")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nenv -0 > '{dump}.part' && mv '{dump}.part' '{dump}'\n")
        os.chmod(opener, 0o755)
        # The user has a rasteriser setting of their own and no allocator setting.
        env = {"PATH": bin_dir + ":" + os.environ["PATH"], "LP_NUM_THREADS": "3", "MALLOC_ARENA_MAX": None,
               "MALLOC_MMAP_THRESHOLD_": None, "MALLOC_TRIM_THRESHOLD_": None, "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR": None}
        with desk.App(BIN, data=data, tz=tz, receipts_seen=True, env=env) as app:
            # Started at login: the tray only, so the receipt is the first window made.
            app.start(limit=120, login=True)
            app.tray_click(OFFWORK_ITEM)
            app.find("撕下，今日收工", limit=120)

            web = [p for p in desk.process_tree(app.proc.pid) if desk.comm(p).startswith("WebKitWebProc")]
            self.assertTrue(web)
            # The frame's copy and the allocator's own few bytes on it, a page's worth.
            frame = largest_video_frame() + 4096
            for pid in web:
                seen = environment_in(f"/proc/{pid}/environ")
                self.assertEqual(seen.get("MALLOC_ARENA_MAX"), "1", pid)
                mmap, trim = seen.get("MALLOC_MMAP_THRESHOLD_"), seen.get("MALLOC_TRIM_THRESHOLD_")
                self.assertEqual(mmap, trim, pid)
                self.assertGreater(int(mmap or 0), frame, pid)
                self.assertEqual(seen.get("LP_NUM_THREADS"), "3", pid)

            app.click("保存小票图片", limit=60)
            app.click("在文件管理器中显示", limit=120)
            seen = desk.wait_for(lambda: environment_in(dump), 60, 0.2, "the folder opener's environment")
            self.assertNotIn("MALLOC_ARENA_MAX", seen)
            self.assertNotIn("MALLOC_MMAP_THRESHOLD_", seen)
            self.assertNotIn("MALLOC_TRIM_THRESHOLD_", seen)
            self.assertNotIn("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", seen)
            self.assertNotIn("TIDE_WELL_USER_VALUES", seen)
            self.assertEqual(seen.get("LP_NUM_THREADS"), "3")
            self.assertEqual(seen.get("HOME"), app.home)


if __name__ == "__main__":
    unittest.main(verbosity=2)
