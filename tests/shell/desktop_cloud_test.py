#!/usr/bin/python3
"""The real program on the virtual display, clicked like a user: eyes guides started from the
tray and answered in the cloud, one after another, leave no image-decoder thread behind in
the cloud's web process, and the fifth draws its text at no size the first four did not: the
engine keeps the glyphs of every size it has drawn, so a motion that scaled text smoothly
left new sizes in that process with every answer.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness, TIDE_TEST_FONT_SIZES_LIB the stand-in that records the font sizes."""

import os
import shutil
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
FONT_SIZES_LIB = os.environ.get("TIDE_TEST_FONT_SIZES_LIB", "")


class CloudOnTheDesktop(unittest.TestCase):
    def test_answers_in_the_cloud_leave_no_decoder_thread_and_no_font_size_behind(self):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz)
        self.addCleanup(shutil.rmtree, data, True)
        sizes_log = os.path.join(data, "font-sizes.log")
        env = {}
        if os.path.isfile(FONT_SIZES_LIB):
            env = {"LD_PRELOAD": FONT_SIZES_LIB, "TIDE_TEST_FONT_SIZES_LOG": sizes_log,
                   # The stand-in comes before the sanitizer's runtime in a sanitized build.
                   "ASAN_OPTIONS": f"{os.environ.get('ASAN_OPTIONS', '')}:verify_asan_link_order=0"}
        app = desk.App(BIN, data=data, tz=tz, receipts_seen=True, env=env)
        self.enterContext(app)
        # As the program starts at login: the tray alone.
        app.start(limit=120, login=True)

        def eyes_events():
            return sum(1 for e in (app.document() or {}).get("events", []) if "eyes" in e.get("types", []))

        def confirmation():
            # Its list of what the rest does for the body, named "身体正在：…".
            return [c for c in app.controls() if c[1].startswith("身体正在：")]

        def web_font_sizes():
            webs = {p for p in desk.process_tree(app.proc.pid) if desk.comm(p).startswith("WebKitWebProc")}
            try:
                with open(sizes_log, encoding="ascii") as f:
                    rows = [line.split() for line in f if line.strip()]
            except OSError:
                return set()
            return {(int(pid), w, h) for pid, w, h in rows if int(pid) in webs}

        def answer(n):
            item = next((t for _, t in app.tray_items() if t.startswith("👀 开始远眺")), None)
            self.assertIsNotNone(item, app.tray_items())
            app.tray_click(item)
            # The guide in the cloud, answered before its time is up; then its confirmation
            # plays and the cloud closes.
            app.click_until("我已经做了", lambda: eyes_events() >= n, 60, f"answer {n} saved")
            desk.wait_for(confirmation, 30, 0.2, f"answer {n}'s confirmation")
            desk.wait_for(lambda: not confirmation(), 60, 0.2, f"answer {n}'s cloud to close")

        answer(1)
        after_first = desk.image_decoders(app.proc.pid)
        for n in range(2, 5):
            answer(n)
        sizes = web_font_sizes()
        if env:
            self.assertTrue(sizes, "no font size recorded in the web processes")
        answer(5)
        self.assertEqual(eyes_events(), 5)
        self.assertLessEqual(desk.image_decoders(app.proc.pid), after_first)
        if env:
            # A motion's steps are drawn only where a frame falls: the first four answers
            # have shown them.
            self.assertEqual(sorted(web_font_sizes() - sizes), [], "font sizes first drawn in the fifth answer")


if __name__ == "__main__":
    unittest.main(verbosity=2)
