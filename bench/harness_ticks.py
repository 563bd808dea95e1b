#!/usr/bin/env python3
"""The cost of the tick through the development harness on long histories: the wall time of
a session that runs 300 ticks and then reads the snapshot, minus that of a session that only
reads it (start-up and the load of the document cancel out), for a fresh document and for
documents of N care events (made by `tide-harness doc history`, the benchmarks' generator),
whose user has seen today's and this week's receipts (as bench/desktop_figures.py leaves its
documents): nobody at the desk but the tray.

  python3 bench/harness_ticks.py --harness build/tide-harness --events 0,10000,100000
"""

import argparse
import json
import os
import shutil
import subprocess
import tempfile
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_figures import day_key, week_key  # noqa: E402  the day keys as the program makes them


def session(harness, folder, lines):
    t0 = time.monotonic()
    subprocess.run([harness, "run", folder], input="\n".join(lines) + "\n", text=True, check=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - t0


def measure(harness, base, events, years, ticks, runs, now_ms):
    folder = os.path.join(base, f"doc{events}")
    os.makedirs(folder)
    if events:
        made = subprocess.run([harness, "doc", "history", "--events", str(events), "--years", str(years),
                               "--time", str(now_ms)], capture_output=True, text=True, check=True)
        text = made.stdout
        # Today's and this week's receipts seen, by the document's own day cut-off.
        cutoff = min(int(json.loads(subprocess.run([harness, "doc", "default", "--time", str(now_ms)],
                                                    capture_output=True, text=True, check=True).stdout)
                         ["settings"]["work"]["dayCutoffHour"]), 6)
        for key, value in (("dailySummaryShownOn", day_key(now_ms, cutoff)),
                           ("weeklySummaryShownWeek", week_key(now_ms, cutoff))):
            text = text.replace(f'"{key}": null', f'"{key}": "{value}"', 1)
        with open(os.path.join(folder, "tide-well.json"), "w") as f:
            f.write(text)
    start = [f'{{"now": {now_ms}}}']
    snapshot = '{"cmd": "get_snapshot"}'
    with_ticks, alone = [], []
    for _ in range(runs):
        # Each session on a copy of the document as made: a session saves into its folder.
        for target, lines in ((with_ticks, start + [f'{{"tick": {ticks}}}', snapshot]), (alone, start + [snapshot])):
            run_folder = folder + "-run"
            shutil.rmtree(run_folder, ignore_errors=True)
            shutil.copytree(folder, run_folder)
            target.append(session(harness, run_folder, lines))
    with_ticks.sort()
    alone.sort()
    return with_ticks[len(with_ticks) // 2], alone[len(alone) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harness", required=True)
    ap.add_argument("--events", default="0,10000,100000")
    ap.add_argument("--years", type=int, default=10)
    ap.add_argument("--ticks", type=int, default=300)
    ap.add_argument("--runs", type=int, default=3, help="sessions of each kind; the median is taken")
    args = ap.parse_args()
    harness = os.path.abspath(args.harness)
    now_ms = int(time.time() * 1000)
    base = tempfile.mkdtemp(prefix="tide-harness-ticks-")
    try:
        for events in [int(n) for n in args.events.split(",") if n.strip()]:
            ticked, alone = measure(harness, base, events, args.years, args.ticks, args.runs, now_ms)
            print(f"{events:>7} events: {args.ticks} ticks then get_snapshot {ticked:.2f} s, get_snapshot alone "
                  f"{alone:.2f} s, the ticks {ticked - alone:.2f} s [load {os.getloadavg()[0]:.1f}]", flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
