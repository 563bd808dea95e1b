#!/usr/bin/python3
"""CPU of the real program while an eye rest runs in the rest room, beside the home's.

Run it on a display with a session bus and a tray host, for example:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
      /usr/bin/python3 bench/rest_cpu.py --bin build/tide-well [--shot OUT.png]

The rest room is opened from the home's 休息一会 (found by name over AT-SPI), an eye rest
is started with the pointer (its button found by name over AT-SPI, tools/desktop), and
the CPU time of the whole process tree (the program and its WebKit processes) is read
from /proc over --seconds: with motion (loop video, dim veil) and with the reduced-motion
setting on, each with the room's sound on and switched off (声音开 clicked before the
rest); and the main window showing the home, for comparison. WebKit's renderer is left to the program as for a user
(--renderer forces one). Data folders come from tide-harness (beside --bin unless
--harness says). Figures are printed as percent of one core, with the machine's load, the
CPU seconds a fixed loop takes around the measure (the machine's speed at the time), the
share of each process (ui: the program; the WebKit helpers by name), the busiest threads,
and whether the loop video was decoded and the sound rendered during the measure.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "desktop"))
from desktop_figures import CLK_TCK, comm, cpu_ticks, reference_seconds, threads, tree  # noqa: E402
import desk  # noqa: E402

EYE_REST = "闭上眼，养会儿神"


def seed(harness, folder, reduced):
    """A data folder with onboarding done (and the motion setting), written by the harness."""
    now = int(time.time() * 1000)
    lines = [{"now": now}, {"cmd": "complete_onboarding", "args": {}}, {"tick": 2}]
    subprocess.run([harness, "run", folder], input="".join(json.dumps(l) + "\n" for l in lines),
                   capture_output=True, text=True, check=True, timeout=120)
    path = os.path.join(folder, "tide-well.json")
    with open(path) as f:
        doc = json.load(f)
    doc["settings"]["access"]["reducedMotion"] = reduced
    with open(path, "w") as f:
        json.dump(doc, f, ensure_ascii=False)


def measure(binary, folder, seconds, shot, env, room=True, sound=True):
    with desk.App(binary, data=folder, env=env, receipts_seen=True) as app:
        app.start(limit=120)
        win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
        desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
        if room:
            # The home's 休息一会: the tray's item, clicked while the page still loads, was lost.
            app.click_until("休息一会", lambda: app.controls("回到小家"), 120, "the rest room")
            if not sound:
                app.click_until("声音开", lambda: app.controls("声音关"), 60, "the sound switched off")
            start = desk.wait_for(lambda: [c for c in app.controls() if c[1].startswith(EYE_REST)], 60, 0.5,
                                  "the eye rest's button")[0]
            _, _, (x, y, w, h) = start
            desk._xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
            desk._xdotool("click", "1")
        else:
            app.find("休息一会", limit=60)
        # The pointer leaves the window so no hover effect runs during the measure.
        desk._xdotool("mousemove", "--sync", "1430", "890")
        time.sleep(5)
        if shot:
            app.capture(win, shot)
        ref0 = reference_seconds()
        pids = tree(app.proc.pid)
        before = cpu_ticks(pids)
        threads0 = thread_ticks(pids)
        t0 = time.monotonic()
        time.sleep(seconds)
        after = cpu_ticks(tree(app.proc.pid))
        span = time.monotonic() - t0
        threads1 = thread_ticks(after)
        ref = (ref0 + reference_seconds()) / 2
        used = sum(after.get(p, 0) - before.get(p, 0) for p in after) / CLK_TCK
        by_process = {}
        for p in after:
            name = process_kind(p, app.proc.pid)
            by_process[name] = by_process.get(name, 0.0) + 100.0 * (after[p] - before.get(p, 0)) / CLK_TCK / span
        by_thread = {}
        for key, ticks in threads1.items():
            by_thread[key] = by_thread.get(key, 0.0) + 100.0 * (ticks - threads0.get(key, 0)) / CLK_TCK / span
        return 100.0 * used / span, by_process, by_thread, ref


def process_kind(pid, root):
    """The program (UI process) or the WebKit helper by its name."""
    if pid == root:
        return "ui"
    return comm(pid) or "other"


def thread_ticks(pids):
    """utime + stime per (process name, thread name), threads of one name summed."""
    out = {}
    for p, t in threads(pids):
        try:
            with open(f"/proc/{p}/task/{t}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        key = f"{comm(p)}/{comm(p, t)}"
        out[key] = out.get(key, 0) + int(fields[11]) + int(fields[12])
    return out


def playing(by_thread):
    """Whether the loop video was decoded (by the web process, or by the program where it
    draws the video under the page: its demuxer's and queues' threads ran) and Web Audio
    rendered over the measure: a figure without them measures a quieter room."""
    ran = {k.split("/", 1)[1] for k, v in by_thread.items() if v > 0.05 and "/" in k}
    return {"video": any(t.startswith(("qtdemux", "multiqueue", "vqueue", "loop-demux")) for t in ran),
            "sound": any(t.startswith("webaudioSrc") for t in ran)}


# (name, in the rest room, reduced motion, sound on)
CASES = (
    ("home", False, False, True),
    ("motion", True, False, True),
    ("motionSoundOff", True, False, False),
    ("reducedMotion", True, True, True),
    ("reducedMotionSoundOff", True, True, False),
)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--harness", default=None, help="tide-harness (default: beside --bin)")
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--shot", default=None, help="save a capture of the room with motion here")
    ap.add_argument("--threads", type=int, default=8, help="how many of the busiest threads to list")
    ap.add_argument("--renderer", choices=("default", "dmabuf", "shm"), default="default",
                    help="WebKit's renderer: as the program chooses it for a user (default; without a GPU "
                         "WebKit draws without compositing and the page plays the loop video), its DMA-BUF "
                         "renderer forced on (composited with OpenGL, in software under Xvfb; the program "
                         "draws the video under the page), or forced off")
    ap.add_argument("--only", choices=[c[0] for c in CASES], default=None, help="measure one case only")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")
    binary = os.path.abspath(args.bin)
    harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
    base = tempfile.mkdtemp(prefix="tide-rest-cpu-")
    figures = {}
    try:
        for name, room, reduced, sound in CASES:
            if args.only and args.only != name:
                continue
            folder = os.path.join(base, name)
            seed(harness, folder, reduced)
            load = os.getloadavg()[0]
            env = {"WEBKIT_DISABLE_DMABUF_RENDERER": {"default": None, "dmabuf": "0", "shm": "1"}[args.renderer]}
            shot = args.shot if name == "motion" else None
            pct, by_process, by_thread, ref = measure(binary, folder, args.seconds, shot, env, room, sound)
            print(f"{'eye rest' if room else 'home'}, {name}: {pct:.1f} % of one core over {args.seconds} s "
                  f"(load {load:.1f}; reference loop {ref:.2f} s)", flush=True)
            for key, v in sorted(by_process.items(), key=lambda kv: -kv[1]):
                print(f"  {key}: {v:.1f} %", flush=True)
            for key, v in sorted(by_thread.items(), key=lambda kv: -kv[1])[: args.threads]:
                print(f"    thread {key}: {v:.1f} %", flush=True)
            media = playing(by_thread)
            print(f"  loop video decoding: {'yes' if media['video'] else 'no'}; "
                  f"sound rendering: {'yes' if media['sound'] else 'no'}", flush=True)
            figures[name] = {"total": round(pct, 1), "load": round(load, 1), "referenceSeconds": round(ref, 3),
                             "processes": {k: round(v, 1) for k, v in by_process.items()}, **media}
        print(json.dumps(figures, ensure_ascii=False))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
