"""The real program on an X display, driven the way a user drives it.

Used by scripts/screenshot and by the desktop tests. The program runs in a throw-away
home (HOME and the XDG folders), optionally on a prepared data folder; windows are
found on the X server, controls in the main window by their accessible name (the page's
accessibility tree, read over AT-SPI), and clicked with real pointer events (xdotool,
through XTest). Needs Debian's python3 with python3-gi and gir1.2-atspi-2.0, a session
bus (the accessibility bus is started from it) and xdotool and ImageMagick's import.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import warnings

# gi's importer trips an ImportWarning on recent Pythons; it means nothing here.
warnings.filterwarnings("ignore", category=ImportWarning)

APP_ID = "app.tidemark.TideWell"
MAIN_TITLE = "TideMark"
TRAY_MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu"
LOGIN_ARG = "--autostart"  # the autostart entry's own argument


class DeskError(RuntimeError):
    pass


def wait_for(pred, limit, step=0.1, what="condition"):
    until = time.monotonic() + limit
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() >= until:
            raise DeskError(f"timed out after {limit:.0f} s waiting for {what}")
        time.sleep(step)


def daytime_zone(hour=12):
    """A fixed-offset zone in which the wall clock reads about `hour` now."""
    utc_hour = time.gmtime().tm_hour
    offset = (hour - utc_hour + 12) % 24 - 12  # -12 .. 11
    if offset == -12:
        offset = 12
    # POSIX zone names invert the sign: Etc/GMT-8 is eight hours east of Greenwich.
    return "Etc/UTC" if offset == 0 else f"Etc/GMT{-offset:+d}"


def onboarded_folder(harness, tz, reduced_motion=None):
    """A data folder whose document has onboarding done, as the harness saves it; with
    `reduced_motion` set, that setting is written into the saved document."""
    folder = tempfile.mkdtemp(prefix="tide-desk-data-")
    lines = [{"now": int(time.time() * 1000)}, {"cmd": "complete_onboarding", "args": {}}, {"tick": 2}]
    r = subprocess.run([harness, "run", folder], input="".join(json.dumps(l) + "\n" for l in lines),
                       capture_output=True, text=True, env={**os.environ, "TZ": tz}, timeout=120)
    if r.returncode != 0 or '"error"' in r.stdout:
        raise DeskError(f"harness: {r.returncode} {r.stdout} {r.stderr[-1000:]}")
    if reduced_motion is not None:
        path = os.path.join(folder, "tide-well.json")
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        doc["settings"]["access"]["reducedMotion"] = reduced_motion
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
    return folder


def window_painted(window):
    """True once the window's pixels hold more than a plain background."""
    cap = subprocess.run(["import", "-silent", "-window", window, "-depth", "8", "rgb:-"], capture_output=True)
    if cap.returncode != 0 or not cap.stdout:
        return False
    raw = cap.stdout
    return len({raw[i:i + 3] for i in range(0, len(raw) - 2, 3 * 7)}) > 16


def process_tree(root):
    """`root` and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(name))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def comm(pid, tid=None):
    """A process's (or one of its threads') name, or "?" once it is gone."""
    path = f"/proc/{pid}/comm" if tid is None else f"/proc/{pid}/task/{tid}/comm"
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


def image_decoders(root):
    """Threads named ImageDecoder in the web processes under `root`: the web engine starts one
    for an animated image element it shows and keeps it after the element is gone."""
    count = 0
    for pid in process_tree(root):
        if comm(pid).startswith("WebKitWebProc"):
            try:
                tids = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            count += sum(comm(pid, tid) == "ImageDecoder" for tid in tids)
    return count


def _xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise DeskError(f"xdotool {' '.join(args)}: {r.stderr.strip()}")
    return r.stdout


class App:
    """One started program with its own home; `data` is a folder holding tide-well.json
    (as `tide-harness doc save` or `tide-harness run` leave it) or None for a first start."""

    def __init__(self, binary, data=None, tz=None, home=None, env=None, receipts_seen=False):
        self.binary = os.path.abspath(binary)
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="tide-desk-")
        self.data_dir = os.path.join(self.home, "data", APP_ID)
        self.tz = tz or daytime_zone()
        self.extra_env = env or {}
        # X pixels per point of the accessibility tree (GTK's logical pixels) under GDK_SCALE.
        self.scale = int(self.extra_env.get("GDK_SCALE") or 1)
        self.proc = None
        os.makedirs(self.data_dir, exist_ok=True)
        os.makedirs(os.path.join(self.home, "run"), mode=0o700, exist_ok=True)
        if data:
            src = os.path.join(data, "tide-well.json")
            if not os.path.isfile(src):
                raise DeskError(f"{data} holds no tide-well.json")
            shutil.copyfile(src, self.data_file)
            os.chmod(self.data_file, 0o600)
            if receipts_seen:
                self.mark_receipts_seen()

    def mark_receipts_seen(self):
        """Today's yesterday-receipt and this week's receipt count as shown, so the host
        does not put its receipt panel over the main window on the first ticks."""
        from datetime import datetime, timedelta
        from zoneinfo import ZoneInfo
        with open(self.data_file, encoding="utf-8") as f:
            doc = json.load(f)
        cutoff = ((doc.get("settings") or {}).get("work") or {}).get("dayCutoffHour") or 0
        day = (datetime.now(ZoneInfo(self.tz)) - timedelta(hours=cutoff)).date()
        doc["dailySummaryShownOn"] = day.isoformat()
        doc["weeklySummaryShownWeek"] = (day - timedelta(days=day.weekday())).isoformat()
        tmp = self.data_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        os.chmod(tmp, 0o600)
        os.replace(tmp, self.data_file)

    @property
    def data_file(self):
        return os.path.join(self.data_dir, "tide-well.json")

    def env(self):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "TIDE_WELL_TELEMETRY": "off",
            "GDK_BACKEND": "x11",
            "TZ": self.tz,
            # As the desktop tests run it: root under Xvfb has neither sandbox nor DMA-BUF.
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })
        # The controls are found through the accessibility bridge.
        env.pop("NO_AT_BRIDGE", None)
        # None unsets: the program then chooses as it does for a user.
        for key, value in self.extra_env.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def _spawn(self, log, argv=None):
        out = open(os.path.join(self.home, log), "ab")
        try:
            return subprocess.Popen(argv or [self.binary], env=self.env(), stdout=out, stderr=out)
        finally:
            out.close()

    def start(self, limit=60, login=False, argv=None):
        """Starts the program and waits until its tray menu is exported (setup done). A
        start as the user launches it opens the main window; `login` starts it as the
        autostart entry does (the tray only); `argv` is a whole command line."""
        self.proc = self._spawn("app.log", argv or ([self.binary, LOGIN_ARG] if login else None))
        wait_for(lambda: self.proc.poll() is not None or bool(self.tray_items()), limit, 0.2, "the tray menu")
        if self.proc.poll() is not None:
            raise DeskError(f"the program ended with {self.proc.returncode}:\n{self.log()[-2000:]}")
        return self

    def log(self, name="app.log"):
        try:
            with open(os.path.join(self.home, name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def launch_again(self, argv=None):
        """A second launch while the program runs (the plain command line, or `argv`);
        waits until it has ended."""
        second = self._spawn("second.log", argv)
        try:
            code = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            second.kill()
            raise DeskError("the second launch did not end")
        if code != 0:
            raise DeskError(f"the second launch ended with {code}")

    def show_main(self, limit=60):
        """Brings up the main window as a user does with the program running: a second launch."""
        if not self.main_window():
            self.launch_again()
        return wait_for(self.main_window, limit, 0.2, "the main window")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def document(self):
        try:
            with open(self.data_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    # --- windows -------------------------------------------------------------------

    def windows(self):
        """The program's mapped top-level windows, as X window ids."""
        out = _xdotool("search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "", check=False)
        return [w for w in out.split()]

    def main_window(self):
        out = _xdotool("search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", f"^{MAIN_TITLE}$",
                       check=False).split()
        return out[0] if out else None

    def panel_window(self):
        """The largest mapped window of the program that is not the main window (the
        receipt or the cloud panel)."""
        main = self.main_window()
        best, area = None, 0
        for w in self.windows():
            if w == main:
                continue
            try:
                _, _, width, height = self.geometry(w)
            except (DeskError, KeyError, ValueError):
                continue
            a = width * height
            if a > area:
                best, area = w, a
        return best

    def painted(self, window):
        return window_painted(window)

    def geometry(self, window):
        """(x, y, width, height) of an X window on the screen."""
        geo = _xdotool("getwindowgeometry", "--shell", window)
        vals = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])

    def capture(self, window, path):
        """Saves the window (an X id, or "root" for the whole screen) as a PNG, cut from the
        screen's pixels as the user sees them (read on its own, the main window came back
        black where a panel of the program lay over it)."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        cmd = ["import", "-silent", "-window", "root"]
        if window != "root":
            x, y, w, h = self.geometry(window)
            cmd += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        r = subprocess.run([*cmd, f"png:{path}"], capture_output=True, text=True)
        if r.returncode != 0:
            raise DeskError(f"capture failed: {r.stderr.strip()}")

    # --- the tray, as the desktop's tray host reads and clicks it -------------------

    def _bus(self):
        from gi.repository import Gio
        return Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def tray_items(self):
        from gi.repository import GLib, Gio
        try:
            reply = self._bus().call_sync(APP_ID, TRAY_MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE,
                                          5000, None)
        except Exception:
            return []
        _, layout = reply.unpack()
        items = []
        for child in layout[2]:
            item_id, props, _ = child
            if props.get("visible", True) and props.get("type") != "separator":
                items.append((item_id, props.get("label", "")))
        return items

    def tray_click(self, label):
        from gi.repository import GLib, Gio
        ids = [i for i, text in self.tray_items() if text == label]
        if not ids:
            raise DeskError(f"no tray item {label!r}; the menu holds {[t for _, t in self.tray_items()]}")
        self._bus().call_sync(APP_ID, TRAY_MENU_PATH, "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)), None,
                              Gio.DBusCallFlags.NONE, 5000, None)

    # --- controls in the page, by accessible name ------------------------------------

    def _accessible_apps(self):
        """The program's processes in the accessibility tree (the window process)."""
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or app.get_process_id() != self.proc.pid:
                    continue
            except Exception:
                continue
            yield app

    def controls(self, name=None):
        """The program's showing accessible objects with a name (all, or those named
        exactly `name`), in tree order, as (role, name, (x, y, w, h)) on the screen."""
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        found = []

        def walk(node, depth):
            if depth > 60:
                return
            try:
                label = node.get_name()
                states = node.get_state_set()
                if label and (name is None or label == name) and states.contains(Atspi.StateType.SHOWING):
                    ext = node.get_extents(Atspi.CoordType.SCREEN)
                    # On the screen: a panel whose page is still starting waits out of sight.
                    if ext.width > 0 and ext.height > 0 and ext.x + ext.width > 0 and ext.y + ext.height > 0:
                        found.append((node.get_role_name(), label, (ext.x, ext.y, ext.width, ext.height)))
                count = node.get_child_count()
            except Exception:
                return
            for i in range(count):
                try:
                    child = node.get_child_at_index(i)
                except Exception:  # the page replaced it while the walk ran
                    continue
                if child is not None:
                    walk(child, depth + 1)

        for app in self._accessible_apps():
            walk(app, 0)
        return found

    def _first(self, name, answer):
        """answer(node, Atspi) for the program's first object with this accessible name for
        which it is not None, or None while there is none."""
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        def walk(node, depth):
            if depth > 60:
                return None
            try:
                if node.get_name() == name:
                    got = answer(node, Atspi)
                    if got is not None:
                        return got
                count = node.get_child_count()
            except Exception:
                return None
            for i in range(count):
                try:
                    child = node.get_child_at_index(i)
                except Exception:
                    continue
                got = walk(child, depth + 1) if child is not None else None
                if got is not None:
                    return got
            return None

        for app in self._accessible_apps():
            got = walk(app, 0)
            if got is not None:
                return got
        return None

    def states(self, name):
        """The state names ("pressed", "focused", ...) of the program's first showing object
        with this accessible name, or an empty set while there is none."""
        def answer(node, Atspi):
            states = node.get_state_set()
            if not states.contains(Atspi.StateType.SHOWING):
                return None
            return {Atspi.StateType(s).value_nick for s in states.get_states()}

        return self._first(name, answer) or set()

    def text_of(self, name):
        """The text held by the program's showing text field with this accessible name, or
        None while there is none."""
        def answer(node, Atspi):
            if not node.get_state_set().contains(Atspi.StateType.EDITABLE):
                return None
            return Atspi.Text.get_text(node, 0, -1)

        return self._first(name, answer)

    def find(self, name, limit=20):
        """The last showing control with this accessible name (dialogs come last in the
        page), waiting until one shows."""
        return wait_for(lambda: (self.controls(name) or [None])[-1], limit, 0.25, f"a control named {name!r}")

    def point(self, x, y):
        """Moves the real pointer to a point of the accessibility tree's coordinates."""
        _xdotool("mousemove", "--sync", str(round(x * self.scale)), str(round(y * self.scale)))

    def click(self, name, limit=20):
        """Clicks the middle of the named control with the real pointer."""
        _, _, (x, y, w, h) = self.find(name, limit)
        self.point(x + w // 2, y + h // 2)
        _xdotool("click", "1")

    def click_until(self, name, done, limit, what):
        """Clicks the named control until `done()` holds, again while it still shows: on a
        loaded machine a click can land while the page is still moving it into place."""
        until = time.monotonic() + limit
        while True:
            self.click(name, limit=max(1, until - time.monotonic()))
            try:
                return wait_for(done, min(10, max(0.5, until - time.monotonic())), 0.2, what)
            except DeskError:
                if time.monotonic() >= until or not self.controls(name):
                    return wait_for(done, max(0.5, until - time.monotonic()), 0.2, what)

    def key(self, keys):
        """Presses keys (xdotool names, e.g. "Escape" or "Right") in the main window."""
        win = self.main_window()
        if win:
            _xdotool("windowfocus", "--sync", win, check=False)
        _xdotool("key", "--clearmodifiers", *keys.split())

    def type_text(self, text):
        _xdotool("type", "--delay", "20", text)


def under_display(argv, env_flag, screen="1440x900"):
    """Re-runs this program on a private virtual display of `screen` ("WxH") with a private
    session bus, unless it already does."""
    if os.environ.get(env_flag) == "1":
        return
    env = dict(os.environ)
    env[env_flag] = "1"
    cmd = ["xvfb-run", "-a", "-s", f"-screen 0 {screen}x24 -nolisten tcp", "dbus-run-session", "--",
           "/usr/bin/python3", *argv]
    os.execvpe("xvfb-run", cmd, env)
