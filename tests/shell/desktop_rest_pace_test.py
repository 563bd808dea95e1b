#!/usr/bin/python3
"""The rest room at a user's quickest pace, in the real program drawn as on a machine
without a GPU (the page plays the loop video itself): with the sound on, ten rounds of ten
scene changes (切换暖屋声景, then a scene, 0.15 s apart), then 50 visits (休息一会 /
回到小家, 0.5 s apart); the page answers after every round (and every tenth visit), and
the page processes hold no more file handles after the 40th visit than after the 10th.
On a stuck page, TIDE_TEST_SHOT names a capture to save and TIDE_TEST_GDB a file prefix
for gdb's backtraces of the page processes.

Run by CTest under xvfb-run and dbus-run-session on a screen tall enough for the whole
drawer; TIDE_WELL_BIN and TIDE_HARNESS name the built program and harness."""

import os
import shutil
import sys
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
REST = "休息一会"
BACK_HOME = "回到小家"
DOCK = "切换暖屋声景"
DRAWER = "换一处声景"
SOUND_ON = "声音开"
SCENES = ["雨天小屋", "海边放空", "森林漫步", "篝火夜晚", "午后咖啡", "雪天休息"]
# What a stopped page has: the accessibility tree's calls wait this long before they fail.
ANSWER_LIMIT = 60


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2


def web_processes(root):
    return [p for p in desk.process_tree(root) if desk.comm(p).startswith("WebKitWebProc")]


def open_files(pids):
    count = 0
    for p in pids:
        try:
            count += len(os.listdir(f"/proc/{p}/fd"))
        except OSError:
            pass
    return count


class RestRoomAtPace(unittest.TestCase):
    def setUp(self):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz, False)
        self.addCleanup(shutil.rmtree, data, True)
        self.app = app = desk.App(BIN, data=data, tz=tz, receipts_seen=True)
        self.addCleanup(app.stop)
        app.start(limit=120)
        self.win = win = app.show_main(limit=120)
        desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
        # Every scene of the drawer in sight without the wheel.
        desk._xdotool("windowmove", "--sync", win, "0", "0", check=False)
        desk._xdotool("windowsize", "--sync", win, "1200", "1140", check=False)
        # The home fits itself to the new size; its controls' places follow.
        time.sleep(2)

    def tap(self, point):
        self.app.point(*point)
        desk._xdotool("click", "1")

    def answers(self, what):
        """The page still answers: Esc (the drawer closed first, then the room left) brings
        the home back, and its 休息一会 the room again. A stopped page does neither, nor does
        its accessibility tree answer."""
        app = self.app
        try:
            until = time.monotonic() + ANSWER_LIMIT
            while not app.controls(REST):
                if time.monotonic() >= until:
                    raise desk.DeskError(f"no {REST} after Esc")
                app.key("Escape")
                time.sleep(2)
            app.click_until(REST, lambda: app.controls(DOCK), ANSWER_LIMIT, f"the room again {what}")
        except desk.DeskError as e:
            shot = os.environ.get("TIDE_TEST_SHOT")
            if shot:
                app.capture(self.win, shot)
            if os.environ.get("TIDE_TEST_GDB"):
                import subprocess
                for p in web_processes(app.proc.pid):
                    with open(f"{os.environ['TIDE_TEST_GDB']}.{p}", "w") as out:
                        subprocess.run(["gdb", "-p", str(p), "-batch", "-ex", "thread apply all bt 30"], stdout=out,
                                       stderr=subprocess.STDOUT, timeout=300)
            names = [c[1] for c in app.controls()][:40]
            self.fail(f"the page stopped answering {what}: {e}; it shows {names}")

    def places(self):
        """Where the dock's button and every scene of the open drawer lie."""
        app = self.app
        dock = centre(app.find(DOCK, limit=60)[2])
        app.click_until(DOCK, lambda: app.controls(DRAWER), 60, "the drawer to open")

        def tiles():
            got = {}
            for role, name, box in app.controls():
                for title in SCENES:
                    if role in ("push button", "toggle button") and name.startswith(title):
                        got[title] = centre(box)
            return got if len(got) == len(SCENES) else None

        scenes = desk.wait_for(tiles, 30, 0.25, "every scene in the drawer")
        app.click_until("收起声景抽屉", lambda: not app.controls(DRAWER), 60, "the drawer to close")
        return dock, [scenes[t] for t in SCENES]

    def test_quick_scene_changes_and_visits_leave_the_page_answering_and_nothing_kept(self):
        app = self.app
        app.click_until(REST, lambda: app.controls(BACK_HOME), 60, "the rest room")
        rest_home = centre(app.find(BACK_HOME, limit=60)[2])
        desk.wait_for(lambda: app.controls(SOUND_ON), 60, 0.25, "the sound on")
        dock, scenes = self.places()

        for r in range(1, 11):
            for i in range(10):
                self.tap(dock)
                time.sleep(0.15)
                self.tap(scenes[(r + i) % len(scenes)])
                time.sleep(0.15)
            self.answers(f"after round {r} of scene changes")
            print(f"round {r} of ten scene changes: the page answers", flush=True)

        # Visits: the home's 休息一会 and the room's 回到小家 lie where they were found.
        app.click_until(BACK_HOME, lambda: app.controls(REST), 60, "the home")
        home_rest = centre(app.find(REST, limit=60)[2])

        def visit():
            self.tap(home_rest)
            time.sleep(0.5)
            self.tap(rest_home)
            time.sleep(0.5)

        def back_home(n):
            app.click_until(BACK_HOME, lambda: app.controls(REST), ANSWER_LIMIT, f"the home after visit {n}")
            # What was let go is gone once the room's media have settled.
            time.sleep(5)
            return open_files(web_processes(app.proc.pid))

        files = {}
        for n in range(1, 51):
            visit()
            if n % 10 == 0:
                app.click_until(REST, lambda: app.controls(BACK_HOME), ANSWER_LIMIT, f"the room after visit {n}")
                files[n] = back_home(n)
                print(f"visit {n}: the page answers; its processes hold {files[n]} files", flush=True)

        # Whatever the engine holds per playing element (a session-bus connection each) is
        # let go with the visit, or used again: 30 visits keep nothing.
        self.assertLessEqual(files[40] - files[10], 4, files)
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
