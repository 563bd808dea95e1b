#!/usr/bin/env python3
"""Kills a saving harness session at random moments and checks what survived.

  python3 bench/durability.py --harness build/tide-harness --kills 200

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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harness", default="build/tide-harness")
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--max-delay", type=float, default=1.5, help="longest run before the kill, seconds")
    ap.add_argument("--rounds-per-folder", type=int, default=25)
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    random.seed(args.seed)
    harness = os.path.abspath(args.harness)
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
