#!/usr/bin/env python3
"""CPU of the real program while an eye rest runs in the rest room.

Run it on a display with a session bus and a tray host, for example:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
      python3 bench/rest_cpu.py --bin build/tide-well [--shot docs/rest-room.png]

The rest room is opened from the tray's rest item (over the exported menu), an eye rest
is started from the keyboard (its primary button), and the CPU time of the whole process
tree (the program and its WebKit processes) is read from /proc over --seconds: once with
motion (loop video, dim veil) and once with the reduced-motion setting on. Figures are
printed as percent of one core.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_figures import CLK_TCK, app_env, cpu_ticks, data_file, main_window, start, stop, tree, wait_first_paint  # noqa: E402

MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu"
REST_LABEL = "🛋️ 进暖屋歇 5 分钟"


def gdbus(home, *args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", "app.tidemark.TideWell", "--object-path", MENU_PATH, *args],
                          env=app_env(home), capture_output=True, text=True, timeout=10)


def click_tray(home, label, limit=30.0):
    t0 = time.monotonic()
    while time.monotonic() - t0 < limit:
        layout = gdbus(home, "--method", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
        m = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout.stdout)
        if m:
            gdbus(home, "--method", "com.canonical.dbusmenu.Event", m.group(1), "clicked", "<0>", "0")
            return True
        time.sleep(0.5)
    return False


def seed(binary, home, reduced):
    """A document with onboarding done (and the motion setting), written by the program itself."""
    proc = start(binary, home)
    wait_first_paint(proc)
    stop(proc)
    with open(data_file(home)) as f:
        doc = json.load(f)
    doc["onboardingDone"] = True
    doc["settings"]["access"]["reducedMotion"] = reduced
    with open(data_file(home), "w") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)


def measure(binary, home, seconds, shot):
    proc = start(binary, home)
    try:
        time.sleep(8)
        if not click_tray(home, REST_LABEL):
            sys.exit("the tray's rest item was not found")
        if wait_first_paint(proc) is None:
            sys.exit("the main window never painted")
        time.sleep(3)
        window = main_window(proc.pid)
        # Focus starts on "回到小家"; the eye rest's button is six stops later.
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=app_env(home))
        subprocess.run(["xdotool", "key", "--window", window, "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"], env=app_env(home))
        time.sleep(5)
        if shot:
            subprocess.run(["import", "-silent", "-window", window, shot], check=False)
        pids = tree(proc.pid)
        before = cpu_ticks(pids)
        t0 = time.monotonic()
        time.sleep(seconds)
        after = cpu_ticks(tree(proc.pid))
        span = time.monotonic() - t0
        used = sum(after.get(p, 0) - before.get(p, 0) for p in after) / CLK_TCK
        return 100.0 * used / span
    finally:
        stop(proc)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--shot", default=None, help="save a capture of the room with motion here")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")
    binary = os.path.abspath(args.bin)
    base = tempfile.mkdtemp(prefix="tide-rest-cpu-")
    figures = {}
    try:
        for name, reduced in (("motion", False), ("reducedMotion", True)):
            home = os.path.join(base, name)
            os.makedirs(home)
            seed(binary, home, reduced)
            pct = measure(binary, home, args.seconds, args.shot if not reduced else None)
            print(f"eye rest, {name}: {pct:.1f} % of one core over {args.seconds} s")
            figures[name] = round(pct, 1)
        print(json.dumps(figures))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
