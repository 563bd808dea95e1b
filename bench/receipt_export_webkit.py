#!/usr/bin/python3
"""Time of a receipt image save in the real program (WebKitGTK): the tray's off-work item
prints the day's paper in the receipt window, then its "保存小票图片" is pressed --runs
times; each figure is the time from the click to the PNG in ~/Pictures/TideMark (the
page's drawing and encoding, the command and the native write). Run it like:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \\
      /usr/bin/python3 bench/receipt_export_webkit.py --bin build/tide-well [--runs 5]

The data folder comes from tide-harness (beside --bin unless --harness says), with the
onboarding done.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "desktop"))
import desk  # noqa: E402

OFFWORK_ITEM = "🧾 打印今日收工小票"
SAVE = "保存小票图片"


def seed(harness, folder):
    now = int(time.time() * 1000)
    lines = [{"now": now}, {"cmd": "complete_onboarding", "args": {}}, {"tick": 2}]
    subprocess.run([harness, "run", folder], input="".join(json.dumps(l) + "\n" for l in lines),
                   capture_output=True, text=True, check=True, timeout=120)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--harness", default=None)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")
    binary = os.path.abspath(args.bin)
    harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
    base = tempfile.mkdtemp(prefix="tide-receipt-bench-")
    try:
        folder = os.path.join(base, "data")
        seed(harness, folder)
        with desk.App(binary, data=folder, tz=desk.daytime_zone(19)) as app:
            app.start(limit=120)
            app.tray_click(OFFWORK_ITEM)
            app.find("撕下，今日收工", limit=120)
            _, _, (x, y, w, h) = app.find(SAVE, limit=60)
            time.sleep(2.0)
            album = os.path.join(app.home, "Pictures", "TideMark")
            times, sizes = [], []
            for _ in range(args.runs):
                have = set(os.listdir(album)) if os.path.isdir(album) else set()
                desk._xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
                t0 = time.monotonic()
                desk._xdotool("click", "1")
                new = []
                while not new and time.monotonic() - t0 < 60:
                    time.sleep(0.005)
                    new = [f for f in os.listdir(album) if f.endswith(".png") and f not in have] if os.path.isdir(album) else []
                if not new:
                    sys.exit("no PNG within 60 s")
                times.append(round((time.monotonic() - t0) * 1000))
                with open(os.path.join(album, new[0]), "rb") as f:
                    data = f.read()
                sizes.append(f"{int.from_bytes(data[16:20], 'big')}×{int.from_bytes(data[20:24], 'big')}")
                time.sleep(2.0)
            print(json.dumps({"runs": args.runs, "msMedian": statistics.median(times), "msMin": min(times),
                              "msMax": max(times), "png": sizes[-1], "load": round(os.getloadavg()[0], 1)}))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
