#!/usr/bin/env python3
"""Start-up time, memory and idle CPU of the real program on an X display, side by side
with the two break reminders a Linux user would otherwise install from Debian.

Run it on a display with a session bus, for example:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
      python3 bench/desktop_figures.py --bin build-rel/tide-well

The peers (Debian's workrave and safeeyes) are installed here with apt-get when they are
missing (--no-peers skips them); scripts/setup does not install them. Each program runs
in its own home, one after another on the same display, within one run.

Figures:
  * cold start: from the spawn to the first frame of the main window that shows the
    page (a capture of the window with more than a handful of colours), each run in a
    fresh home (no page cache of its own, no document); median of --runs;
  * PSS of the whole process tree (the program and its WebKit processes), summed from
    /proc/PID/smaps_rollup;
  * CPU seconds per hour of the process tree, measured over --idle-seconds;
  for this program with a fresh document and with --records records, each with only
  the tray and with the main window open on the home page, and for each peer idle in
  its tray; then the ratios to the peers.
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
    # The peers write their settings there on their first start.
    for folder in ("data", "config", "cache"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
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
    print(f"PSS {label}: {total / 1024:.1f} MiB ({parts})", flush=True)
    return total


def cpu_per_hour(label, pid, seconds):
    before = cpu_ticks(tree(pid))
    t0 = time.monotonic()
    time.sleep(seconds)
    after = cpu_ticks(tree(pid))
    span = time.monotonic() - t0
    used = sum(after.get(p, 0) - before.get(p, 0) for p in after) / CLK_TCK
    per_hour = used * 3600.0 / span
    print(f"CPU {label}: {used:.2f} s over {span:.0f} s = {per_hour:.1f} s per hour "
          f"({100.0 * used / span:.3f} % of one core)", flush=True)
    return round(per_hour, 1)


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


def prepare_home(binary, base, name, records):
    """A home whose document has onboarding done (and records when asked)."""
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
    if records:
        doc = with_records(doc, records, int(time.time() * 1000))
    with open(data_file(home), "w") as f:
        json.dump(doc, f, ensure_ascii=False)
    return home


def measure_program(binary, base, name, records, args, figures):
    home = prepare_home(binary, base, name, records)
    proc = start(binary, home)
    settle(args.settle_seconds)
    out = {"records": records}
    out["trayPssMiB"] = round(report_pss(f"{name}, tray only", proc.pid) / 1024, 1)
    out["trayCpuSecondsPerHour"] = cpu_per_hour(f"{name}, tray only", proc.pid, args.idle_seconds)
    written_before = io_written(tree(proc.pid))
    # A second launch hands over: the running program shows its main window.
    subprocess.run([binary], env=app_env(home), timeout=60, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wait_first_paint(proc)
    settle(args.settle_seconds)
    out["mainPssMiB"] = round(report_pss(f"{name}, main window open", proc.pid) / 1024, 1)
    out["mainCpuSecondsPerHour"] = cpu_per_hour(f"{name}, main window open", proc.pid, args.idle_seconds)
    out["bytesWritten"] = io_written(tree(proc.pid)) - written_before
    stop(proc)
    figures[name] = out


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


PEERS = {
    "workrave": {"package": "workrave", "argv": ["workrave"]},
    "safeeyes": {"package": "safeeyes", "argv": ["safeeyes"]},
}


def ensure_peers(names):
    missing = [PEERS[n]["package"] for n in names if not shutil.which(PEERS[n]["argv"][0])]
    if not missing:
        return names
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print(f"installing {', '.join(missing)} from Debian", flush=True)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", *missing], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [n for n in names if shutil.which(PEERS[n]["argv"][0])]


def measure_peer(name, base, args, figures):
    home = os.path.join(base, f"peer-{name}")
    os.makedirs(home)
    log = open(os.path.join(home, "peer.log"), "ab")
    proc = subprocess.Popen(PEERS[name]["argv"], env=app_env(home), stdout=log, stderr=log)
    settle(args.settle_seconds)
    if proc.poll() is not None:
        print(f"{name}: ended by itself with {proc.returncode}", flush=True)
        return
    out = {"trayPssMiB": round(report_pss(f"{name}, idle", proc.pid) / 1024, 1)}
    out["trayCpuSecondsPerHour"] = cpu_per_hour(f"{name}, idle", proc.pid, args.idle_seconds)
    stop(proc)
    figures[name] = out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--records", type=int, default=10_000)
    ap.add_argument("--idle-seconds", type=int, default=90)
    ap.add_argument("--settle-seconds", type=int, default=20)
    ap.add_argument("--no-peers", action="store_true")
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
            print(f"cold start {i + 1}: " + (f"{t * 1000:.0f} ms" if t is not None else "no paint"), flush=True)
            if t is not None:
                times.append(t)
        if times:
            figures["coldStartMs"] = {"runs": [round(t * 1000) for t in times],
                                      "median": round(statistics.median(times) * 1000)}

        measure_program(binary, base, "fresh", 0, args, figures)
        measure_program(binary, base, f"records{args.records}", args.records, args, figures)

        peers = [] if args.no_peers else ensure_peers(list(PEERS))
        for name in peers:
            measure_peer(name, base, args, figures)

        for name in peers:
            if name not in figures:
                continue
            peer = figures[name]
            for mine in ("fresh", f"records{args.records}"):
                m = figures[mine]
                ratio_cpu = m["trayCpuSecondsPerHour"] / peer["trayCpuSecondsPerHour"] if peer["trayCpuSecondsPerHour"] else None
                ratio_pss = m["trayPssMiB"] / peer["trayPssMiB"] if peer["trayPssMiB"] else None
                figures.setdefault("ratios", {})[f"{mine}/{name}"] = {
                    "trayCpu": round(ratio_cpu, 2) if ratio_cpu is not None else None,
                    "trayPss": round(ratio_pss, 2) if ratio_pss is not None else None,
                }
        print(json.dumps(figures, ensure_ascii=False), flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
