#!/usr/bin/env python3
"""Start-up time, memory and idle CPU of the real program on an X display, side by side
with the two break reminders a Linux user would otherwise install from Debian.

Run it on a display with a session bus, for example:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
      python3 bench/desktop_figures.py --bin build-rel/tide-well

(--day-memory wants a screen of 1200 pixels' height or more, "-screen 0 1920x1200x24").

The peers (Debian's workrave and safeeyes) are installed here with apt-get when they are
missing, with the packages Debian recommends beside them as a plain `apt-get install` would
bring (--no-peers skips them); scripts/setup does not install them. Safe Eyes turns its
idle monitor ("smart pause") off without xprintidle, a recommended package: measured
without it, it would sleep where a user's copy keeps polling. Before it is measured, a
short start with --debug (its log kept in --logs) checks that its break timer and its
plugins run. Each program runs
in its own home, one after another on the same display, within one run. All of them see
the same private bus as their system bus: Safe Eyes will not start without one, and this
program and Workrave then find the same services missing there.

Figures:
  * cold start: from the spawn to the first frame of the main window that shows the page
    itself: captures of the window are taken as fast as they come, and the painted page is
    the first frame with at least half as many colours as the page shows once it settles
    (a blank window or the loading placeholder does not count; the first frame with any
    content is printed beside it). Each run in a fresh home (no page cache of its own, no
    document), after one unmeasured start that brings up the session's shared services
    (the accessibility bus a desktop already runs); median of --runs; in turns with the
    same for an empty WebKitGTK window (bench/empty_webview.c, built here), the floor for a
    program made of GTK windows holding web views (--cold-only stops after these two);
  * PSS of the whole process tree (the program and its WebKit processes), summed from
    /proc/PID/smaps_rollup, and each process's by kind (anonymous memory, mapped files,
    shared memory);
  * CPU seconds per hour of the process tree, measured over --idle-seconds, and its
    context switches per second (every thread's, from /proc/PID/task/TID/status);
  for this program with a fresh document and with --records records, each with only
  the tray and with the main window open on the home page, and for each peer idle in
  its tray; then the ratios to the peers. --only tray skips the cold starts and the main
  window (the tray figures alone, in a third of the time).

Every program runs with the clock at --local-hour (15 by default: an afternoon at work) in
a time zone made for the run, so that the figures do not depend on when the run is made:
the home scene draws the day, dusk or night of the local hour, and only at dusk and at
night does its lantern breathe with fireflies about it (run again with --local-hour 21
for the evening's figures).

With --history N,N,... (for example 0,10000,100000), only documents of N care events over
--years years are measured, with goals, diary notes, trips and receipts in proportion (made by
`tide-harness doc history`, the benchmarks' generator; --harness, beside --bin by default),
each first started once so that it is the program's own file of today: for each, the cold
start to the painted page of the main window (opened at once by a second launch, as a user who
starts the program and clicks it open; median of --runs in fresh homes holding only the
document), the PSS of the whole tree with the main window open, and --taps water taps through
the main window's own buttons (each 300 ms after its card shows, as a user reads it first; a tap
within the card's first paint would time that paint), timed inside the page by bench/tap_probe.js (loaded with the
developer flag TIDE_WELL_DEVTOOLS and TIDE_WELL_PAGE_SCRIPT; its console lines reach the
program's output): from the page handing the command over to the change committed to the
page (the round trip), the page's part of it (from the change arriving, decoded, to the
commit: the page's "tide:snapshot" measure) and the rest (the native side and the transport);
p50 and p95 of each.

With --care-memory, only the main window's web process is followed through a user's day of
care, made through the page by bench/care_probe.js (behind the developer flag, as the taps
above): --care-per-kind confirmations of water, of eyes and of movement, each seen with its
benefit sticker, then --care-rests rests in the rest room (the rest started, ended after
--care-rest-seconds, back home). Its anonymous memory (RssAnon) and its threads are printed
at the start, after the first --care-early of each kind and of the rests, and after the
last, each read while the page holds still; then, per kind, the growth per confirmation
(or rest) after the early ones.

With --day-memory, only the web processes are followed through the day's other paths, on
the real program clicked like a user (tools/desktop/desk.py: the tray's menu over D-Bus, the
controls over AT-SPI, real pointer events): --cloud-answers answers in the cloud (the tray's
👀 开始远眺, the guide's seconds, then 记下这次远眺 in the cloud, then the cloud gone), with
the tray alone and then with the main window open on the home (--cloud-windows), then,
in a new start each, --rest-rounds rounds of the rest room's six scenes (each chosen, a
--rest-seconds eye rest, ended), without and then with the reduced-motion setting. After
each step: the web processes' anonymous memory (Pss_Anon from smaps_rollup, summed), their
threads and image-decoder threads, and the biggest one's resident anonymous memory by the kind
of region that holds it; then the growth per step after the first --day-early (answers) or after
the first round (scenes), and the first round above the home's level. For the answers, the growth
is also fitted through every answer after the early ones (the two ends alone move by a whole
decoded picture, 8 MiB, when one lands while the home's otter swaps its pose). With --collect,
each answer's point is read after the page processes collected their script objects and gave
their free memory back (the web extension's hook under TIDE_WELL_BENCH_COLLECT, on SIGUSR2),
with what the biggest one then holds in its script heap and in the C library's allocator: what
the pages keep, told from what is merely not yet collected.

With --page-turns, only the diary's and the ticket book's page turns are measured, on a
document of --turn-events care events over a year (made as --history makes its documents): the
book opened through the home's buttons, --turns turns each way, each followed frame by frame
inside the page by bench/turn_probe.js (behind the developer flag, as the taps above): the
leaf's poses drawn and their rate, the wait from the click to its first move, and the waits
over 50 ms between frames while it moved (when in the turn each began).

With --fresh-main-only, only the fresh document's main window is measured, twice: with
the user at the desk (a pointer move just before) and with nobody at the desk (no input
for longer than the program's idle threshold); the presence the program saved and the X
server's idle time are printed beside each figure.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "desktop"))
import desk  # noqa: E402
from desk import comm, process_tree as tree  # noqa: E402

APP_ID = "app.tidemark.TideWell"
CLK_TCK = os.sysconf("SC_CLK_TCK")
# Whatever the system bus address was, every program measured here gets the private one.
SYSTEM_BUS = {}


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def app_env(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "TIDE_WELL_TELEMETRY": "off",
        "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1",
    })
    env.update(SYSTEM_BUS)
    # As the desktop tests run it: root under Xvfb has no sandbox, and WebKit draws without
    # compositing, which the program also picks itself without a GPU; WEBKIT_DISABLE_DMABUF_RENDERER=0
    # in the environment forces the DMA-BUF renderer (composited in software GL under Xvfb).
    env.setdefault("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1")
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    env.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    # The peers write their settings there on their first start.
    for folder in ("data", "config", "cache"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    return env


def start_system_bus():
    """A private bus standing in for the system bus (none runs in a container)."""
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.kill()
        proc.wait()
        return None
    SYSTEM_BUS["DBUS_SYSTEM_BUS_ADDRESS"] = address
    return proc


def data_file(home):
    return os.path.join(home, "data", APP_ID, "tide-well.json")


def start(binary, home, login=False):
    """The program in `home`; `login`: as the autostart entry starts it (a user's own launch
    opens the main window, a start at login keeps an onboarded program in the tray)."""
    log = open(os.path.join(home, "app.log"), "ab")
    return subprocess.Popen([binary] + (["--autostart"] if login else []), env=app_env(home), stdout=log, stderr=log)


def build_empty_webview(base):
    """bench/empty_webview.c built with the system compiler, or None when that fails."""
    out = os.path.join(base, "empty-webview")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "empty_webview.c")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True)
    if flags.returncode != 0:
        return None
    built = subprocess.run(["cc", "-O2", "-o", out, src] + flags.stdout.split(), capture_output=True, text=True)
    if built.returncode != 0:
        print(built.stderr, file=sys.stderr)
        return None
    return out


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def visible_windows(pid, name=None):
    argv = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    argv += ["--name", name] if name else ["--name", "."]
    return subprocess.run(argv, capture_output=True, text=True).stdout.split()


def main_window(pid, title="TideMark"):
    out = visible_windows(pid, f"^{title}$")
    return out[0] if out else None


class Screen:
    """Window captures straight from the X server: a capture takes milliseconds, not the
    hundreds an image tool's start-up would add to every frame."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                    ("funcs", ctypes.c_void_p * 6)]

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    IS_VIEWABLE = 2
    Z_PIXMAP = 2

    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Screen.Attributes)]
        x.XGetImage.restype = ctypes.POINTER(Screen.Image)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window that goes away between two calls is an error to ignore, not a reason to exit.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._on_error)
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the X display")

    def colours(self, window, stride=7):
        """Distinct colours among every stride-th pixel of the window, or None when it is not
        on screen."""
        attrs = Screen.Attributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attrs)):
            return None
        if attrs.map_state != Screen.IS_VIEWABLE:
            return None
        image = self.x.XGetImage(self.display, window, 0, 0, attrs.width, attrs.height, 0xFFFFFFFF, Screen.Z_PIXMAP)
        self.x.XSync(self.display, 0)
        if not image:
            return None
        im = image.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        step = max(1, im.bits_per_pixel // 8) * stride
        self.x.XFree(im.data)
        self.x.XFree(image)
        return len({raw[i:i + 3] for i in range(0, len(raw) - 3, step)})


SCREEN = None


def wait_first_paint(proc, limit=60.0, settle=2.0, title="TideMark", t0=None):
    """(first frame with any content, painted page) in seconds from the spawn (or from the
    monotonic time t0), or None.

    Frames are taken until the window's colour count has not grown by half for `settle`
    seconds; the painted page is the first frame with at least half the most colours."""
    t0 = time.monotonic() if t0 is None else t0
    frames = []
    window = None
    content_at = grew_at = None
    most = 0
    while time.monotonic() - t0 < limit:
        if proc.poll() is not None:
            return None
        if window is None:
            found = main_window(proc.pid, title)
            window = int(found) if found else None
        if window is not None:
            colours = SCREEN.colours(window)
            now = time.monotonic() - t0
            if colours is not None:
                frames.append((now, colours))
                if colours > 16 and content_at is None:
                    content_at = now
                if colours > 16 and 2 * colours > 3 * most:
                    grew_at = now
                most = max(most, colours)
            if grew_at is not None and now - grew_at >= settle:
                break
        time.sleep(0.005)
    if content_at is None:
        return None
    painted = next(t for t, c in frames if 2 * c >= most)
    return content_at, painted


def threads(pids):
    """(pid, tid) of every thread of the processes that are still there."""
    for p in pids:
        try:
            tids = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tids:
            yield p, t


def pss_kib(pids):
    per = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        per[p] = int(line.split()[1])
                        break
        except OSError:
            pass
    return per


def cpu_ticks(pids):
    per = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            # utime, stime, cutime, cstime
            per[p] = sum(int(x) for x in fields[11:15])
        except OSError:
            pass
    return per


def settle(seconds):
    time.sleep(seconds)


def private_kib(pids):
    """Memory no other process shares (PSS also counts a share of the libraries, which
    moves with whatever else maps them on the machine)."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kinds_kib(pid):
    """A process's PSS by kind: its heaps and other anonymous memory, mapped files
    (libraries, fonts; their share moves with whatever else maps them) and shared memory."""
    kinds = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Pss_Anon", "Pss_File", "Pss_Shmem"):
                    kinds[key[4:].lower()] = int(rest.split()[0])
    except OSError:
        pass
    return kinds


def report_pss(label, pid):
    pids = tree(pid)
    per = pss_kib(pids)
    total = sum(per.values())
    parts = ", ".join(f"{comm(p)} {v / 1024:.1f}" for p, v in sorted(per.items()))
    print(f"PSS {label}: {total / 1024:.1f} MiB ({parts}; private {private_kib(pids) / 1024:.1f} MiB) "
          f"[{load()}]", flush=True)
    for p in sorted(per):
        kinds = pss_kinds_kib(p)
        if kinds:
            print(f"  {comm(p)}: " + ", ".join(f"{k} {v / 1024:.1f}" for k, v in kinds.items()), flush=True)
    return total


def switches(pids):
    """Context switches so far of every thread of the processes, by (pid, tid)."""
    per = {}
    for p, t in threads(pids):
        try:
            with open(f"/proc/{p}/task/{t}/status") as f:
                per[(p, t)] = sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
        except OSError:
            pass
    return per


def reference_seconds():
    """CPU seconds a fixed loop takes now: this machine's speed swings (a virtual machine's
    neighbours), so a figure is read against it. Best of three, each about half a second."""
    best = None
    for _ in range(3):
        t = time.process_time()
        sum(i * i for i in range(10 ** 7))
        used = time.process_time() - t
        best = used if best is None else min(best, used)
    return best


def cpu_per_hour(label, pid, seconds):
    """(CPU seconds per hour, context switches per second) of the process tree."""
    ref0 = reference_seconds()
    before = cpu_ticks(tree(pid))
    switched_before = switches(tree(pid))
    t0 = time.monotonic()
    time.sleep(seconds)
    after = cpu_ticks(tree(pid))
    switched_after = switches(tree(pid))
    span = time.monotonic() - t0
    ref = (ref0 + reference_seconds()) / 2
    used = sum(after.get(p, 0) - before.get(p, 0) for p in after) / CLK_TCK
    per_hour = used * 3600.0 / span
    per_second = sum(n - switched_before.get(k, 0) for k, n in switched_after.items()) / span
    parts = ", ".join(f"{comm(p)} {(after[p] - before.get(p, 0)) * 3600.0 / CLK_TCK / span:.1f}"
                      for p in sorted(after))
    print(f"CPU {label}: {used:.2f} s over {span:.0f} s = {per_hour:.1f} s per hour "
          f"({100.0 * used / span:.3f} % of one core; {parts}), {per_second:.1f} context switches per second "
          f"[{load()}; reference loop {ref:.2f} s]", flush=True)
    return round(per_hour, 1), round(per_second, 1)


def with_records(doc, n, now_ms):
    """The document with n confirmed care records (and their rewards) over the past year."""
    events, ledger = [], []
    step = max(1, (365 * 86_400_000) // max(n, 1))
    t0 = now_ms - n * step
    for i in range(n):
        t = t0 + i * step
        types = ["water", "eyes"] if i % 3 == 0 else ["movement"]
        eid = f"evt_{t}_{i}"
        events.append({
            "id": eid, "types": types, "source": "systemInferred" if i % 5 == 0 else "user",
            "confirmedByUser": True, "confirmation": "manual", "startTime": t, "endTime": t + 60_000,
            "durationMs": 60_000, "amountMl": 250 if i % 3 == 0 else None,
            "activityKind": None, "note": "喝了一杯温水，感觉好多了" if i % 7 == 0 else None,
            "rewardGranted": True, "createdAt": t,
            "revisions": [{"at": t + 1000, "types": ["water"], "startTime": t - 1000, "endTime": t}] if i % 4 == 0 else [],
            "sessionId": None, "backfill": False,
        })
        for kind in types:
            src = f"{eid}:{kind}"
            ledger.append({"id": f"{src}:energy", "kind": "energy", "amount": 4, "sourceEventId": src, "createdAt": t})
            ledger.append({"id": f"{src}:bond", "kind": "bond", "amount": 1, "sourceEventId": src, "createdAt": t})
    doc["events"] = events + doc.get("events", [])
    doc["ledger"] = ledger + doc.get("ledger", [])
    return doc


def day_key(ms, cutoff_hour):
    """The logical day a moment belongs to, as the program keys it: the local date of the
    moment moved back by the day's cut-off hour."""
    return time.strftime("%Y-%m-%d", time.localtime(ms / 1000 - cutoff_hour * 3600))


def week_key(ms, cutoff_hour):
    """The Monday of that logical day's week."""
    day = time.localtime(ms / 1000 - cutoff_hour * 3600)
    monday = time.mktime((day.tm_year, day.tm_mon, day.tm_mday - day.tm_wday, 12, 0, 0, 0, 0, -1))
    return time.strftime("%Y-%m-%d", time.localtime(monday))


def prepare_home(binary, base, name, records):
    """A home whose document has onboarding done (and records when asked), used today: the
    day's and the week's receipts were already shown, so none prints while it is measured
    and no window but the tray's shows."""
    home = os.path.join(base, name)
    os.makedirs(home)
    proc = start(binary, home)
    for _ in range(300):
        if os.path.exists(data_file(home)):
            break
        time.sleep(0.1)
    time.sleep(2)
    stop(proc)
    with open(data_file(home)) as f:
        doc = json.load(f)
    doc["onboardingDone"] = True
    now_ms = int(time.time() * 1000)
    cutoff = min(int(doc.get("settings", {}).get("work", {}).get("dayCutoffHour", 0) or 0), 6)
    doc["dailySummaryShownOn"] = day_key(now_ms, cutoff)
    doc["weeklySummaryShownWeek"] = week_key(now_ms, cutoff)
    if records:
        doc = with_records(doc, records, now_ms)
    with open(data_file(home), "w") as f:
        json.dump(doc, f, ensure_ascii=False)
    return home


def measure_program(binary, base, name, records, args, figures):
    home = prepare_home(binary, base, name, records)
    proc = start(binary, home, login=True)
    settle(args.settle_seconds)
    out = {"records": records}
    out["trayPssMiB"] = round(report_pss(f"{name}, tray only", proc.pid) / 1024, 1)
    out["trayCpuSecondsPerHour"], out["traySwitchesPerSecond"] = cpu_per_hour(f"{name}, tray only", proc.pid,
                                                                             args.idle_seconds)
    # Tray only means no window at all; one that showed (a receipt, a cloud) is reported.
    shown = visible_windows(proc.pid)
    out["trayWindowsShown"] = len(shown)
    if shown:
        print(f"{name}: NOT tray only, {len(shown)} window(s) shown", flush=True)
    if args.only == "tray":
        stop(proc)
        figures[name] = out
        return
    written_before = io_written(tree(proc.pid))
    # A second launch hands over: the running program shows its main window.
    t0 = time.monotonic()
    subprocess.run([binary], env=app_env(home), timeout=60, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    handed_over = time.monotonic() - t0
    painted = wait_first_paint(proc)
    if painted:
        # From the second launch to the main window's painted page.
        out["openMainMs"] = round((handed_over + painted[1]) * 1000)
        print(f"{name}: main window painted {out['openMainMs']} ms after the second launch [{load()}]", flush=True)
    settle(args.settle_seconds)
    out["mainPssMiB"] = round(report_pss(f"{name}, main window open", proc.pid) / 1024, 1)
    out["mainCpuSecondsPerHour"], out["mainSwitchesPerSecond"] = cpu_per_hour(f"{name}, main window open",
                                                                             proc.pid, args.idle_seconds)
    out["bytesWritten"] = io_written(tree(proc.pid)) - written_before
    stop(proc)
    figures[name] = out


IDLE_AFTER_S = 180  # the program counts the user as idle after this long without input


def x_idle_seconds():
    """The X server's idle time, or None where xprintidle is missing (it comes with the peers)."""
    if not shutil.which("xprintidle"):
        return None
    out = subprocess.run(["xprintidle"], capture_output=True, text=True).stdout.strip()
    return int(out) / 1000 if out.isdigit() else None


def saved_activity(home):
    try:
        with open(data_file(home)) as f:
            return json.load(f).get("runtime", {}).get("activity")
    except (OSError, ValueError):
        return None


def measure_fresh_main(binary, base, args, figures):
    """The fresh document's main window on the home page, at the desk and with nobody there."""
    home = prepare_home(binary, base, "fresh", 0)
    proc = start(binary, home)
    settle(args.settle_seconds)
    subprocess.run([binary], env=app_env(home), timeout=60, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wait_first_paint(proc)
    out = {"records": 0}
    # At the desk: a pointer move resets the X server's idle time.
    subprocess.run(["xdotool", "mousemove", "700", "450"], check=False)
    subprocess.run(["xdotool", "mousemove", "701", "451"], check=False)
    settle(args.settle_seconds)
    out["mainPssMiB"] = round(report_pss("fresh, main window open, at the desk", proc.pid) / 1024, 1)
    out["mainCpuSecondsPerHour"], out["mainSwitchesPerSecond"] = cpu_per_hour(
        "fresh, main window open, at the desk", proc.pid, args.idle_seconds)
    print(f"  program saw: {saved_activity(home)}; X idle {x_idle_seconds()} s", flush=True)
    # Nobody at the desk: wait out the idle threshold (and the tick that notices it).
    wait = IDLE_AFTER_S + 10 - (x_idle_seconds() or 0)
    if wait > 0:
        settle(wait)
    out["restPssMiB"] = round(report_pss("fresh, main window open, nobody at the desk", proc.pid) / 1024, 1)
    out["restCpuSecondsPerHour"], out["restSwitchesPerSecond"] = cpu_per_hour(
        "fresh, main window open, nobody at the desk", proc.pid, args.idle_seconds)
    print(f"  program saw: {saved_activity(home)}; X idle {x_idle_seconds()} s", flush=True)
    stop(proc)
    figures["freshMain"] = out


def name_owned(name):
    """Whether a program owns `name` on the session bus (a launch registers it before its set-up)."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                         capture_output=True, text=True)
    return "true" in out.stdout


def start_with_main(binary, home, env=None):
    """(process, spawn time): a start that opens the main window at once, as a user who starts
    the program and clicks it open: a second launch, made as soon as the first one holds the
    program's name on the bus, hands the main window over to it (a document whose onboarding is
    done opens none by itself)."""
    gone = time.monotonic() + 10
    while name_owned(APP_ID) and time.monotonic() < gone:  # the last run's program leaving the bus
        time.sleep(0.01)
    log = open(os.path.join(home, "app.log"), "ab")
    t0 = time.monotonic()
    proc = subprocess.Popen([binary], env=env or app_env(home), stdout=log, stderr=log)
    while not name_owned(APP_ID):
        if proc.poll() is not None or time.monotonic() - t0 > 60:
            return proc, t0
        time.sleep(0.005)
    subprocess.Popen([binary], env=app_env(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, t0


def history_home(binary, harness, base, name, events, years):
    """A home whose document holds `events` care events over `years` years (goals, notes,
    trips and receipts in proportion: tide-harness doc history, the benchmarks' generator),
    started once so that the program has made it its own (the day rolled over, the
    client id made, the file written as the program writes it); the day's and the week's
    receipts shown already."""
    home = os.path.join(base, name)
    os.makedirs(os.path.join(home, "data", APP_ID), mode=0o700)
    now_ms = int(time.time() * 1000)
    made = subprocess.run([harness, "doc", "history", "--events", str(events), "--years", str(years),
                           "--time", str(now_ms)], capture_output=True, text=True)
    if made.returncode != 0:
        sys.exit(f"tide-harness doc history failed: {made.stderr.strip()}")
    doc = json.loads(made.stdout)
    cutoff = min(int(doc.get("settings", {}).get("work", {}).get("dayCutoffHour", 0) or 0), 6)
    doc["dailySummaryShownOn"] = day_key(now_ms, cutoff)
    doc["weeklySummaryShownWeek"] = week_key(now_ms, cutoff)
    with open(data_file(home), "w") as f:
        json.dump(doc, f, ensure_ascii=False, indent=2)
    size = os.path.getsize(data_file(home))
    proc, _ = start_with_main(binary, home)
    wait_first_paint(proc)
    stop(proc)
    print(f"history{events}: {events} care events over {years} years, {size / 1e6:.1f} MB [{load()}]", flush=True)
    return home


def fresh_copy(home, base, name):
    """A new home holding only `home`'s data file: no page cache, no WebKit data of its own."""
    copy = os.path.join(base, name)
    os.makedirs(os.path.join(copy, "data", APP_ID), mode=0o700)
    shutil.copy(data_file(home), data_file(copy))
    return copy


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(p / 100 * len(ordered) + 0.5) - 1))]


def start_with_probe(binary, home, script_name, plan_name, plan):
    """The program with the main window open and a probe of bench/ run in its page behind the
    developer flag, given its plan: (process, log path, log size before the start)."""
    probe = os.path.join(home, script_name)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), script_name)) as f:
        script = f.read()
    with open(probe, "w") as f:
        f.write(f"window.{plan_name} = {json.dumps(plan)};\n{script}")
    env = app_env(home)
    env.update({"TIDE_WELL_DEVTOOLS": "1", "TIDE_WELL_PAGE_SCRIPT": probe})
    log_path = os.path.join(home, "app.log")
    seen = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    proc, _ = start_with_main(binary, home, env)
    wait_first_paint(proc)
    return proc, log_path, seen


def probe_records(binary, home, script_name, plan_name, plan, tag, seconds):
    """Runs the program with a page probe and gathers the records it logs as `<tag> {json}`
    until it logs `<tag> done` (or `<tag> failed …`), the program ends or `seconds` pass."""
    proc, log_path, seen = start_with_probe(binary, home, script_name, plan_name, plan)
    records, outcome = [], None
    deadline = time.monotonic() + seconds
    while outcome is None and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.5)
        with open(log_path, errors="replace") as f:
            f.seek(seen)
            lines = f.read().splitlines()
        records = [json.loads(m.group(1)) for m in (re.search(tag + r" (\{.*\})", line) for line in lines) if m]
        for line in lines:
            m = re.search(tag + r" (done|failed.*)$", line)
            if m:
                outcome = m.group(1)
    stop(proc)
    if outcome != "done":
        print(f"{tag}: {outcome or 'no end seen'} after {len(records)} records (log {log_path})", flush=True)
    return records


def tap_figures(binary, home, args):
    """Water taps through the main window's own buttons (bench/tap_probe.js in the page, behind
    the developer flag), each timed inside the page: {what: {p50, p95}} in milliseconds."""
    plan = {"taps": args.taps, "gapMs": 700, "startAfterMs": 3000, "readMs": 300}
    taps = probe_records(binary, home, "tap_probe.js", "__TIDE_TAP_PLAN__", plan, "tide-tap", 240 + args.taps * 60)
    spans = {
        "roundTrip": ("sent", "applied"),   # the command handed over .. the change committed
        "pagePart": ("arrived", "applied"),  # the change arrived (decoded) .. committed
        "nativeAndTransport": ("sent", "arrived"),
        "clickToApplied": ("click", "applied"),
        "reply": ("sent", "replied"),
    }
    out = {"taps": len(taps)}
    for what, (a, b) in spans.items():
        values = [t[b] - t[a] for t in taps if t.get(a) is not None and t.get(b) is not None]
        if values:
            out[what] = {"p50": round(percentile(values, 50), 1), "p95": round(percentile(values, 95), 1)}
    return out


def page_turns(binary, harness, base, args, figures):
    """The diary's and the ticket book's page turns as the program draws them
    (bench/turn_probe.js in the page, behind the developer flag), on a document of
    --turn-events care events over a year (its trips and receipts in proportion): per book
    and direction, the poses drawn per turn, per second, and the longest wait between frames."""
    home = history_home(binary, harness, base, "turns", args.turn_events, 1)
    plan = {"turns": args.turns, "gapMs": 600, "startAfterMs": 3000}
    turns = probe_records(binary, home, "turn_probe.js", "__TIDE_TURN_PLAN__", plan, "tide-turn", 240 + args.turns * 20)
    for t in turns:
        print(f"  {t['book']} {t['dir']}: {t['poses']} poses in {t['spanMs']} ms ({t['perSecond']}/s) from "
              f"{t['startMs']} ms after the click, longest frame wait {t['maxGapMs']} ms, "
              f"{t['gapsOver50']} over 50 ms {t['longWaits']}", flush=True)
    for book in ("diary", "tickets"):
        for direction in ("prev", "next"):
            mine = [t for t in turns if t["book"] == book and t["dir"] == direction]
            if not mine:
                continue
            rates = [t["perSecond"] for t in mine]
            out = {"turns": len(mine), "perSecondMedian": statistics.median(rates), "perSecondMin": min(rates),
                   "posesMedian": statistics.median([t["poses"] for t in mine]),
                   "maxFrameWaitMs": max(t["maxGapMs"] for t in mine),
                   "startMsMedian": statistics.median([t["startMs"] for t in mine])}
            figures[f"{book}-{direction}"] = out
            print(f"{book} {direction}: {json.dumps(out)} [{load()}]", flush=True)


def measure_history(binary, harness, base, sizes, args, figures):
    """For each size: cold start to the main window's painted page (median of --runs, each in
    a fresh copy of the home), PSS of the whole tree with the main window open, and the water
    taps timed inside the page."""
    for events in sizes:
        name = f"history{events}"
        home = history_home(binary, harness, base, name, events, args.years)
        out = {"events": events, "years": args.years, "bytes": os.path.getsize(data_file(home))}
        painted, content = [], []
        for i in range(args.runs):
            run_home = fresh_copy(home, base, f"{name}-{i}")
            proc, t0 = start_with_main(binary, run_home)
            t = wait_first_paint(proc, t0=t0)
            if t is None:
                print(f"{name} start {i + 1}: no paint [{load()}]", flush=True)
            else:
                print(f"{name} start {i + 1}: painted page {t[1] * 1000:.0f} ms (first content {t[0] * 1000:.0f} ms) "
                      f"[{load()}]", flush=True)
                content.append(t[0])
                painted.append(t[1])
            if i == args.runs - 1:
                settle(args.settle_seconds)
                out["mainPssMiB"] = round(report_pss(f"{name}, main window open", proc.pid) / 1024, 1)
            stop(proc)
        if painted:
            out["coldStartMs"] = {"runs": [round(t * 1000) for t in painted],
                                  "median": round(statistics.median(painted) * 1000),
                                  "firstContentMedian": round(statistics.median(content) * 1000)}
        if args.taps > 0:
            out["tapMs"] = tap_figures(binary, fresh_copy(home, base, f"{name}-taps"), args)
        print(f"{name}: {json.dumps(out, ensure_ascii=False)} [{load()}]", flush=True)
        figures[name] = out


def history_summary(figures, sizes):
    print("", flush=True)
    print(f"{'care events':>12} {'file MB':>8} {'cold start ms':>14} {'PSS MiB':>8} {'taps':>5}"
          f" {'round trip p50/p95':>19} {'page p50/p95':>13} {'native+IPC p50/p95':>19}", flush=True)
    for events in sizes:
        f = figures.get(f"history{events}")
        if not f:
            continue
        tap = f.get("tapMs", {})

        def pair(key):
            return f"{tap[key]['p50']:.1f}/{tap[key]['p95']:.1f}" if key in tap else "-"

        cold = f.get("coldStartMs", {}).get("median", "-")
        print(f"{events:>12} {f['bytes'] / 1e6:>8.1f} {cold:>14} {f.get('mainPssMiB', '-'):>8} {tap.get('taps', 0):>5}"
              f" {pair('roundTrip'):>19} {pair('pagePart'):>13} {pair('nativeAndTransport'):>19}", flush=True)


def web_processes(pid):
    return [p for p in tree(pid) if comm(p).startswith("WebKitWebProc")]


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def thread_kinds(pid):
    """Thread count of a process and its threads counted by name."""
    names = {}
    for _, t in threads([pid]):
        name = comm(pid, t)
        names[name] = names.get(name, 0) + 1
    return sum(names.values()), names


def care_memory(binary, base, args, figures):
    """The main window's web process through confirmations of each kind and rests made through
    the page (bench/care_probe.js): its anonymous memory and threads at each pause of the probe."""
    home = prepare_home(binary, base, "care", 0)
    pause_s = max(4.0, args.settle_seconds / 2)
    plan = {"perKind": args.care_per_kind, "rests": args.care_rests, "early": args.care_early, "gapMs": 1500,
            "restMs": args.care_rest_seconds * 1000, "pauseMs": int(pause_s * 1000), "startAfterMs": 3000}
    proc, log_path, seen = start_with_probe(binary, home, "care_probe.js", "__TIDE_CARE_PLAN__", plan)
    points, main_pid, outcome = [], None, None
    steps = 3 * args.care_per_kind + args.care_rests
    deadline = time.monotonic() + 300 + steps * (10 + pause_s) + args.care_rests * args.care_rest_seconds
    while outcome is None and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.2)
        with open(log_path, errors="replace") as f:
            f.seek(seen)
            chunk = f.read()
        # Whole lines only: the program may be writing the last one.
        chunk = chunk[:chunk.rfind("\n") + 1]
        seen += len(chunk.encode())
        for line in chunk.splitlines():
            m = re.search(r"tide-care (pause (.+)|done|failed.*)$", line)
            if not m:
                continue
            if not m.group(2):
                outcome = m.group(1)
                continue
            # Read in the middle of the page's pause, after what the last step started settled.
            time.sleep(pause_s * 0.6)
            webs = web_processes(proc.pid)
            if main_pid is None or main_pid not in webs:
                # The main window's page is the biggest web process at the start.
                main_pid = max(webs, key=lambda p: status_kib(p, "RssAnon") or 0) if webs else None
            if main_pid is None:
                outcome = "failed no web process"
                break
            count, names = thread_kinds(main_pid)
            point = {"label": m.group(2), "anonMiB": round((status_kib(main_pid, "RssAnon") or 0) / 1024, 1),
                     "threads": count, "imageDecoders": names.get("ImageDecoder", 0), "webProcesses": len(webs)}
            points.append(point)
            print(f"care memory {point['label']}: web process {main_pid} anon {point['anonMiB']} MiB, "
                  f"{count} threads ({point['imageDecoders']} image decoders), {len(webs)} web processes "
                  f"[{load()}]", flush=True)
    stop(proc)
    if outcome != "done":
        print(f"care memory: {outcome or 'no end seen'} (log {log_path})", flush=True)
    out = {"plan": plan, "points": points}
    at = {p["label"]: p for p in points}
    early, growth = args.care_early, {}
    for kind, last in (("water", args.care_per_kind), ("eyes", args.care_per_kind),
                       ("movement", args.care_per_kind), ("rest", args.care_rests)):
        a, b = at.get(f"{kind} {early}"), at.get(f"{kind} {last}")
        if a and b and last > early:
            growth[kind] = {"anonMiBPerStep": round((b["anonMiB"] - a["anonMiB"]) / (last - early), 2),
                            "threadsPerStep": round((b["threads"] - a["threads"]) / (last - early), 2)}
    out["growthAfterEarly"] = growth
    print("", flush=True)
    print(f"{'point':>14} {'anon MiB':>9} {'threads':>8} {'decoders':>9}", flush=True)
    for p in points:
        print(f"{p['label']:>14} {p['anonMiB']:>9} {p['threads']:>8} {p['imageDecoders']:>9}", flush=True)
    for kind, g in growth.items():
        print(f"{kind}: {g['anonMiBPerStep']} MiB and {g['threadsPerStep']} threads per step after the first {early}",
              flush=True)
    figures["careMemory"] = out


def smaps_kib(pid, key):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def web_figures(root):
    """The web processes' Pss_Anon (MiB, summed), threads and image-decoder threads."""
    webs = web_processes(root)
    anon = sum(smaps_kib(p, "Pss_Anon") for p in webs) / 1024
    count, decoders = 0, 0
    for p in webs:
        n, names = thread_kinds(p)
        count += n
        decoders += names.get("ImageDecoder", 0)
    # Each page's own share, biggest first (the main window's page, the cloud's, ...), and the
    # program's: which process keeps what the sum grows by.
    each = sorted((round(smaps_kib(p, "Pss_Anon") / 1024, 1) for p in webs), reverse=True)
    return {"anonMiB": round(anon, 1), "threads": count, "imageDecoders": decoders, "webProcesses": len(webs),
            "eachAnonMiB": each, "programAnonMiB": round(smaps_kib(root, "Pss_Anon") / 1024, 1)}


def anon_kinds_kib(pid):
    """A process's resident anonymous memory by the kind of region holding it: the C library's
    main heap, the script engine's reservations (regions of a GiB or more: its code and its
    cages), other anonymous regions of a MiB or more (large allocations: pictures' pixels,
    arenas) and smaller ones, and the copied pages of mapped files."""
    kinds = {"heap": 0, "engine": 0, "large": 0, "small": 0, "files": 0}
    try:
        with open(f"/proc/{pid}/smaps") as f:
            kind = None
            for line in f:
                m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$", line)
                if m:
                    size = int(m.group(2), 16) - int(m.group(1), 16)
                    name = m.group(3)
                    if name == "[heap]":
                        kind = "heap"
                    elif name.startswith("/"):
                        kind = "files"
                    elif size >= 1 << 30:
                        kind = "engine"
                    else:
                        kind = "large" if size >= 1 << 20 else "small"
                elif kind and line.startswith("Anonymous:"):
                    kinds[kind] += int(line.split()[1])
    except OSError:
        pass
    return kinds


def collect_pages(app, settle_s=3.0):
    """Asks every web process to collect its pages' script objects and hand free memory back
    (the web extension's hook under TIDE_WELL_BENCH_COLLECT, SIGUSR2), lets that settle and
    returns what the biggest page process then said it holds: its script heap and the C
    library's allocations (MiB), or {}."""
    seen = len(app.log())
    for p in web_processes(app.proc.pid):
        try:
            os.kill(p, signal.SIGUSR2)
        except OSError:
            pass
    time.sleep(settle_s)
    said = re.findall(r"\[tide\] collected \d+ pages: script heap (-?\d+) KiB of -?\d+ KiB, (-?\d+) KiB outside, "
                      r"(-?\d+) objects; malloc in use (\d+) KiB", app.log()[seen:])
    if not said:
        return {}
    heap, outside, objects, in_use = max((tuple(map(int, s)) for s in said), key=lambda s: s[0])
    return {"scriptHeapMiB": round(heap / 1024, 1), "scriptOutsideMiB": round(outside / 1024, 1),
            "scriptObjects": objects, "mallocMiB": round(in_use / 1024, 1)}


def day_point(app, label, points, settle_s, collect=False):
    time.sleep(settle_s)
    said = collect_pages(app) if collect else {}
    point = {"label": label, **web_figures(app.proc.pid), **said}
    webs = web_processes(app.proc.pid)
    if webs:
        biggest = max(webs, key=lambda p: smaps_kib(p, "Pss_Anon"))
        point["biggestKindsMiB"] = {k: round(v / 1024, 1) for k, v in anon_kinds_kib(biggest).items()}
    points.append(point)
    print(f"day memory {label}: anon {point['anonMiB']} MiB {point['eachAnonMiB']}, {point['threads']} threads "
          f"({point['imageDecoders']} image decoders) in {point['webProcesses']} web processes; "
          f"program {point['programAnonMiB']} MiB; biggest by kind {point.get('biggestKindsMiB')}"
          + (f"; collected: script heap {said['scriptHeapMiB']} MiB (+{said['scriptOutsideMiB']} outside, "
             f"{said['scriptObjects']} objects), malloc {said['mallocMiB']} MiB" if said else "") + f" [{load()}]",
          flush=True)
    return point


def click_prefixed(app, prefix, limit=60):
    """Clicks the last showing button whose accessible name starts with `prefix`."""
    def found():
        hits = [c for c in app.controls() if c[0] in ("push button", "toggle button") and c[1].startswith(prefix)]
        return hits[-1] if hits else None
    _, _, (x, y, w, h) = desk.wait_for(found, limit, 0.25, f"a button named {prefix}…")
    app.point(x + w // 2, y + h // 2)
    subprocess.run(["xdotool", "click", "1"], check=False)


def cloud_answers(binary, harness, args, main=False):
    """--cloud-answers eyes guides from the tray answered in the cloud, the tray alone open,
    or (`main`) with the main window open on the home beside it."""
    tz = desk.daytime_zone(args.local_hour)
    data = desk.onboarded_folder(harness, tz)
    points = []
    env = {"TIDE_WELL_BENCH_COLLECT": "1"} if args.collect else None
    with desk.App(binary, data=data, tz=tz, receipts_seen=True, env=env) as app:
        if main:
            app.start(limit=120)
            win = app.show_main(limit=120)
            desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
            app.find("休息一会", limit=120)
        else:
            app.start(limit=120, login=True)
        day_point(app, "start", points, args.settle_seconds, args.collect)
        seconds = None
        for n in range(1, args.cloud_answers + 1):
            item = next((t for _, t in app.tray_items() if t.startswith("👀 开始远眺")), None)
            if not item:
                raise desk.DeskError(f"no eyes guide in the tray: {app.tray_items()}")
            seconds = seconds or int(re.search(r"(\d+)", item).group(1))
            app.tray_click(item)
            app.find("我已经做了", limit=60)
            time.sleep(seconds)
            app.click("记下这次远眺", limit=60)
            desk.wait_for(lambda: sum(1 for e in (app.document() or {}).get("events", [])
                                      if "eyes" in e.get("types", [])) >= n, 60, 0.2, f"answer {n} saved")
            desk.wait_for(lambda: not app.controls("记下这次远眺") and
                          not any(c[1].startswith("身体正在：") for c in app.controls()),
                          60, 0.2, f"answer {n}'s cloud to close")
            day_point(app, f"answer {n}", points, 2.0, args.collect)
        day_point(app, "a minute later", points, 60, args.collect)
    shutil.rmtree(data, ignore_errors=True)
    return points


SCENES = ["雨天小屋", "海边放空", "森林漫步", "篝火夜晚", "午后咖啡", "雪天休息"]


def rest_rounds(binary, harness, args, reduced):
    """--rest-rounds rounds of the six scenes in the rest room, a --rest-seconds eye rest each."""
    tz = desk.daytime_zone(args.local_hour)
    data = desk.onboarded_folder(harness, tz, reduced_motion=reduced or None)
    points = []
    with desk.App(binary, data=data, tz=tz, receipts_seen=True) as app:
        app.start(limit=120)
        win = app.show_main(limit=120)
        desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
        # The drawer of scenes hangs below the dock and runs past the foot of a window shorter
        # than about 1100 pixels, where its last scenes cannot be clicked: the window is made
        # taller (on a screen of 1200 pixels or more).
        subprocess.run(["xdotool", "windowmove", "--sync", win, "0", "0"], check=False)
        subprocess.run(["xdotool", "windowsize", "--sync", win, "1200", "1140"], check=False)
        app.find("休息一会", limit=120)
        day_point(app, "home", points, args.settle_seconds)
        app.click("休息一会", limit=60)
        app.find("切换暖屋声景", limit=60)
        for r in range(1, args.rest_rounds + 1):
            for scene in SCENES:
                app.click("切换暖屋声景", limit=60)
                app.find("换一处声景", limit=30)
                click_prefixed(app, scene, limit=30)
                desk.wait_for(lambda: not app.controls("换一处声景"), 30, 0.2, "the drawer to close")
                click_prefixed(app, f"闭上眼，养会儿神，{scene}", limit=60)
                app.find("结束休息", limit=60)
                time.sleep(args.rest_seconds)
                app.click("结束休息", limit=60)
                app.find("切换暖屋声景", limit=60)
                day_point(app, f"round {r} {scene}", points, 2.0)
        day_point(app, "a minute later", points, 60)
    shutil.rmtree(data, ignore_errors=True)
    return points


def day_memory(binary, harness, args, figures):
    out = {"cloud": cloud_answers(binary, harness, args) if args.cloud_answers > 0 and args.cloud_windows != "main" else [],
           "cloudMain": cloud_answers(binary, harness, args, main=True)
           if args.cloud_answers > 0 and args.cloud_windows != "tray" else []}
    for reduced in (False, True):
        out["restReduced" if reduced else "rest"] = rest_rounds(binary, harness, args, reduced) if args.rest_rounds > 0 else []
    print("", flush=True)
    summary_out = {}
    for key in ("cloud", "cloudMain"):
        cloud = {p["label"]: p for p in out[key]}
        a, b = cloud.get(f"answer {args.day_early}"), cloud.get(f"answer {args.cloud_answers}")
        if not (a and b and args.cloud_answers > args.day_early):
            continue
        steps = args.cloud_answers - args.day_early
        summary_out[key] = {"anonMiBPerAnswer": round((b["anonMiB"] - a["anonMiB"]) / steps, 2),
                            "decodersPerAnswer": round((b["imageDecoders"] - a["imageDecoders"]) / steps, 2),
                            "threadsPerAnswer": round((b["threads"] - a["threads"]) / steps, 2),
                            "startMiB": cloud["start"]["anonMiB"], "lastMiB": b["anonMiB"],
                            "decodersLast": b["imageDecoders"]}
        # The two ends alone move by a whole decoded picture (8 MiB) when one lands while the
        # otter swaps its pose: the slope fitted through every answer after the early ones too.
        after = [(n, cloud[f"answer {n}"]) for n in range(args.day_early, args.cloud_answers + 1)
                 if f"answer {n}" in cloud]
        for field, name in (("anonMiB", "anonMiBPerAnswerFitted"), ("scriptHeapMiB", "scriptHeapMiBPerAnswer"),
                            ("mallocMiB", "mallocMiBPerAnswer")):
            xs = [n for n, p in after if field in p]
            if len(xs) >= 2:
                ys = [p[field] for _, p in after if field in p]
                mx, my = statistics.fmean(xs), statistics.fmean(ys)
                summary_out[key][name] = round(sum((x - mx) * (y - my) for x, y in zip(xs, ys)) /
                                               sum((x - mx) ** 2 for x in xs), 2)
    for key in ("rest", "restReduced"):
        pts = {p["label"]: p for p in out[key]}
        home = pts.get("home")
        first = pts.get(f"round 1 {SCENES[-1]}")
        last = pts.get(f"round {args.rest_rounds} {SCENES[-1]}")
        if home and first and last and args.rest_rounds > 1:
            steps = (args.rest_rounds - 1) * len(SCENES)
            summary_out[key] = {"homeMiB": home["anonMiB"], "firstRoundAboveHomeMiB": round(first["anonMiB"] - home["anonMiB"], 1),
                                "anonMiBPerRestAfterFirstRound": round((last["anonMiB"] - first["anonMiB"]) / steps, 2),
                                "decodersPerRestAfterFirstRound": round((last["imageDecoders"] - first["imageDecoders"]) / steps, 2),
                                "threadsPerRestAfterFirstRound": round((last["threads"] - first["threads"]) / steps, 2),
                                "lastMiB": last["anonMiB"], "decodersLast": last["imageDecoders"]}
    out["summary"] = summary_out
    for key, g in summary_out.items():
        print(f"{key}: {json.dumps(g, ensure_ascii=False)}", flush=True)
    figures["dayMemory"] = out


def io_written(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/io") as f:
                for line in f:
                    if line.startswith("write_bytes:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def safeeyes_home(home):
    # Its first start copies its settings into these folders but does not make them.
    os.makedirs(os.path.join(home, "config", "safeeyes", "style"), exist_ok=True)


def safeeyes_check(home, logs):
    """Whether Safe Eyes runs its break timer and its idle monitor: a short start with
    --debug in a throwaway home; its log is kept in `logs`."""
    safeeyes_home(home)
    log_path = os.path.join(logs, "safeeyes-check.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(["safeeyes", "--debug"], env=app_env(home), stdout=log, stderr=log)
        time.sleep(8)
        stop(proc)
    with open(log_path, errors="replace") as f:
        text = f.read()
    plugins = sorted(set(re.findall(r"Successfully loaded <module '(\w+)\.plugin'", text)))
    timer = re.search(r"Waiting for (\d+) minutes until next break", text)
    print(f"safeeyes: plugins loaded {', '.join(plugins) or 'none'}; break timer "
          f"{'waiting ' + timer.group(1) + ' minutes' if timer else 'NOT started'} (log {log_path})", flush=True)
    ok = timer is not None and "smartpause" in plugins
    if not ok:
        print("safeeyes: NOT running as a user has it (the idle monitor or the break timer is off)", flush=True)
    return {"plugins": plugins, "breakTimer": timer is not None, "asAUserHasIt": ok}


# Each peer with the commands it runs and the Debian package of each: Safe Eyes' idle
# monitor runs xprintidle every two seconds, and Debian recommends it.
PEERS = {
    "workrave": {"commands": {"workrave": "workrave"}, "argv": ["workrave"], "home": None, "check": None},
    "safeeyes": {"commands": {"safeeyes": "safeeyes", "xprintidle": "xprintidle"}, "argv": ["safeeyes"],
                 "home": safeeyes_home, "check": safeeyes_check},
}


def ensure_peers(names):
    def missing_packages():
        return [pkg for n in names for cmd, pkg in PEERS[n]["commands"].items() if not shutil.which(cmd)]
    missing = missing_packages()
    if missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        print(f"installing {', '.join(missing)} from Debian", flush=True)
        # With the recommended packages, as a user's `apt-get install` brings them.
        subprocess.run(["apt-get", "install", "-y", *missing], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        still = missing_packages()
        if still:
            print(f"not installed: {', '.join(still)}", flush=True)
    return [n for n in names if shutil.which(PEERS[n]["argv"][0])]


def measure_peer(name, base, args, figures, logs):
    home = os.path.join(base, f"peer-{name}")
    os.makedirs(home)
    env = app_env(home)
    if PEERS[name]["home"]:
        PEERS[name]["home"](home)
    check = PEERS[name]["check"](os.path.join(base, f"peer-{name}-check"), logs) if PEERS[name]["check"] else None
    log_path = os.path.join(home, "peer.log")
    with open(log_path, "ab") as log:
        proc = subprocess.Popen(PEERS[name]["argv"], env=env, stdout=log, stderr=log)
    settle(args.settle_seconds)
    if proc.poll() is not None:
        kept = os.path.join(logs, f"{name}.log")
        shutil.copy(log_path, kept)
        print(f"{name}: ended by itself with {proc.returncode}; its output is kept in {kept}", flush=True)
        return
    out = {"trayPssMiB": round(report_pss(f"{name}, idle", proc.pid) / 1024, 1)}
    if check:
        out["check"] = check
    out["trayCpuSecondsPerHour"], out["traySwitchesPerSecond"] = cpu_per_hour(f"{name}, idle", proc.pid,
                                                                             args.idle_seconds)
    stop(proc)
    figures[name] = out


def cold_starts(programs, base, runs):
    """Cold starts of each (name, binary, window title), taken in turns so that every
    program meets the same load; {name: figures} for those that painted."""
    # Unmeasured: the first start in a session brings up its shared services.
    for name, binary, title in programs:
        home = os.path.join(base, f"{name}-warm-up")
        os.makedirs(home)
        proc = start(binary, home)
        wait_first_paint(proc, title=title)
        stop(proc)
    content = {name: [] for name, _, _ in programs}
    painted = {name: [] for name, _, _ in programs}
    for i in range(runs):
        for name, binary, title in programs:
            home = os.path.join(base, f"{name}-{i}")
            os.makedirs(home)
            proc = start(binary, home)
            t = wait_first_paint(proc, title=title)
            stop(proc)
            if t is None:
                print(f"{name} start {i + 1}: no paint [{load()}]", flush=True)
                continue
            print(f"{name} start {i + 1}: painted page {t[1] * 1000:.0f} ms (first content {t[0] * 1000:.0f} ms) "
                  f"[{load()}]", flush=True)
            content[name].append(t[0])
            painted[name].append(t[1])
    return {name: {"runs": [round(t * 1000) for t in painted[name]],
                   "median": round(statistics.median(painted[name]) * 1000),
                   "firstContentMedian": round(statistics.median(content[name]) * 1000),
                   "loadAtEnd": os.getloadavg()[0]}
            for name, _, _ in programs if painted[name]}


def ratio(a, b):
    return round(a / b, 2) if b else None


def summary(figures, peers, records):
    mine = [("fresh", "tray"), ("fresh", "main"), (f"records{records}", "tray"), (f"records{records}", "main")]
    print("", flush=True)
    if any(name in figures for name, _ in mine):
        print(f"{'':34} {'CPU s/hour':>11} {'PSS MiB':>8} {'switches/s':>10}" + "".join(f" {'CPU x ' + p:>14} {'PSS x ' + p:>14}"
                                                            for p in peers if p in figures))
    for name, where in mine:
        if f"{where}CpuSecondsPerHour" not in figures.get(name, {}):
            continue
        cpu = figures[name][f"{where}CpuSecondsPerHour"]
        pss = figures[name][f"{where}PssMiB"]
        sw = figures[name][f"{where}SwitchesPerSecond"]
        row = f"{name + (', tray only' if where == 'tray' else ', main window open'):34} {cpu:11.1f} {pss:8.1f} {sw:10.1f}"
        for p in peers:
            if p in figures:
                row += f" {ratio(cpu, figures[p]['trayCpuSecondsPerHour']) or 0:14.2f}" \
                       f" {ratio(pss, figures[p]['trayPssMiB']) or 0:14.2f}"
        print(row, flush=True)
    for p in peers:
        if p in figures:
            print(f"{p + ', idle':34} {figures[p]['trayCpuSecondsPerHour']:11.1f} {figures[p]['trayPssMiB']:8.1f}"
                  f" {figures[p]['traySwitchesPerSecond']:10.1f}", flush=True)
    cold = figures.get("coldStartMs")
    if cold:
        print(f"cold start to the painted page: median {cold['median']} ms of {cold['runs']} "
              f"(first content: median {cold['firstContentMedian']} ms)", flush=True)
    floor = figures.get("emptyWebViewColdStartMs")
    if floor:
        print(f"an empty WebKitGTK window, for scale: median {floor['median']} ms of {floor['runs']} "
              f"(the same runs' load: {floor['loadAtEnd']:.1f})", flush=True)


def set_local_hour(hour):
    """Puts this process, and every program it starts, in a zone where it is now `hour`."""
    utc = time.gmtime()
    offset = (hour - utc.tm_hour + 12) % 24 - 12  # hours east of UTC, in -12..11
    # A named zone, which the page's clock (ICU) knows too; the Etc zones count hours west of UTC.
    os.environ["TZ"] = f"Etc/GMT{-offset:+d}"
    time.tzset()
    print(f"local time {time.strftime('%H:%M')} (TZ={os.environ['TZ']})", flush=True)


def main():
    global SCREEN
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--records", type=int, default=10_000)
    ap.add_argument("--idle-seconds", type=int, default=60)
    ap.add_argument("--settle-seconds", type=int, default=15)
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--cold-only", action="store_true",
                    help="only the cold starts (the program's and an empty web view's), no idle figures")
    ap.add_argument("--only-records", action="store_true",
                    help="measure only the document with --records records (tray, then main window): "
                         "no cold starts, no fresh document, no peers")
    ap.add_argument("--fresh-main-only", action="store_true",
                    help="only the fresh document's main window, at the desk and with nobody there")
    ap.add_argument("--logs", default=os.path.join(tempfile.gettempdir(), "tide-figures-logs"),
                    help="where the output of a program that ended by itself, and the peers' checks, are kept")
    ap.add_argument("--only", choices=["all", "tray"], default="all",
                    help="tray: the tray-only figures and the peers, no cold starts and no main window")
    ap.add_argument("--local-hour", type=int, default=15, choices=range(24), metavar="0-23",
                    help="the local hour every program (and this script's day keys) runs at")
    ap.add_argument("--history", metavar="N,N,...",
                    help="only documents of N care events over --years years (for example 0,10000,100000): "
                         "cold start to the main window's painted page, PSS with it open and --taps water "
                         "taps timed inside the page, for each")
    ap.add_argument("--years", type=int, default=10, help="the years a --history document spans")
    ap.add_argument("--taps", type=int, default=50, help="water taps per --history document (0: none)")
    ap.add_argument("--harness", help="tide-harness, which makes the --history documents (default: beside --bin)")
    ap.add_argument("--page-turns", action="store_true",
                    help="only the diary's and the ticket book's page turns, poses drawn per second")
    ap.add_argument("--turns", type=int, default=5, help="--page-turns: turns each way in each book")
    ap.add_argument("--turn-events", type=int, default=3000,
                    help="--page-turns: care events of the document (its receipts in proportion)")
    ap.add_argument("--care-memory", action="store_true",
                    help="only the main window's web process through confirmations and rests made through the page")
    ap.add_argument("--care-per-kind", type=int, default=50, help="--care-memory: confirmations of each kind")
    ap.add_argument("--care-rests", type=int, default=20, help="--care-memory: rests in the rest room")
    ap.add_argument("--care-early", type=int, default=5,
                    help="--care-memory: the first confirmations (and rests) left out of the growth per step")
    ap.add_argument("--care-rest-seconds", type=int, default=10, help="--care-memory: how long each rest lasts")
    ap.add_argument("--day-memory", action="store_true",
                    help="only the web processes through answers in the cloud and rounds of the rest room's scenes")
    ap.add_argument("--cloud-answers", type=int, default=20, help="--day-memory: eyes guides answered in the cloud")
    ap.add_argument("--cloud-windows", choices=["both", "tray", "main"], default="both",
                    help="--day-memory: the answers with the tray alone, with the main window open, or both in turn")
    ap.add_argument("--collect", action="store_true",
                    help="--day-memory: each point of the cloud's answers read after the page processes collected "
                         "their script objects and gave free memory back (the developer flag's hook): what is kept, "
                         "not what is yet to be collected")
    ap.add_argument("--rest-rounds", type=int, default=3, help="--day-memory: rounds of the six scenes (0: none)")
    ap.add_argument("--rest-seconds", type=int, default=15, help="--day-memory: each scene's eye rest")
    ap.add_argument("--day-early", type=int, default=5,
                    help="--day-memory: the first answers left out of the growth per answer")
    args = ap.parse_args()
    set_local_hour(args.local_hour)
    binary = os.path.abspath(args.bin)
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")
    SCREEN = Screen()
    os.makedirs(args.logs, exist_ok=True)

    figures = {"loadAtStart": os.getloadavg()[0]}
    print(f"start [{load()}]", flush=True)
    system_bus = start_system_bus()
    base = tempfile.mkdtemp(prefix="tide-figures-")
    try:
        if args.history:
            sizes = [int(n) for n in args.history.split(",") if n.strip()]
            harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
            measure_history(binary, harness, base, sizes, args, figures)
            figures["loadAtEnd"] = os.getloadavg()[0]
            history_summary(figures, sizes)
            print(json.dumps(figures, ensure_ascii=False), flush=True)
            return
        if args.page_turns:
            harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
            page_turns(binary, harness, base, args, figures)
            figures["loadAtEnd"] = os.getloadavg()[0]
            print(json.dumps(figures, ensure_ascii=False), flush=True)
            return
        if args.day_memory:
            harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
            day_memory(binary, harness, args, figures)
            figures["loadAtEnd"] = os.getloadavg()[0]
            print(json.dumps(figures, ensure_ascii=False), flush=True)
            return
        if args.care_memory:
            care_memory(binary, base, args, figures)
            figures["loadAtEnd"] = os.getloadavg()[0]
            print(json.dumps(figures, ensure_ascii=False), flush=True)
            return
        if args.fresh_main_only:
            measure_fresh_main(binary, base, args, figures)
            figures["loadAtEnd"] = os.getloadavg()[0]
            print(json.dumps(figures, ensure_ascii=False), flush=True)
            return
        peers = [] if args.no_peers or args.cold_only or args.only_records else ensure_peers(list(PEERS))
        if not args.only_records and args.only == "all":
            # An empty WebKitGTK window in turns with the program: the floor for this design.
            programs = [("cold", binary, "TideMark")]
            empty = build_empty_webview(base)
            if empty:
                programs.append(("empty web view", empty, "empty-webview"))
            else:
                print("empty web view: not built (no compiler or no WebKitGTK headers)", flush=True)
            colds = cold_starts(programs, base, args.runs)
            if "cold" in colds:
                figures["coldStartMs"] = colds["cold"]
            if "empty web view" in colds:
                figures["emptyWebViewColdStartMs"] = colds["empty web view"]
        if args.cold_only:
            summary(figures, [], args.records)
            print(json.dumps(figures, ensure_ascii=False), flush=True)
            return
        if not args.only_records:
            measure_program(binary, base, "fresh", 0, args, figures)
        measure_program(binary, base, f"records{args.records}", args.records, args, figures)
        for name in peers:
            measure_peer(name, base, args, figures, args.logs)

        for name in peers:
            if name not in figures:
                continue
            peer = figures[name]
            for mine in ("fresh", f"records{args.records}"):
                m = figures[mine]
                ratios = figures.setdefault("ratios", {})[f"{mine}/{name}"] = {
                    "trayCpu": ratio(m["trayCpuSecondsPerHour"], peer["trayCpuSecondsPerHour"]),
                    "trayPss": ratio(m["trayPssMiB"], peer["trayPssMiB"]),
                }
                if "mainCpuSecondsPerHour" in m:
                    ratios["mainCpu"] = ratio(m["mainCpuSecondsPerHour"], peer["trayCpuSecondsPerHour"])
                    ratios["mainPss"] = ratio(m["mainPssMiB"], peer["trayPssMiB"])
        figures["loadAtEnd"] = os.getloadavg()[0]
        summary(figures, peers, args.records)
        print(json.dumps(figures, ensure_ascii=False), flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)
        if system_bus:
            system_bus.terminate()
            system_bus.wait()


if __name__ == "__main__":
    main()
