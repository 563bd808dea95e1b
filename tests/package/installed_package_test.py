#!/usr/bin/python3
"""The Debian package, installed into a throw-away root (dpkg -x): its files are where a
Linux desktop looks for them, it carries nothing that touches the user's data, and the
installed program runs exactly as the build tree's does: it paints its main window on a
fresh home, loads its web process extension from beside itself, and its launcher and
autostart entry name the installed program.

Run by scripts/package under xvfb-run and dbus-run-session: installed_package_test.py DEB"""

import glob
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

DEB = None
APP_ID = "app.tidemark.TideWell"


def desktop_exec(path):
    """The Exec line of a desktop entry."""
    with open(path, encoding="utf-8") as f:
        return [l.strip() for l in f if l.startswith("Exec=")]


def loaded_libraries(pid_root):
    """Every file mapped by the program and its children (the web processes)."""
    mapped = set()
    pids = {pid_root}
    for _ in range(3):
        for status in glob.glob("/proc/[0-9]*/stat"):
            try:
                with open(status) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) in pids:
                    pids.add(int(status.split("/")[2]))
            except (OSError, ValueError, IndexError):
                continue
    for pid in pids:
        try:
            with open(f"/proc/{pid}/maps") as f:
                mapped.update(line.split()[-1] for line in f if "/" in line)
        except OSError:
            continue
    return mapped


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tide-package-root-")
        subprocess.run(["dpkg-deb", "-x", DEB, cls.root], check=True)
        cls.control = os.path.join(cls.root, "DEBIAN")
        subprocess.run(["dpkg-deb", "-e", DEB, cls.control], check=True)
        cls.program = os.path.join(cls.root, "usr", "bin", "tide-well")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_files_are_where_the_desktop_looks(self):
        usr = os.path.join(self.root, "usr")
        for rel in ["bin/tide-well",
                    "lib/tide-well/web-extensions/tide-web-extension.so",
                    f"share/applications/{APP_ID}.desktop",
                    f"share/icons/hicolor/64x64/apps/{APP_ID}.png",
                    "share/doc/tide-well/copyright",
                    "share/doc/tide-well/NOTICE-travel-data.md",
                    "share/doc/tide-well/third-party-licences.txt"]:
            self.assertTrue(os.path.isfile(os.path.join(usr, rel)), rel)
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertEqual(desktop_exec(os.path.join(usr, "share/applications", f"{APP_ID}.desktop")),
                         ['Exec="/usr/bin/tide-well"'])
        with open(os.path.join(usr, "share/doc/tide-well/third-party-licences.txt"), encoding="utf-8") as f:
            self.assertIn("=== react ", f.read())
        with open(os.path.join(self.control, "control"), encoding="utf-8") as f:
            control = f.read()
        self.assertIn("Package: tide-well", control)
        self.assertIn("libwebkit2gtk-4.1", control)  # the run-time libraries are dependencies

    def test_installing_upgrading_and_removing_never_touch_the_data_folder(self):
        # No maintainer script at all: dpkg only places and removes the package's own files.
        scripts = [s for s in ("preinst", "postinst", "prerm", "postrm")
                   if os.path.exists(os.path.join(self.control, s))]
        self.assertEqual(scripts, [])
        listing = subprocess.run(["dpkg-deb", "-c", DEB], capture_output=True, text=True, check=True).stdout
        self.assertNotIn(APP_ID + "/", listing.replace(f"{APP_ID}.desktop", "").replace(f"{APP_ID}.png", ""))
        for line in listing.splitlines():
            self.assertTrue(line.split()[-1].startswith("./usr/"), line)

    def test_the_installed_program_runs_as_the_build_trees(self):
        with desk.App(self.program, tz=desk.daytime_zone(19)) as app:
            app.start(limit=120)
            # A first start opens the main window on the onboarding by itself.
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.find("下一步：设置提醒与开机启动", limit=120)

            # The web process extension comes from beside the installed program.
            extension = os.path.join(self.root, "usr/lib/tide-well/web-extensions/tide-web-extension.so")
            desk.wait_for(lambda: extension in loaded_libraries(app.proc.pid), 60, 0.5,
                          "the installed web process extension to load")

            # The launcher installed on the first start names the installed program.
            launcher = os.path.join(app.home, "data", "applications", f"{APP_ID}.desktop")
            desk.wait_for(lambda: os.path.isfile(launcher), 30, 0.2, "the launcher")
            self.assertEqual(desktop_exec(launcher), [f'Exec="{self.program}"'])

            # Finishing the onboarding with its default (start at login) writes the autostart entry.
            app.click("下一步：设置提醒与开机启动")
            _, _, (cx, cy, cw, ch) = app.find("设置提醒节奏与启动方式", limit=60)
            desk._xdotool("mousemove", "--sync", str(cx + cw // 2), str(cy + ch // 2))
            for _ in range(12):
                desk._xdotool("click", "5")
            app.click("保存并走进草地", limit=60)
            autostart = os.path.join(app.home, "config", "autostart", f"{APP_ID}.desktop")
            desk.wait_for(lambda: os.path.isfile(autostart), 60, 0.2, "the autostart entry")
            self.assertEqual(desktop_exec(autostart), [f'Exec="{self.program}" --autostart'])
            time.sleep(0.5)
            self.assertIsNone(app.proc.poll(), app.log()[-2000:])


if __name__ == "__main__":
    if len(sys.argv) < 2 or not sys.argv[1].endswith(".deb"):
        sys.exit("usage: installed_package_test.py PACKAGE.deb")
    DEB = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
