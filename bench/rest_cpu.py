#!/usr/bin/python3
"""CPU of the real program while an eye rest runs in the rest room, beside the home's.

Run it on a display with a session bus and a tray host, for example:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \
      /usr/bin/python3 bench/rest_cpu.py --bin build/tide-well [--shot OUT.png]

The rest room is opened from the home's 休息一会 (found by name over AT-SPI), a scene is
chosen in its drawer (--scene; by default the room's own pick), an eye rest is started
with the pointer (its button found by name over AT-SPI, tools/desktop), and the CPU time
of the whole process tree (the program and its WebKit processes) is read from /proc over
--seconds: with motion (loop video, dim veil) and with the reduced-motion setting on, each
with the room's sound on and switched off (声音开 clicked before the rest); and the main
window showing the home, for comparison. The sound goes to a PulseAudio of the bench's own
with a null sink, as to a desktop's sound server (its CPU is listed apart, not in the
total). WebKit's renderer is left to the program as for a user (--renderer forces one).
Data folders come from tide-harness (beside --bin unless --harness says). Figures are
printed as percent of one core, with the machine's load, the CPU seconds a fixed loop
takes around the measure (the machine's speed at the time), the share of each process
(ui: the program; the WebKit helpers by name), the busiest threads, and whether the loop
video was decoded and the sound played during the measure (and through how many streams).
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
# The scenes by their titles in the room's scene drawer.
SCENES = {"rain": "雨天小屋", "sea": "海边放空", "forest": "森林漫步", "fire": "篝火夜晚", "cafe": "午后咖啡",
          "snow": "雪天休息"}


def eye_rest_button(app, title=None):
    """The eye rest's start button (of the scene titled `title`, when given: it names the scene)."""
    prefix = EYE_REST + (f"，{title}，" if title else "")
    found = [c for c in app.controls() if c[1].startswith(prefix)]
    return found[0] if found else None


def click_middle(control):
    _, _, (x, y, w, h) = control
    desk._xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
    desk._xdotool("click", "1")


def choose_scene(app, scene):
    """Picks the scene from the room's drawer, until the eye rest's button names it."""
    title = SCENES[scene]
    if eye_rest_button(app, title):
        return

    def picks():
        return [c for c in app.controls() if c[1].startswith(title + " ") and c[0] == "toggle button"]

    app.click_until("切换暖屋声景", picks, 60, "the scene drawer")
    until = time.monotonic() + 60
    while not eye_rest_button(app, title):
        if time.monotonic() > until:
            raise desk.DeskError(f"the scene {title} was not chosen")
        if picks():
            click_middle(picks()[-1])
        time.sleep(1)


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


class SoundServer:
    """A PulseAudio of the bench's own playing into a null sink, so the program's sound goes
    where it goes on a desktop (without one, the media engine falls back to a sink that
    plays nowhere and costs what no user's does)."""

    def __init__(self, base):
        self.dir = os.path.join(base, "pulse")
        os.makedirs(self.dir, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.dir, "native")
        env = {**os.environ, "XDG_RUNTIME_DIR": self.dir, "PULSE_RUNTIME_PATH": self.dir}
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", "module-null-sink", "-L", f"module-native-protocol-unix socket={self.socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desk.wait_for(lambda: os.path.exists(self.socket), 30, 0.1, "the sound server")

    def streams(self):
        """How many streams play into the sound server now."""
        out = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True,
                             env={**os.environ, **self.env}, timeout=30).stdout
        return len([l for l in out.splitlines() if l.strip()])

    @property
    def env(self):
        return {"PULSE_SERVER": f"unix:{self.socket}"}

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def measure(binary, folder, seconds, shot, env, room=True, sound=True, scene=None, server=None):
    with desk.App(binary, data=folder, env=env, receipts_seen=True) as app:
        app.start(limit=120)
        win = desk.wait_for(app.main_window, 120, 0.2, "the main window")
        desk.wait_for(lambda: app.painted(win), 120, 0.2, "the page to paint")
        if room:
            # The home's 休息一会: the tray's item, clicked while the page still loads, was lost.
            app.click_until("休息一会", lambda: app.controls("回到小家"), 120, "the rest room")
            if scene:
                choose_scene(app, scene)
            if not sound:
                app.click_until("声音开", lambda: app.controls("声音关"), 60, "the sound switched off")
            title = SCENES[scene] if scene else None
            click_middle(desk.wait_for(lambda: eye_rest_button(app, title), 60, 0.5, "the eye rest's button"))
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
        server0 = cpu_ticks([server.proc.pid]) if server else {}
        threads0 = thread_ticks(pids)
        t0 = time.monotonic()
        time.sleep(seconds)
        after = cpu_ticks(tree(app.proc.pid))
        span = time.monotonic() - t0
        server1 = cpu_ticks([server.proc.pid]) if server else {}
        streams = server.streams() if server else None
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
        if server:
            by_process["sound server"] = 100.0 * sum(server1[p] - server0.get(p, 0) for p in server1) / CLK_TCK / span
        return 100.0 * used / span, by_process, by_thread, ref, streams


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


def playing(by_thread, streams=None):
    """Whether the loop video was decoded (by the web process, or by the program where it
    draws the video under the page: its demuxer's and queues' threads ran) and the sound
    played over the measure (the sound server's streams from the program, or without one
    the engine's audio threads ran): a figure without them measures a quieter room. The
    sound's own demuxer queue is a multiqueue too, so only the program's count for the video."""
    ran = [tuple(k.split("/", 1)) for k, v in by_thread.items() if v > 0.05 and "/" in k]
    video = any(t.startswith(("qtdemux", "vqueue", "loop-demux")) or (p == "tide-well" and t.startswith("multiqueue"))
                for p, t in ran)
    sound = streams > 0 if streams is not None else any(t.startswith(("webaudioSrc", "aqueue")) for _, t in ran)
    return {"video": video, "sound": sound, **({"soundStreams": streams} if streams is not None else {})}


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
    ap.add_argument("--only", choices=[c[0] for c in CASES], action="append", default=None,
                    help="measure this case only (again for more)")
    ap.add_argument("--scene", choices=[*SCENES, "all"], action="append", default=None,
                    help="the rest room's scene, chosen in its drawer (again for more; all: every scene); "
                         "default: the one the room recommends")
    ap.add_argument("--no-sound-server", action="store_true",
                    help="start no sound server of the bench's own (by default a PulseAudio with a null sink, "
                         "when installed, takes the program's sound as a desktop's would; its CPU is listed "
                         "apart, not in the total)")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")
    binary = os.path.abspath(args.bin)
    harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
    base = tempfile.mkdtemp(prefix="tide-rest-cpu-")
    figures = {}
    server = None
    try:
        if not args.no_sound_server and shutil.which("pulseaudio"):
            server = SoundServer(base)
        scenes = list(SCENES) if args.scene and "all" in args.scene else (args.scene or [None])
        runs = [(name, room, reduced, sound, scene if room else None)
                for scene in scenes for name, room, reduced, sound in CASES
                if (not args.only or name in args.only) and (room or scene == scenes[0])]
        for case, room, reduced, sound, scene in runs:
            name = f"{case} {scene}" if scene else case
            folder = os.path.join(base, name.replace(" ", "-"))
            seed(harness, folder, reduced)
            load = os.getloadavg()[0]
            env = {"WEBKIT_DISABLE_DMABUF_RENDERER": {"default": None, "dmabuf": "0", "shm": "1"}[args.renderer],
                   **(server.env if server else {})}
            shot = args.shot if case == "motion" and scene == scenes[0] else None
            pct, by_process, by_thread, ref, streams = measure(binary, folder, args.seconds, shot, env, room, sound, scene, server)
            print(f"{'eye rest' if room else 'home'}, {name}: {pct:.1f} % of one core over {args.seconds} s "
                  f"(load {load:.1f}; reference loop {ref:.2f} s)", flush=True)
            for key, v in sorted(by_process.items(), key=lambda kv: -kv[1]):
                print(f"  {key}: {v:.1f} %", flush=True)
            for key, v in sorted(by_thread.items(), key=lambda kv: -kv[1])[: args.threads]:
                print(f"    thread {key}: {v:.1f} %", flush=True)
            media = playing(by_thread, streams)
            print(f"  loop video decoding: {'yes' if media['video'] else 'no'}; "
                  f"sound playing: {'yes' if media['sound'] else 'no'}"
                  + (f" ({streams} streams to the sound server)" if streams is not None else ""), flush=True)
            figures[name] = {"total": round(pct, 1), "load": round(load, 1), "referenceSeconds": round(ref, 3),
                             "processes": {k: round(v, 1) for k, v in by_process.items()}, **media}
        print(json.dumps(figures, ensure_ascii=False))
    finally:
        if server:
            server.close()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
