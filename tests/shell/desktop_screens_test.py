#!/usr/bin/python3
"""What the real program's pages lay out on screens unlike the 96-dpi 1x one: each window's
page is as wide and as tall in CSS pixels as its window is in points (GTK's logical pixels),
with the screen's scale as its device pixel ratio, in every frame it draws, for the receipt
(the first window made), the main window opened after it and the cloud (its preview). One
screen per test class: OneX (96 dpi), TwoX (GDK_SCALE=2), RealSizeMonitor (a monitor that
reports 344 x 194 mm, 142 dpi) and TwoMonitors (a 142-dpi primary and a 96-dpi monitor
beside it, the main window moved across and back). The monitors of the last two are played
by tests/shell/monitor_size.cpp at the level of RandR's monitor list, which the program's
page processes inherit: Xvfb's RandR takes no monitor of another size, nor a second one. On
OneX, a receipt on screen follows a work area that shrinks (as a taller bottom panel or a
smaller screen leaves it) and keeps its buttons in sight.

Each page reports its size through the developer page-script hook (page_size_probe.js) on
the program's output, at every frame drawn at a new size. Run by CTest under xvfb-run and
dbus-run-session with the screen the class needs; TIDE_WELL_BIN, TIDE_HARNESS and
TIDE_TEST_MONITOR_SIZE_LIB name the built program, harness and stand-in monitor."""

import ctypes
import ctypes.util
import json
import os
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "desktop"))

import desk  # noqa: E402

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
MONITOR_LIB = os.environ.get("TIDE_TEST_MONITOR_SIZE_LIB", "")
OFFWORK_ITEM = "🧾 打印今日收工小票"
TEAR = "撕下，今日收工"
MARK = "TIDE-PAGE-SIZE "


def named_window(app, name):
    out = desk._xdotool("search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name", f"^{name}$",
                        check=False)
    return (out.split() or [None])[0]


def page_history(app):
    """Every size each page reported, in order: {"#receipt": [(width, height, ratio), ...]}."""
    sizes = {}
    for line in app.log().splitlines():
        at = line.find(MARK)
        if at < 0:
            continue
        try:
            got = json.loads(line[at + len(MARK):])
        except ValueError:
            continue
        sizes.setdefault(got["page"], []).append((got["width"], got["height"], got["ratio"]))
    return sizes


def page_sizes(app):
    """The size each page last reported: {"#receipt": (width, height, ratio), ...}."""
    return {page: sizes[-1] for page, sizes in page_history(app).items()}


class RootWindow:
    """The root window's properties, set as a window manager sets them (xprop makes no
    WINDOW property). The connection stays open: the server would reset them once its last
    client left."""

    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise desk.DeskError("no X display")
        self.root = x.XDefaultRootWindow(self.display)
        # The window manager's own window, never mapped, that says it is there (GDK watches it:
        # the root itself would lose the program's watch on the root's properties).
        self.check = x.XCreateSimpleWindow(self.display, self.root, 0, 0, 1, 1, 0, 0, 0)

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def set(self, name, kind, values, window=None):
        data = (ctypes.c_long * len(values))(*values)
        self.x.XChangeProperty(self.display, window or self.root, self.atom(name), self.atom(kind), 32, 0, data,
                               len(values))
        self.x.XFlush(self.display)

    def set_work_area(self, x, y, w, h):
        """The work area as a window manager announces it (a panel taking the rest): GDK
        reads it there, and the program hears of each change."""
        self.set("_NET_SUPPORTING_WM_CHECK", "WINDOW", [self.check], self.check)
        self.set("_NET_SUPPORTING_WM_CHECK", "WINDOW", [self.check])
        self.set("_NET_SUPPORTED", "ATOM", [self.atom("_NET_WORKAREA")])
        self.set("_NET_CURRENT_DESKTOP", "CARDINAL", [0])
        self.set("_NET_WORKAREA", "CARDINAL", [x, y, w, h])

    def close(self):
        self.x.XCloseDisplay(self.display)


class ScreenBase:
    """One screen of the table: the scale of GTK's points in X pixels and the program's
    environment on it."""

    scale = 1
    env = {}

    def start(self, work_area=None):
        tz = desk.daytime_zone(19)
        data = desk.onboarded_folder(HARNESS, tz)
        self.addCleanup(shutil.rmtree, data, True)
        if work_area:
            self.root = RootWindow()
            self.addCleanup(self.root.close)
            self.root.set_work_area(*work_area)
        env = {"TIDE_WELL_DEVTOOLS": "1", "TIDE_WELL_PAGE_SCRIPT": os.path.join(HERE, "page_size_probe.js"),
               **self.env}
        app = desk.App(BIN, data=data, tz=tz, env=env, receipts_seen=True)
        self.addCleanup(app.stop)
        # Started at login: the tray only, so the receipt is the first window made.
        return app.start(limit=120, login=True)

    def points(self, app, window):
        x, y, w, h = app.geometry(window)
        return x / self.scale, y / self.scale, w / self.scale, h / self.scale

    def assert_page_fits(self, app, window, page):
        """The page lays itself out at its window's size in points, at the screen's scale."""
        def fits():
            got = page_sizes(app).get(page)
            _, _, w, h = self.points(app, window)
            return got and abs(got[0] - w) <= 1 and abs(got[1] - h) <= 1 and got[2] == self.scale
        try:
            desk.wait_for(fits, 60, 0.2, f"the page {page} at its window's size")
        except desk.DeskError:
            self.fail(f"{page}: the page reports {page_sizes(app).get(page)} (width, height, device pixel ratio) "
                      f"in a window of {self.points(app, window)[2:]} points at scale {self.scale}")

    def assert_every_frame_fits(self, app, window, page):
        """Every size the page drew a frame at, from its first, was its window's size in
        points: never a size WebKit's own zoom gave it before the shell fitted it."""
        _, _, w, h = self.points(app, window)
        frames = page_history(app).get(page, [])
        wrong = [f for f in frames if abs(f[0] - w) > 1 or abs(f[1] - h) > 1 or f[2] != self.scale]
        self.assertTrue(frames)
        self.assertEqual(wrong, [], f"{page}: frames at other sizes than its window's {w} x {h} points")

    def assert_inside(self, app, name, window):
        _, _, (x, y, w, h) = app.find(name, limit=60)
        fx, fy, fw, fh = self.points(app, window)
        self.assertTrue(fx <= x and fy <= y and x + w <= fx + fw and y + h <= fy + fh,
                        (name, (x, y, w, h), (fx, fy, fw, fh)))



class Screen(ScreenBase):
    def test_each_window_lays_out_at_its_size_in_points(self):
        app = self.start()
        app.tray_click(OFFWORK_ITEM)
        receipt = desk.wait_for(lambda: named_window(app, "receipt"), 120, 0.2, "the receipt window")
        self.assert_page_fits(app, receipt, "#receipt")
        self.assert_every_frame_fits(app, receipt, "#receipt")
        self.assert_inside(app, TEAR, receipt)
        app.click(TEAR)
        desk.wait_for(lambda: not named_window(app, "receipt"), 60, 0.2, "the receipt put away")

        main = app.show_main(limit=120)
        self.assert_page_fits(app, main, "#main")
        self.assert_every_frame_fits(app, main, "#main")

        # The cloud, as its preview from the settings shows it.
        app.click("设置", limit=60)
        app.click("通知与声音", limit=30)
        _, _, (nx, ny, nw, nh) = app.find("通知与声音", limit=30)
        app.point(nx + nw // 2, ny + nh + 120)
        for _ in range(6):
            desk._xdotool("click", "5")
        app.click_until("预览喝水", lambda: named_window(app, "cloud-preview"), 60, "the cloud preview")
        cloud = named_window(app, "cloud-preview")
        self.assert_page_fits(app, cloud, "#cloud-preview")
        self.assert_every_frame_fits(app, cloud, "#cloud-preview")


class OneX(Screen, unittest.TestCase):
    def test_a_shown_receipt_follows_a_work_area_that_shrinks(self):
        app = self.start(work_area=(0, 0, 1440, 900))
        app.tray_click(OFFWORK_ITEM)
        receipt = desk.wait_for(lambda: named_window(app, "receipt"), 120, 0.2, "the receipt window")
        app.find(TEAR, limit=120)
        desk.wait_for(lambda: app.geometry(receipt) == (520, 0, 400, 900), 30, 0.2, "the strip at 400 x 900")
        # Smaller than the strip's first size (the window is made before it is placed).
        for area, frame in (((0, 0, 1440, 660), (520, 0, 400, 660)), ((0, 0, 1280, 620), (440, 0, 400, 620))):
            self.root.set_work_area(*area)
            try:
                desk.wait_for(lambda: app.geometry(receipt) == frame, 30, 0.2, f"the strip at {frame}")
            except desk.DeskError:
                self.fail(f"the strip stays at {app.geometry(receipt)} in the work area {area}, not at {frame}")
            self.assert_page_fits(app, receipt, "#receipt")
            self.assert_inside(app, TEAR, receipt)


class TwoX(Screen, unittest.TestCase):
    scale = 2
    env = {"GDK_SCALE": "2"}


class StandIn:
    """Monitors played by the stand-in (monitor_size.cpp), through RandR's monitor list, in
    the program and in its page processes alike."""

    monitors = ""

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(MONITOR_LIB):
            raise unittest.SkipTest("TIDE_TEST_MONITOR_SIZE_LIB names no built stand-in monitor")
        cls.env = {"LD_PRELOAD": MONITOR_LIB, "TIDE_TEST_MONITORS": cls.monitors,
                   # The stand-in comes before the sanitizer's runtime in a sanitized build.
                   "ASAN_OPTIONS": f"{os.environ.get('ASAN_OPTIONS', '')}:verify_asan_link_order=0"}


class RealSizeMonitor(StandIn, Screen, unittest.TestCase):
    # A 15.6-inch 1080p laptop panel: 142 dpi, which WebKit would zoom every page by 1.48.
    monitors = "1920x1080+0+0/344x194"


class TwoMonitors(StandIn, ScreenBase, unittest.TestCase):
    """A 142-dpi laptop panel as the primary monitor and a 96-dpi monitor beside it. Xvfb
    has one screen (2880 x 900) with one output: the stand-in reports two monitors over it,
    the second on an output of its own."""

    monitors = "1440x900+0+0/257x161;1440x900+1440+0/381x238"

    def test_a_window_moved_between_monitors_draws_every_frame_at_its_size(self):
        app = self.start()
        main = app.show_main(limit=120)
        self.assert_page_fits(app, main, "#main")
        _, y, _, _ = app.geometry(main)
        # Across to the other monitor and back, and across again; the page draws on each.
        for x in (1560, 120, 1560, 120):
            desk._xdotool("windowmove", main, str(x), str(y))
            desk.wait_for(lambda: app.geometry(main)[0] == x, 30, 0.1, f"the window at x = {x}")
            time.sleep(1)  # frames drawn on the new monitor, sampled by the probe
            self.assert_page_fits(app, main, "#main")
        self.assert_every_frame_fits(app, main, "#main")


if __name__ == "__main__":
    unittest.main(verbosity=2)
