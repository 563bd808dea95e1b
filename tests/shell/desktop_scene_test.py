#!/usr/bin/python3
"""The real program on the virtual display, clicked like a user: the home scene's dock
records a cup of water through the real page, bridge and host; cups confirmed one after
another leave no image-decoder thread behind in the page's web process.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness."""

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


class HomeSceneOnTheDesktop(unittest.TestCase):
    def painted_home(self):
        """The program on an onboarded folder with its main window painted. Onboarding is done,
        so the start shows no window; a second launch brings it up. No automatic receipt panel
        (a weekend's weekly receipt) may lie over the dock."""
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz)
        self.addCleanup(shutil.rmtree, data, True)
        app = desk.App(BIN, data=data, tz=tz, receipts_seen=True)
        self.enterContext(app)
        app.start(limit=120)
        win = app.show_main(limit=120)
        desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
        return app

    def test_the_dock_records_one_cup_of_water(self):
        app = self.painted_home()
        self.assertEqual(app.document()["events"], [])

        app.click("喝杯水", limit=60)
        app.click("咕咚，我喝了", limit=30)

        def water_events():
            doc = app.document() or {}
            return [e for e in doc.get("events", []) if "water" in e.get("types", [])]

        desk.wait_for(water_events, 30, 0.2, "a water event in the data file")
        time.sleep(1.0)  # a second record would land by now
        events = water_events()
        self.assertEqual(len(events), 1, events)
        self.assertEqual(events[0]["amountMl"], 250)
        self.assertEqual(events[0]["source"], "user")
        # The page shows the record's flash with its undo.
        app.find("记错了？撤回", limit=10)

    def test_cups_one_after_another_leave_no_decoder_thread_behind(self):
        app = self.painted_home()

        def cup(n):
            app.click("喝杯水", limit=60)
            app.click("咕咚，我喝了", limit=30)
            desk.wait_for(lambda: len((app.document() or {}).get("events", [])) == n, 30, 0.2, f"cup {n} saved")
            # The celebration with its animated sticker shows and goes before the flash's
            # undo does.
            app.find("记错了？撤回", limit=30)
            desk.wait_for(lambda: not app.controls("记错了？撤回"), 60, 0.2, f"cup {n}'s flash to end")

        cup(1)
        after_first = desk.image_decoders(app.proc.pid)
        for n in range(2, 5):
            cup(n)
        self.assertLessEqual(desk.image_decoders(app.proc.pid), after_first)


if __name__ == "__main__":
    unittest.main(verbosity=2)
