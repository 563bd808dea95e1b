#!/usr/bin/python3
"""The real program on the virtual display: a page process that stops answering (stopped
with SIGSTOP) or ends (killed) after the main window painted is noticed, ended, and the
pages of the windows it served loaded again, said once in the log. A gaze guide started
from the tray meanwhile still shows its end in the cloud, the main window answers clicks
again, and the stopped process does not outlive its end, nor the program when the user
quits before the program noticed. Killed while the main window showed the rest room, the
page comes back on the home and the cloud shows again.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness."""

import os
import shutil
import signal
import sys
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
GAZE_ITEM = "👀 开始远眺 20 秒"
REST_ITEM = "🛋️ 进暖屋歇 5 分钟"
GUIDE_END = "记下这次远眺"
RELOAD_LINE = "pages loaded again"


def web_processes(app):
    return [p for p in desk.process_tree(app.proc.pid) if desk.comm(p).startswith("WebKitWebProc")]


def signal_pages(test, app, sig):
    """Sends `sig` to the program's page processes; whatever is left of them goes with the test."""
    pids = web_processes(app)
    test.assertTrue(pids, "no page process")

    def kill_left():
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    test.addCleanup(kill_left)
    for pid in pids:
        os.kill(pid, sig)
    return pids


def alive(pid):
    """Running or stopped; not gone and not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class PageProcessRecovery(unittest.TestCase):
    def start(self, rest_room=False):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz)
        self.addCleanup(shutil.rmtree, data, True)
        app = desk.App(BIN, data=data, tz=tz, receipts_seen=True)
        self.enterContext(app)
        if rest_room:
            app.start(limit=120, login=True)
            app.tray_click(REST_ITEM)
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            app.find("回到小家", limit=60)
        else:
            app.start(limit=120)
            win = app.show_main(limit=120)
        desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
        # The main window's page has started: it answers over AT-SPI.
        app.find("喝杯水" if not rest_room else "回到小家", limit=60)
        return app

    def guide_ends_in_the_cloud(self, app):
        started = time.monotonic()
        app.tray_click(GAZE_ITEM)
        # Twenty seconds of guide, the recovery (about ten) and the pages' start.
        app.find(GUIDE_END, limit=60)
        return time.monotonic() - started

    def main_window_answers(self, app):
        before = len((app.document() or {}).get("events", []))
        app.click_until("喝杯水", lambda: app.controls("咕咚，我喝了"), 30, "the water card")
        app.click_until("咕咚，我喝了", lambda: len((app.document() or {}).get("events", [])) > before, 30,
                        "the cup saved")

    def reload_lines(self, app):
        return [l for l in app.log().splitlines() if l.startswith("[tide] ") and RELOAD_LINE in l]

    def test_a_stopped_page_process_is_ended_and_its_pages_come_back(self):
        app = self.start()
        stopped = signal_pages(self, app, signal.SIGSTOP)
        self.guide_ends_in_the_cloud(app)
        self.main_window_answers(app)
        lines = self.reload_lines(app)
        self.assertEqual(len(lines), 1, app.log()[-3000:])
        self.assertIn("stopped answering", lines[0])
        # Ended, not left stopped beside the program (nor after it).
        desk.wait_for(lambda: not any(alive(p) for p in stopped), 10, 0.2, "the stopped process to end")

    def test_a_page_process_stopped_just_before_the_quit_ends_with_the_program(self):
        app = self.start()
        stopped = signal_pages(self, app, signal.SIGSTOP)
        # Quit at once, before the program has noticed by itself.
        app.tray_click("退出")
        app.proc.wait(timeout=30)
        desk.wait_for(lambda: not any(alive(p) for p in stopped), 5, 0.2, "the stopped process to end")

    def test_a_killed_page_process_in_the_rest_room_comes_back_on_the_home(self):
        app = self.start(rest_room=True)
        signal_pages(self, app, signal.SIGKILL)
        # The main window shows the home again, and the rest room it showed is over: the
        # cloud shows the guide (it stays away while the user rests).
        app.find("喝杯水", limit=30)
        self.guide_ends_in_the_cloud(app)
        self.main_window_answers(app)
        lines = self.reload_lines(app)
        self.assertEqual(len(lines), 1, app.log()[-3000:])
        self.assertIn("ended unexpectedly", lines[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
