#!/usr/bin/env python3
"""Start-up time, memory and idle CPU of the real program on an X display.

Run it on a display with a session bus, for example:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
      python3 bench/desktop_figures.py --bin build-rel/tide-well

Figures:
  * cold start: from the spawn to the first frame of the main window that shows the
    page (a capture of the window with more than a handful of colours), each run in a
    fresh home (no page cache of its own, no document);
  * PSS of the whole process tree (the program and its WebKit processes), summed from
    /proc/PID/smaps_rollup, with only the tray (onboarding done, no window shown) and
    with the main window open;
  * CPU time of the process tree while it idles in the tray, over --idle-seconds and
    scaled to ten minutes.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

APP_ID = "app.tidemark.TideWell"
CLK_TCK = os.sysconf("SC_CLK_TCK")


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
    # As the desktop tests run it: root under Xvfb has neither sandbox nor DMA-BUF.
    env.setdefault("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1")
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    env.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    return env


def data_file(home):
    return os.path.join(home, "data", APP_ID, "tide-well.json")


def start(binary, home):
    log = open(os.path.join(home, "app.log"), "ab")
    return subprocess.Popen([binary], env=app_env(home), stdout=log, stderr=log)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main_window(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^TideMark$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def painted(window):
    """True when the window's pixels hold more than a plain background."""
    cap = subprocess.run(["import", "-silent", "-window", window, "-depth", "8", "rgb:-"], capture_output=True)
    if cap.returncode != 0 or not cap.stdout:
        return False
    raw = cap.stdout
    colours = {raw[i:i + 3] for i in range(0, len(raw) - 2, 3 * 7)}
    return len(colours) > 16


def wait_first_paint(proc, limit=60.0):
    t0 = time.monotonic()
    while time.monotonic() - t0 < limit:
        if proc.poll() is not None:
            return None
        w = main_window(proc.pid)
        if w and painted(w):
            return time.monotonic() - t0
        time.sleep(0.02)
    return None


def tree(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(name))
        except OSError:
            continue
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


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


def report_pss(label, pid):
    per = pss_kib(tree(pid))
    total = sum(per.values())
    parts = ", ".join(f"{comm(p)} {v / 1024:.1f}" for p, v in sorted(per.items()))
    print(f"PSS {label}: {total / 1024:.1f} MiB ({parts})")
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--idle-seconds", type=int, default=180)
    ap.add_argument("--settle-seconds", type=int, default=20)
    args = ap.parse_args()
    binary = os.path.abspath(args.bin)
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")

    figures = {}
    base = tempfile.mkdtemp(prefix="tide-figures-")
    try:
        # Cold starts, each in a fresh home.
        times = []
        for i in range(args.runs):
            home = os.path.join(base, f"cold-{i}")
            os.makedirs(home)
            proc = start(binary, home)
            t = wait_first_paint(proc)
            stop(proc)
            print(f"cold start {i + 1}: " + (f"{t * 1000:.0f} ms" if t is not None else "no paint"))
            if t is not None:
                times.append(t)
        if times:
            figures["coldStartMs"] = {"runs": [round(t * 1000) for t in times],
                                      "median": round(statistics.median(times) * 1000)}

        # Tray only: the first run's document with onboarding done shows no window.
        home = os.path.join(base, "cold-0")
        with open(data_file(home)) as f:
            doc = json.load(f)
        doc["onboardingDone"] = True
        with open(data_file(home), "w") as f:
            json.dump(doc, f, indent=2, ensure_ascii=False)
        proc = start(binary, home)
        settle(args.settle_seconds)
        figures["pssTrayMiB"] = round(report_pss("tray only", proc.pid) / 1024, 1)

        before = cpu_ticks(tree(proc.pid))
        t0 = time.monotonic()
        time.sleep(args.idle_seconds)
        after = cpu_ticks(tree(proc.pid))
        span = time.monotonic() - t0
        used = sum(after.get(p, 0) - before.get(p, 0) for p in after) / CLK_TCK
        per10 = used * 600.0 / span
        print(f"CPU idle in the tray: {used:.2f} s over {span:.0f} s = {per10:.2f} s per 10 min "
              f"({100.0 * used / span:.3f} % of one core)")
        figures["idleCpu"] = {"seconds": round(used, 2), "overSeconds": round(span),
                              "per10MinSeconds": round(per10, 2), "percentOfCore": round(100.0 * used / span, 3)}

        # A second launch hands over: the running program shows its main window.
        subprocess.run([binary], env=app_env(home), timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wait_first_paint(proc)
        settle(args.settle_seconds)
        figures["pssMainMiB"] = round(report_pss("main window open", proc.pid) / 1024, 1)
        stop(proc)
        print(json.dumps(figures))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
