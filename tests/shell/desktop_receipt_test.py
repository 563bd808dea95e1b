#!/usr/bin/python3
"""The real program on the virtual display, as a new user meets it: a first start shows
the onboarding in the main window; once it is done no receipt window stays on screen;
the tray's off-work item makes the receipt window print the day's paper, its save
button writes a PNG into ~/Pictures/TideMark and its copy button puts it on the
clipboard as image/png.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN names the built program.
With TIDE_DESKTOP_SHOTS set to a folder, the captures and the saved picture are kept there
(onboarding-first-start.png, receipt-offwork-print.png, receipt-offwork-saved.png)."""

import os
import shutil
import subprocess
import sys
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
SHOTS = os.environ.get("TIDE_DESKTOP_SHOTS")
OFFWORK_ITEM = "🧾 打印今日收工小票"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = b"IEND\xaeB`\x82"


def receipt_window(app):
    """The receipt window when it is mapped."""
    out = desk._xdotool("search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "^receipt$", check=False)
    return (out.split() or [None])[0]


def keep(app, window, name):
    if SHOTS:
        app.capture(window, os.path.join(SHOTS, name))


class FirstStartAndOffworkReceipt(unittest.TestCase):
    def test_onboarding_then_the_tray_prints_and_saves_the_offwork_receipt(self):
        # Early evening, so the day has an end worth printing.
        with desk.App(BIN, tz=desk.daytime_zone(19)) as app:
            app.start(limit=120)
            # A first start opens the main window on the onboarding by itself.
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.find("下一步：设置提醒与开机启动", limit=120)
            time.sleep(1.0)
            keep(app, win, "onboarding-first-start.png")

            app.click("下一步：设置提醒与开机启动")
            # The second step is taller than the window: scroll its card as a user would.
            _, _, (cx, cy, cw, ch) = app.find("设置提醒节奏与启动方式", limit=60)
            desk._xdotool("mousemove", "--sync", str(cx + cw // 2), str(cy + ch // 2))
            for _ in range(12):
                desk._xdotool("click", "5")
            app.click("保存并走进草地", limit=60)
            desk.wait_for(lambda: (app.document() or {}).get("onboardingDone") is True, 60, 0.2,
                          "onboardingDone in the data file")
            # The receipt window shows only with a paper in it: never the empty strip with
            # only "收起小票". (From Friday evening to Sunday the host shows the week's
            # receipt by itself once the onboarding is done; it is put away first.)
            time.sleep(3.0)
            if receipt_window(app):
                app.find("保存小票图片", limit=60)
                app.click("收好本周小票", limit=60)
                desk.wait_for(lambda: not receipt_window(app), 60, 0.2, "the week's receipt put away")
            self.assertEqual(app.controls("收起小票"), [])

            app.tray_click(OFFWORK_ITEM)
            panel = desk.wait_for(lambda: receipt_window(app), 120, 0.2, "the receipt window")
            app.find("撕下，今日收工", limit=120)
            save = app.find("保存小票图片", limit=60)
            # The paper and its actions are in the receipt window, not in the main one.
            _, _, (sx, sy, _, _) = save
            geo = desk._xdotool("getwindowgeometry", "--shell", panel)
            vals = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            self.assertTrue(int(vals["X"]) <= sx < int(vals["X"]) + int(vals["WIDTH"]), (save, vals))
            time.sleep(0.5)
            keep(app, panel, "receipt-offwork-print.png")

            album = os.path.join(app.home, "Pictures", "TideMark")
            app.click("保存小票图片")
            saved = desk.wait_for(lambda: [f for f in os.listdir(album) if f.endswith(".png")]
                                  if os.path.isdir(album) else [], 120, 0.2, "a PNG in ~/Pictures/TideMark")
            self.assertEqual(len(saved), 1, saved)
            path = os.path.join(album, saved[0])

            def whole_png():
                with open(path, "rb") as f:
                    got = f.read()
                return got if got.endswith(PNG_END) else None

            # Read once the picture is all there (up to its end chunk), however slow the disk.
            data = desk.wait_for(whole_png, 60, 0.2, "the whole PNG")
            self.assertEqual(data[:8], PNG_SIGNATURE)
            width = int.from_bytes(data[16:20], "big")
            height = int.from_bytes(data[20:24], "big")
            self.assertGreaterEqual(width, 960, (width, height))
            self.assertGreater(height, width, (width, height))
            # The page's toast offers to show the file.
            app.find("在文件管理器中显示", limit=60)
            if SHOTS:
                shutil.copyfile(path, os.path.join(SHOTS, "receipt-offwork-saved.png"))

            # "复制图片" puts the same picture on the clipboard, where another program
            # reads it as image/png (the page's toast about it is checked by the page's tests).
            app.click("复制图片", limit=60)

            def clipboard_png():
                r = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], capture_output=True,
                                   timeout=30)
                return r.stdout if r.returncode == 0 and r.stdout[:8] == PNG_SIGNATURE else None

            copied = desk.wait_for(clipboard_png, 60, 0.2, "a PNG on the clipboard")
            self.assertEqual(copied[16:24], data[16:24])  # the paper's width and height


if __name__ == "__main__":
    unittest.main(verbosity=2)
