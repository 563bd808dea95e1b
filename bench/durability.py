#!/usr/bin/env python3
"""Kills a saving harness session at random moments and checks what survived.

  python3 bench/durability.py --harness build/tide-harness --kills 200
  python3 bench/durability.py --harness build/tide-harness --taps --records 0,10000,100000

Without --taps:
Each round starts `tide-harness run DIR` on the same data folder, sends it a
stream of goal_add commands (each a change that is saved before its reply) and
kills it with SIGKILL after a random delay, often in the middle of a save.
After every kill:
  * the data file must read strictly (`tide-harness doc read --text`); a file
    that does not is counted as unreadable;
  * every goal whose reply arrived before the kill (an acknowledged change)
    must be in the file; one that is not is counted as lost.
The folder starts afresh every --rounds-per-folder kills so the file stays
small. Figures go to standard output as one JSON line. Not part of CI.

With --taps, the session answers as the program answers its page, before the
save (`run --answer-first`), on a document holding each count of --records care
records (the records of bench/desktop_figures.py). For each count, one JSON line:
  * saved: the time from a water tap's answer until the file holding it is in
    place (p50, p95, max of --latency-taps taps, one after another);
  * kills: --kills sessions each killed (SIGKILL) at a random moment between 0
    and twice the longest of those times after its one tap's answer: how many
    answered taps the file lacks afterwards;
  * quit: quit_app right after a tap, the time until it answers (its save
    waited for), the longest of --quits.
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time


def read_doc(harness, folder):
    path = os.path.join(folder, "tide-well.json")
    if not os.path.exists(path):
        return None, True
    r = subprocess.run([harness, "doc", "read", "--text", path], capture_output=True, text=True)
    if r.returncode != 0:
        return None, False
    return json.loads(r.stdout), True


def one_round(harness, folder, next_id, max_delay, now_ms):
    proc = subprocess.Popen([harness, "run", folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)
    acked = []
    sent = []
    answered = [0]
    lock = threading.Lock()

    def reader():
        for line in proc.stdout:
            try:
                answer = json.loads(line)
            except ValueError:
                continue
            if "reply" in answer or "error" in answer:
                with lock:
                    if answered[0] < len(sent) and "reply" in answer:
                        acked.append(sent[answered[0]])
                    answered[0] += 1

    t = threading.Thread(target=reader, daemon=True)
    t.start()
    deadline = time.monotonic() + random.uniform(0.0, max_delay)
    try:
        proc.stdin.write(json.dumps({"now": now_ms}) + "\n")
        while time.monotonic() < deadline:
            gid = "dur_%d" % next_id
            next_id += 1
            with lock:
                sent.append(gid)
            proc.stdin.write(json.dumps({"cmd": "goal_add", "args": {"id": gid, "text": "goal " + gid}}) + "\n")
            proc.stdin.flush()
            # Keep a few commands in flight, no more: the reply is the acknowledgement.
            while time.monotonic() < deadline:
                with lock:
                    if len(sent) - answered[0] < 3:
                        break
                time.sleep(0.0005)
    except BrokenPipeError:
        pass
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    t.join(timeout=5)
    with lock:
        return list(acked), next_id


class Session:
    """A harness session answering before its saves; commands one at a time."""

    def __init__(self, harness, folder, now_ms):
        self.proc = subprocess.Popen([harness, "run", folder, "--answer-first"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send({"now": now_ms})

    def send(self, instruction):
        self.proc.stdin.write(json.dumps(instruction) + "\n")
        self.proc.stdin.flush()

    def command(self, name, args=None):
        self.send({"cmd": name, "args": args or {}})
        for line in self.proc.stdout:
            answer = json.loads(line)
            if "reply" in answer or "error" in answer:
                return answer
        raise RuntimeError("the session ended")

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def end(self):
        self.proc.stdin.close()
        self.proc.wait()


def seeded_folder(harness, base, records, now_ms):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from desktop_figures import with_records  # noqa: E402
    folder = os.path.join(base, "records-%d" % records)
    os.makedirs(folder)
    doc = json.loads(subprocess.run([harness, "doc", "default", "--time", str(now_ms)], capture_output=True,
                                    text=True, check=True).stdout)
    doc["onboardingDone"] = True
    doc = with_records(doc, records, now_ms)
    with open(os.path.join(folder, "tide-well.json"), "w") as f:
        json.dump(doc, f, ensure_ascii=False, indent=2)
    return folder


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def tap_figures(harness, base, records, latency_taps, kills, quits):
    now_ms = 1_760_000_000_000
    folder = seeded_folder(harness, base, records, now_ms)
    path = os.path.join(folder, "tide-well.json")
    clock = [now_ms + 3_600_000]

    def session():
        clock[0] += 3_600_000
        s = Session(harness, folder, clock[0])
        s.command("get_snapshot")  # the start-up is done
        return s

    def tap(s, op):
        s.send({"advance": 60_000})
        answer = s.command("confirm_care", {"types": ["water"], "operationId": op})
        if "reply" not in answer:
            raise RuntimeError("tap refused: %s" % answer)

    # The time from a tap's answer until a new file stands in place.
    s = session()
    delays = []
    for i in range(latency_taps):
        before = os.stat(path).st_ino
        tap(s, "lat_%d" % i)
        t0 = time.monotonic()
        while os.stat(path).st_ino == before:
            time.sleep(0.0005)
        delays.append((time.monotonic() - t0) * 1000)
    s.end()
    window = max(delays) * 2 / 1000

    lost = 0
    for k in range(kills):
        s = session()
        op = "kill_%d_%d" % (records, k)
        tap(s, op)
        time.sleep(random.uniform(0, window))
        s.kill()
        with open(path, "rb") as f:
            if op.encode() not in f.read():
                lost += 1
    with open(path) as f:
        json.load(f)  # still readable

    waits = []
    for q in range(quits):
        s = session()
        op = "quit_%d_%d" % (records, q)
        tap(s, op)
        t0 = time.monotonic()
        s.command("quit_app")
        waits.append((time.monotonic() - t0) * 1000)
        s.kill()
        with open(path, "rb") as f:
            if op.encode() not in f.read():
                lost += 1
                print("[durability] a quit lost its tap", file=sys.stderr)
    return {"records": records, "bytes": os.path.getsize(path),
            "savedMs": {"p50": round(percentile(delays, 50), 1), "p95": round(percentile(delays, 95), 1),
                        "max": round(max(delays), 1)},
            "kills": kills, "killWindowMs": round(window * 1000), "lost": lost,
            "quitLongestMs": round(max(waits), 1) if waits else None}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harness", default="build/tide-harness")
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--max-delay", type=float, default=1.5, help="longest run before the kill, seconds")
    ap.add_argument("--rounds-per-folder", type=int, default=25)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--taps", action="store_true", help="water taps answered before their save (see above)")
    ap.add_argument("--records", default="0,10000,100000", help="care record counts, with --taps")
    ap.add_argument("--latency-taps", type=int, default=50)
    ap.add_argument("--quits", type=int, default=10)
    args = ap.parse_args()
    random.seed(args.seed)
    harness = os.path.abspath(args.harness)
    if args.taps:
        base = tempfile.mkdtemp(prefix="tide-durability-")
        try:
            for n in [int(x) for x in args.records.split(",")]:
                print(json.dumps(tap_figures(harness, base, n, args.latency_taps, args.kills, args.quits)), flush=True)
        finally:
            shutil.rmtree(base, ignore_errors=True)
        return 0
    base = tempfile.mkdtemp(prefix="tide-durability-")
    unreadable = lost = acknowledged = 0
    next_id = 0
    folder = None
    known = set()
    now_ms = 1_700_000_000_000
    start = time.monotonic()
    try:
        for k in range(args.kills):
            if k % args.rounds_per_folder == 0:
                folder = os.path.join(base, "data-%d" % k)
                os.makedirs(folder)
                known = set()
            now_ms += 60_000
            acked, next_id = one_round(harness, folder, next_id, args.max_delay, now_ms)
            acknowledged += len(acked)
            known.update(acked)
            doc, readable = read_doc(harness, folder)
            if not readable:
                unreadable += 1
                print("[durability] kill %d left an unreadable file" % k, file=sys.stderr)
                # Start afresh: the next round would move it aside anyway.
                shutil.rmtree(folder)
                os.makedirs(folder)
                known = set()
                continue
            ids = {g.get("id") for g in (doc or {}).get("goals", [])}
            missing = known - ids
            if missing:
                lost += len(missing)
                print("[durability] kill %d lost %d acknowledged changes" % (k, len(missing)), file=sys.stderr)
                known -= missing
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(json.dumps({"kills": args.kills, "acknowledged": acknowledged, "unreadable": unreadable,
                      "lost": lost, "seconds": round(time.monotonic() - start, 1)}))
    return 0 if unreadable == 0 and lost == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
