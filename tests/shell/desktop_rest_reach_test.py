#!/usr/bin/python3
"""The rest room's scene drawer within the mouse's reach in the real program, drawn as it
draws on a machine without a GPU (no compositing), where the page's own wheel handling
differs from a headless browser's. On the screen CTest gives it (1440 x 900: the main
window 1200 x 800; 1280 x 720: 1020 x 680) and at the text size the class names, the
drawer's button and every scene are clicked with the real pointer, each where it shows
or after turning the wheel over the room, with 回到小家 in sight; a click on the picture
still closes the drawer and brings the hidden panel back, and a touch on the otter still
turns it.

Run by CTest under xvfb-run and dbus-run-session (Text100 on 1440 x 900, Text150 on
1280 x 720); TIDE_WELL_BIN and TIDE_HARNESS name the built program and harness. Text200 is
the window's smallest size (960 x 640, on a 960 x 680 screen) with text at 200 %, where the
drawer's button lies below the card and is reached with the wheel each time: it takes
minutes (every notch repaints the whole room in software), so it runs by hand only."""

import json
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
REST_ITEM = "🛋️ 进暖屋歇 5 分钟"
BACK_HOME = "回到小家"
DOCK = "切换暖屋声景"
DRAWER = "换一处声景"
SCENES = ["雨天小屋", "海边放空", "森林漫步", "篝火夜晚", "午后咖啡", "雪天休息"]
OTTER = "轻轻摸摸"
WHEEL_NOTCHES = 12


def inside(box, frame):
    x, y, w, h = box
    fx, fy, fw, fh = frame
    return fx <= x and fy <= y and x + w <= fx + fw and y + h <= fy + fh


class Drawer:
    font_scale = 100
    window = (1200, 800)

    def open_room(self):
        tz = desk.daytime_zone()
        # Reduced motion: the picture stands still, so nothing moves under the pointer.
        data = desk.onboarded_folder(HARNESS, tz, True)
        self.addCleanup(shutil.rmtree, data, True)
        path = os.path.join(data, "tide-well.json")
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        doc["settings"]["access"]["fontScale"] = self.font_scale
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        app = desk.App(BIN, data=data, tz=tz, receipts_seen=True)
        self.addCleanup(app.stop)
        app.start(limit=120, login=True)
        app.tray_click(REST_ITEM)
        self.win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
        desk.wait_for(lambda: app.painted(self.win), 120, 0.2, "the page to paint")
        app.find(BACK_HOME, limit=60)
        self.assertEqual(self.frame(app)[2:], self.window)
        return app

    def frame(self, app):
        return app.geometry(self.win)

    def reach(self, app, name, what):
        """The control whose accessible name is `name` or starts with it, inside the window:
        as it shows, else after turning the wheel over the room's column, a notch at a time.
        回到小家 must be in sight with it."""
        fx, fy, fw, fh = frame = self.frame(app)
        for notch in range(WHEEL_NOTCHES + 1):
            controls = app.controls()
            got = next((c for c in controls if c[1].startswith(name)), None)
            if got and inside(got[2], frame):
                if notch:
                    print(f"{what}: reached after {notch} notches of the wheel", flush=True)
                home = [c for c in controls if c[1] == BACK_HOME]
                self.assertTrue(home and inside(home[0][2], frame), f"{BACK_HOME} out of sight with {what}: {home}")
                return got
            if notch < WHEEL_NOTCHES:
                app.point(fx + 40, fy + fh - 40)
                desk._xdotool("click", "5")
                time.sleep(0.3)  # the page scrolls on its next frame
        self.fail(f"{what} not within the {fw} x {fh} window after {WHEEL_NOTCHES} notches of the wheel: {got}")

    def click_at(self, app, box):
        x, y, w, h = box
        app.point(x + w // 2, y + h // 2)
        desk._xdotool("click", "1")

    def open_drawer(self, app):
        self.click_at(app, self.reach(app, DOCK, "the drawer's button")[2])
        desk.wait_for(lambda: app.controls(DRAWER), 30, 0.2, "the drawer")

    def close_drawer(self, app, what):
        desk.wait_for(lambda: not app.controls(DRAWER), 30, 0.2, f"the drawer closed {what}")

    def pressed(self, app, title):
        return "pressed" in app.states(self.reach(app, title, title)[1])

    def test_every_scene_and_the_picture_within_the_mouse(self):
        app = self.open_room()
        chosen = None
        for title in SCENES:
            self.open_drawer(app)
            # The scene chosen last shows pressed.
            if chosen:
                self.assertTrue(self.pressed(app, chosen), chosen)
            self.click_at(app, self.reach(app, title, f"the scene {title}")[2])
            self.close_drawer(app, f"after {title}")
            chosen = title

        fx, fy, fw, fh = self.frame(app)
        bare = (fx + fw - 30, fy + fh - 30, 1, 1)
        # A click on the picture closes the drawer.
        self.open_drawer(app)
        self.assertTrue(self.pressed(app, chosen), chosen)
        self.click_at(app, bare)
        self.close_drawer(app, "by the picture")
        # ... and brings the hidden panel back.
        app.click("收起面板", limit=30)
        app.find("唤出面板", limit=30)
        self.click_at(app, bare)
        app.find("收起面板", limit=30)
        # A touch on the otter turns it.
        otter = desk.wait_for(lambda: [c for c in app.controls() if c[1].startswith(OTTER)], 30, 0.2, "the otter")[0]
        self.click_at(app, otter[2])
        desk.wait_for(lambda: [c for c in app.controls() if c[1].startswith(OTTER) and c[1] != otter[1]], 30, 0.2,
                      "the otter turned")


class Text100(Drawer, unittest.TestCase):
    font_scale = 100
    window = (1200, 800)  # on a 1440 x 900 screen


class Text150(Drawer, unittest.TestCase):
    font_scale = 150
    window = (1020, 680)  # on a 1280 x 720 screen


class Text200(Drawer, unittest.TestCase):
    font_scale = 200
    window = (960, 640)  # the window's smallest size


if __name__ == "__main__":
    unittest.main(verbosity=2)
