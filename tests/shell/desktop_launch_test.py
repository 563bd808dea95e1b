#!/usr/bin/python3
"""Starting the program after the onboarding: a launch by the user (the application
menu's entry) opens the main window; a start at login (the autostart entry, whose command
line carries an argument of its own) stays in the tray, and so does a second login start
while it runs. An autostart entry written by an earlier version gets that argument at the
next start.

Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and TIDE_HARNESS name the
built program and harness."""

import os
import shlex
import shutil
import tempfile
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
ENTRY = desk.APP_ID + ".desktop"


def exec_line(path):
    """The command line of a desktop entry's Exec key, as a launcher splits it."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Exec="):
                return shlex.split(line[len("Exec="):].strip().replace("\\\\", "\\"))
    raise AssertionError(f"no Exec line in {path}")


def own_windows(app):
    """The program's top-level X windows titled as the main window, mapped or not."""
    out = desk._xdotool("search", "--all", "--pid", str(app.proc.pid), "--name", f"^{desk.MAIN_TITLE}$", check=False)
    return out.split()


class LaunchAfterOnboarding(unittest.TestCase):
    def test_the_menu_opens_the_window_and_a_login_start_stays_in_the_tray(self):
        tz = desk.daytime_zone()
        data = desk.onboarded_folder(HARNESS, tz)
        self.addCleanup(shutil.rmtree, data, True)
        home = tempfile.mkdtemp(prefix="tide-desk-launch-")
        self.addCleanup(shutil.rmtree, home, True)
        autostart = os.path.join(home, "config", "autostart", ENTRY)
        launcher = os.path.join(home, "data", "applications", ENTRY)
        # The autostart entry as an earlier version wrote it: the bare program.
        os.makedirs(os.path.dirname(autostart))
        with open(autostart, "w", encoding="utf-8") as f:
            f.write(f'[Desktop Entry]\nType=Application\nName=TideMark\nExec="{BIN}"\nHidden=false\n')

        # A launch by the user: the window comes up painted.
        with desk.App(BIN, data=data, tz=tz, home=home, receipts_seen=True) as app:
            app.start(limit=120, argv=[BIN])
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            # The menu's launcher runs that same command line; the autostart entry now
            # carries its own argument and keeps the rest (both written off the main
            # loop, a moment after the start).
            desk.wait_for(lambda: os.path.exists(launcher) and exec_line(autostart)[-1] == desk.LOGIN_ARG, 60, 0.2,
                          "the desktop files")
            self.assertEqual(exec_line(launcher), [os.path.realpath(BIN)])
            self.assertEqual(exec_line(autostart), [BIN, desk.LOGIN_ARG])
            with open(autostart, encoding="utf-8") as f:
                self.assertIn("Hidden=false\n", f.read())

        # A start at login: the tray, and no main window (it would have been made before
        # the tray was built).
        with desk.App(BIN, tz=tz, home=home) as app:
            app.start(limit=120, argv=exec_line(autostart))
            self.assertEqual(own_windows(app), [])
            # A second login start hands nothing over.
            app.launch_again(exec_line(autostart))
            self.assertEqual(own_windows(app), [])
            self.assertIsNone(app.proc.poll())
            # The menu's entry while it runs brings the window.
            app.launch_again(exec_line(launcher))
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")


if __name__ == "__main__":
    unittest.main(verbosity=2)
