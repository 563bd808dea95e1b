#!/usr/bin/python3
"""The real program's windows on a plain X session (openbox, no compositor) at the size of
the virtual display CTest gives it (1440 x 900 and 1280 x 720): after the onboarding the
otter stands on its mat; the receipt window lies inside the work area with its buttons in
sight for the off-work, weekly, yesterday and trip receipts; the cloud preview paints, and
neither the receipt nor the cloud window shows a pure black pixel.

The time from "预览喝水" to the painted preview is printed ("cloud preview painted in N ms"),
not asserted. Run by CTest under xvfb-run and dbus-run-session; TIDE_WELL_BIN and
TIDE_HARNESS name the built programs. With TIDE_DESKTOP_SHOTS set to a folder, captures are
kept there (first-start-home.png, receipt-window-*.png, cloud-preview.png)."""

import json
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

BIN = os.environ.get("TIDE_WELL_BIN", os.path.join(ROOT, "build", "tide-well"))
HARNESS = os.environ.get("TIDE_HARNESS", os.path.join(ROOT, "build", "tide-harness"))
SHOTS = os.environ.get("TIDE_DESKTOP_SHOTS")
OFFWORK_ITEM = "🧾 打印今日收工小票"
WEEKLY_ITEM = "🗓️ 打印本周小票"
# Outside services at a closed port: no test reaches the internet.
CLOSED = "http://127.0.0.1:9"
OFFLINE = {name: CLOSED for name in ("TIDE_WELL_IP_PRIMARY_URL", "TIDE_WELL_IP_SECONDARY_URL", "TIDE_WELL_NOMINATIM_URL",
                                     "TIDE_WELL_OPEN_METEO_URL", "TIDE_WELL_OVERPASS_FALLBACK_URL",
                                     "TIDE_WELL_OVERPASS_URL", "TIDE_WELL_PHOTON_URL")}


def screen_size():
    w, h = desk._xdotool("getdisplaygeometry").split()
    return int(w), int(h)


def work_area():
    """The window manager's work area of the first desktop (the screen without one)."""
    out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True).stdout
    if "=" in out:
        vals = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()[:4]]
        if len(vals) == 4:
            return tuple(vals)
    return (0, 0, *screen_size())


def outer_frame(window):
    """The window on the screen with the window manager's frame around it (title bar
    included): the client's absolute place and size from xwininfo, widened by
    _NET_FRAME_EXTENTS."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    vals = {}
    for line in info.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            vals[k.strip()] = v.strip()
    x, y = int(vals["Absolute upper-left X"]), int(vals["Absolute upper-left Y"])
    w, h = int(vals["Width"]), int(vals["Height"])
    ext = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    left = right = top = bottom = 0
    if "=" in ext:
        left, right, top, bottom = (int(v) for v in ext.split("=", 1)[1].replace(",", " ").split()[:4])
    return (x - left, y - top, w + left + right, h + top + bottom)


def inside(inner, outer):
    ix, iy, iw, ih = inner
    ox, oy, ow, oh = outer
    return ox <= ix and oy <= iy and ix + iw <= ox + ow and iy + ih <= oy + oh


def pixels(box):
    """The screen's RGB bytes in the box (x, y, w, h), as the user sees them."""
    x, y, w, h = box
    r = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        "-depth", "8", "rgb:-"], capture_output=True)
    if r.returncode != 0:
        raise desk.DeskError(f"capture failed: {r.stderr[-300:]}")
    return r.stdout


def black_pixels(raw):
    return sum(1 for i in range(0, len(raw) - 2, 3) if raw[i] == 0 and raw[i + 1] == 0 and raw[i + 2] == 0)


def fur_pixels(raw):
    """Pixels of the otter's brown fur: warm, darker than the mat and the grass."""
    n = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if 70 <= r <= 185 and 40 <= g <= 135 and 20 <= b <= 110 and r - g >= 18 and g - b >= 8:
            n += 1
    return n


def named_window(app, name):
    out = desk._xdotool("search", "--all", "--onlyvisible", "--pid", str(app.proc.pid), "--name", f"^{name}$",
                        check=False)
    return (out.split() or [None])[0]


def client_box(window):
    """The window's own area on the screen (without the window manager's frame)."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    vals = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in info.splitlines() if ":" in line)}
    return (int(vals["Absolute upper-left X"]), int(vals["Absolute upper-left Y"]), int(vals["Width"]),
            int(vals["Height"]))


def keep(app, window, name):
    if SHOTS:
        x, y, w, h = client_box(window)
        subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        f"png:{os.path.join(SHOTS, name)}"], check=True)


class OpenboxSession:
    """A window manager without a compositor, as on a plain X session."""

    def __enter__(self):
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desk.wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                            capture_output=True, text=True).stdout,
                      30, 0.1, "openbox")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class WindowsOnAPlainSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("openbox"):
            raise unittest.SkipTest("openbox is not installed (scripts/setup installs it)")
        cls.wm = OpenboxSession().__enter__()
        cls.screen = screen_size()
        cls.size = f"{cls.screen[0]}x{cls.screen[1]}"

    @classmethod
    def tearDownClass(cls):
        cls.wm.__exit__(None, None, None)

    def check_receipt(self, app, primary, shot):
        """The receipt window inside the work area, its buttons inside the window, no black;
        then put away with its primary button."""
        panel = desk.wait_for(lambda: named_window(app, "receipt"), 120, 0.2, "the receipt window")
        app.find(primary, limit=120)
        time.sleep(0.6)
        frame = app.geometry(panel)
        area = work_area()
        print(f"[{self.size}] receipt window ({primary}) {frame} in work area {area}", flush=True)
        self.assertTrue(inside(frame, area), (primary, frame, area))
        for name in (primary, "保存小票图片"):
            _, _, box = app.find(name, limit=30)
            self.assertTrue(inside(box, frame), (name, box, frame))
        self.assertEqual(black_pixels(pixels(frame)), 0, f"black pixels in the receipt window ({primary})")
        keep(app, panel, shot)
        app.click(primary)
        desk.wait_for(lambda: not named_window(app, "receipt"), 60, 0.2, "the receipt put away")

    def test_first_start_the_otter_the_receipts_and_the_cloud(self):
        with desk.App(BIN, tz=desk.daytime_zone(19), env=OFFLINE) as app:
            app.start(limit=120)
            win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            main = outer_frame(win)
            print(f"[{self.size}] main window with its frame {main} (inner {app.geometry(win)[2:]}) "
                  f"in work area {work_area()}", flush=True)
            self.assertTrue(inside(main, work_area()), (main, work_area()))

            app.click("下一步：设置提醒与开机启动", limit=120)
            app.click("下一步：连接本地 AI Agent", limit=60)
            app.click_until("完成设置，走进草地", lambda: (app.document() or {}).get("onboardingDone") is True, 90,
                            "onboardingDone in the data file")
            # Right after the onboarding (the tour may show): the otter is on its mat.
            _, _, touch = app.find("摸摸duz", limit=60)
            # Wait for the otter whole, not for its first pixels. A loop that WebKit once painted
            # half arrived left the mat empty for minutes on a loaded machine; should the mat be
            # empty again, the picture kept for the report shows what stood there instead.
            enough = touch[2] * touch[3] // 20
            seen = []

            def otter_painted():
                seen.append(fur_pixels(pixels(touch)))
                return seen[-1] > enough

            try:
                desk.wait_for(otter_painted, 60, 0.3, "the otter painted on its mat")
            except desk.DeskError:
                pass
            fur = seen[-1]
            print(f"[{self.size}] otter fur pixels on the mat: {fur} of {touch[2] * touch[3]}", flush=True)
            if fur <= enough:
                shot = os.path.join(tempfile.gettempdir(), f"tide-otter-missing-{self.size}.png")
                subprocess.run(["import", "-silent", "-window", "root", f"png:{shot}"], check=False)
                print(f"[{self.size}] the screen without the otter: {shot}", flush=True)
            self.assertGreater(fur, enough)
            time.sleep(0.5)
            keep(app, win, "first-start-home.png")
            # No week's receipt right after a first start.
            time.sleep(3.0)
            self.assertIsNone(named_window(app, "receipt"))

            app.tray_click(OFFWORK_ITEM)
            self.check_receipt(app, "撕下，今日收工", "receipt-window-offwork.png")
            app.tray_click(WEEKLY_ITEM)
            self.check_receipt(app, "收好本周小票", "receipt-window-weekly.png")

            # The cloud preview from the settings.
            app.click("设置", limit=30)
            app.click("通知与声音", limit=30)
            # The preview buttons are further down the sheet: scroll to them as a user would.
            _, _, (nx, ny, nw, nh) = app.find("通知与声音", limit=30)
            desk._xdotool("mousemove", "--sync", str(nx + nw // 2), str(ny + nh + 120))
            for _ in range(6):
                desk._xdotool("click", "5")
            time.sleep(1.0)  # the sheet has stopped scrolling
            _, _, (bx, by, bw, bh) = app.find("预览喝水", limit=30)
            desk._xdotool("mousemove", "--sync", str(bx + bw // 2), str(by + bh // 2))
            t0 = time.monotonic()
            desk._xdotool("click", "1")
            cloud = desk.wait_for(lambda: named_window(app, "cloud-preview"), 30, 0.005, "the cloud preview")
            mapped = (time.monotonic() - t0) * 1000
            desk.wait_for(lambda: app.painted(cloud), 30, 0, "the cloud preview painted")
            painted = (time.monotonic() - t0) * 1000
            print(f"[{self.size}] cloud preview mapped {mapped:.0f} ms and seen painted {painted:.0f} ms after the "
                  f"click (a figure, not a limit)", flush=True)
            time.sleep(1.0)
            frame = app.geometry(cloud)
            self.assertTrue(inside(frame, work_area()), (frame, work_area()))
            self.assertEqual(black_pixels(pixels(frame)), 0, "black pixels in the cloud window")
            keep(app, cloud, "cloud-preview.png")

    def test_yesterday_and_trip_receipts(self):
        tz = desk.daytime_zone(11)
        now = int(time.time() * 1000)
        data = tempfile.mkdtemp(prefix="tide-desk-data-")
        try:
            # Onboarded yesterday with a cup of water then (for the yesterday receipt).
            lines = [{"now": now - 86_400_000}, {"cmd": "complete_onboarding", "args": {}},
                     {"cmd": "confirm_care", "args": {"types": ["water"], "amountMl": 250}}, {"tick": 2}]
            r = subprocess.run([HARNESS, "run", data], input="".join(json.dumps(l) + "\n" for l in lines),
                               capture_output=True, text=True, env={**os.environ, "TZ": tz}, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr[-1000:])
            self.assertNotIn('"error"', r.stdout)
            path = os.path.join(data, "tide-well.json")
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
            # And a trip that comes home a little after the start.
            home = {"label": "家", "city": "杭州", "region": None, "country": None, "lat": 30.27, "lon": 120.15,
                    "source": "manual", "updatedAt": now}
            place = {"provider": "overture", "providerId": "overture/17", "name": "西湖断桥", "category": "water",
                     "lat": 30.2587, "lon": 120.1512, "admin": None, "country": None}
            doc["travel"]["home"] = home
            doc["travel"]["settings"]["introSeen"] = True
            start = now - 25 * 60_000
            trip_id = f"trip_{start}_1"
            doc["travel"]["active"] = {"id": trip_id, "place": place, "origin": home, "distanceM": 1300,
                                       "bearingDeg": 175, "band": 1, "startedAt": start, "endsAt": now + 45_000,
                                       "cost": 4, "status": "away", "visitNo": 1}
            doc["travel"]["spends"].append({"id": f"spend_{trip_id}", "tripId": trip_id, "amount": 4, "at": start,
                                            "refundedAt": None})
            with open(path, "w", encoding="utf-8") as f:
                json.dump(doc, f, ensure_ascii=False)
            subprocess.run(["xdotool", "mousemove", "700", "400"], check=False)  # present at the desk
            with desk.App(BIN, data=data, tz=tz, env=OFFLINE) as app:
                # Started at login: the receipts come up by themselves over the user's work.
                app.start(limit=120, login=True)
                self.check_receipt(app, "收好，开始今天", "receipt-window-yesterday.png")
                subprocess.run(["xdotool", "mousemove", "720", "420"], check=False)
                self.check_receipt(app, "撕下，收进小票册", "receipt-window-trip.png")
        finally:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
