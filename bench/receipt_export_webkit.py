#!/usr/bin/python3
"""Time of a receipt image save in the real program (WebKitGTK): the tray prints a paper
in the receipt window, then its "保存小票图片" is pressed --runs times; each figure is the
time from the click to the PNG in ~/Pictures/TideMark (the page's drawing and encoding,
the command and the native write). Run it like:

  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- \\
      /usr/bin/python3 bench/receipt_export_webkit.py --bin build/tide-well [--runs 5] [--out F]

--paper weekly (the default) prints the longest week paper the page can show: care of
every kind, five trips and the same eight long notes as the page's export benchmark
(web/scripts/bench-receipt-export.mjs), stored as the week's receipt lines; --paper
offwork prints the day's off-work paper. The data folder comes from tide-harness (beside
--bin unless --harness says), with the onboarding done.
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

SAVE = "保存小票图片"
PAPERS = {
    # tray item, the receipt window's primary button once the paper shows
    "offwork": ("🧾 打印今日收工小票", "撕下，今日收工"),
    "weekly": ("🗓️ 打印本周小票", "收好本周小票"),
}
NOTE = "这一周记下了很多次对自己的照顾，每一次停下来喝水、远眺和伸展都让身体松了一口气，周末请放心合上电脑，好好犒劳自己。"
PLACES = ["西湖断桥", "植物园", "南宋御街", "宝石山", "浙江美术馆"]
HOUR = 3_600_000
IEND = b"IEND\xaeB`\x82"


def harness_run(harness, folder, lines, env):
    r = subprocess.run([harness, "run", folder], input="".join(json.dumps(l) + "\n" for l in lines),
                       capture_output=True, text=True, check=True, timeout=120, env=env)
    answers = [json.loads(l) for l in r.stdout.splitlines() if l.strip()]
    for a in answers:
        if "error" in a:
            sys.exit(f"harness: {a}")
    return answers


def harness_doc(harness, folder, doc, env):
    path = os.path.join(folder, "..", "doc.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False)
    subprocess.run([harness, "doc", "save", folder, path], check=True, timeout=60, env=env)


def harness_load(harness, folder, now, env):
    r = subprocess.run([harness, "doc", "load", folder, "--now", str(now)], capture_output=True, text=True,
                       check=True, timeout=60, env=env)
    return json.loads(r.stdout)


def seed(harness, folder, paper, tz):
    env = dict(os.environ, TZ=tz)
    now = int(time.time() * 1000)
    if paper == "offwork":
        harness_run(harness, folder, [{"now": now}, {"cmd": "complete_onboarding", "args": {}}, {"tick": 2}], env)
        return
    # Today's care of every kind over the last hours (inside this week's Monday-based
    # week at the bench's evening clock), with present ticks for the time at the computer.
    start = now - 9 * HOUR
    lines = [{"now": start}, {"probe": {"idleMs": 1000, "screenLocked": False}},
             {"cmd": "complete_onboarding", "args": {}}, {"tick": 30, "stepMs": 60_000}]
    kinds = [(["water"], 300), (["eyes"], None), (["movement"], None), (["water", "eyes"], 250)]
    for i in range(24):
        types, ml = kinds[i % len(kinds)]
        lines += [{"now": start + HOUR + i * 15 * 60_000},
                  {"cmd": "confirm_care", "args": {"types": types, "amountMl": ml, "confirmation": "manual",
                                                   "eventId": f"bench_{i}",
                                                   "operationId": f"00000000-0000-4000-8000-{i:012d}"}}]
    lines.append({"now": now})
    harness_run(harness, folder, lines, env)
    # Five trips settled today, then the week's lines.
    doc = harness_load(harness, folder, now, env)
    trips = []
    for i, name in enumerate(PLACES):
        ends = now - (7 - i) * HOUR
        place = {"provider": "bench", "providerId": f"p{i}", "name": name, "category": "water",
                 "lat": 30.25, "lon": 120.15, "admin": "浙江省", "country": "中国"}
        snap = {"lines": [], "place": place, "distanceM": 2400, "bearingDeg": 45, "cost": 10, "todayLeft": 20,
                "growth": 100, "startedAt": ends - 45 * 60_000, "endsAt": ends, "originLabel": "家",
                "originSource": "manual", "experience": [], "visitNo": 1, "band": 2, "durationMs": 45 * 60_000}
        trips.append({"id": f"trip_{i + 1}", "place": place, "distanceM": 2400, "bearingDeg": 45, "band": 2,
                      "startedAt": snap["startedAt"], "endsAt": ends, "cost": 10, "status": "settled", "visitNo": 1,
                      "receipt": {"no": i + 1, "printedAt": ends, "tornAt": ends + 60_000, "snapshot": snap}})
    doc.setdefault("travel", {})["trips"] = trips
    doc["travel"]["nextReceiptNo"] = len(trips) + 1
    harness_doc(harness, folder, doc, env)
    week = harness_run(harness, folder, [{"now": now}, {"cmd": "receipt_print_weekly", "args": {}}], env)[-1]
    week_start = week["reply"]["receipt"]["weekly"]["weekStart"]
    doc = harness_load(harness, folder, now, env)
    doc.setdefault("ai", {}).setdefault("receiptInsights", {})[f"weekly:{week_start}"] = [NOTE] * 8
    harness_doc(harness, folder, doc, env)
    weekly = harness_run(harness, folder, [{"now": now}, {"cmd": "receipt_print_weekly", "args": {}}], env)[-1]
    weekly = weekly["reply"]["receipt"]["weekly"]
    if len(weekly["tripsPlaces"]) != len(PLACES) or len(weekly["lines"]) != 8:
        sys.exit(f"the seeded week is not the longest paper: {weekly}")


def reveal(app, name, limit=120):
    """Waits for the receipt window's actions; under a long paper the stage is scrolled
    with the wheel, as a user does, until they show."""
    until = time.monotonic() + limit
    while time.monotonic() < until:
        if app.controls(name) and app.controls(SAVE):
            return
        window = app.panel_window()
        if window:
            x, y, w, h = app.geometry(window)
            desk._xdotool("mousemove", "--sync", str(x + w // 2), str(max(y, 0) + 200))
            desk._xdotool("click", "--repeat", "5", "5", check=False)
        time.sleep(0.5)
    sys.exit(f"the receipt window showed no {name!r} within {limit} s")


def steady(app, name):
    """The control's box once it has held still for a moment (the stage may still be
    settling from the wheel or a toast)."""
    last = None
    for _ in range(60):
        time.sleep(0.5)
        box = app.find(name, limit=30)[2]
        if box == last:
            return box
        last = box
    sys.exit(f"{name!r} kept moving")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--harness", default=None)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--paper", choices=sorted(PAPERS), default="weekly")
    ap.add_argument("--out", default=None, help="copy the last PNG here (to compare pictures)")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run under xvfb-run (see the top of this file)")
    binary = os.path.abspath(args.bin)
    harness = os.path.abspath(args.harness or os.path.join(os.path.dirname(binary), "tide-harness"))
    item, shown = PAPERS[args.paper]
    tz = desk.daytime_zone(19)
    base = tempfile.mkdtemp(prefix="tide-receipt-bench-")
    try:
        folder = os.path.join(base, "data")
        seed(harness, folder, args.paper, tz)
        with desk.App(binary, data=folder, tz=tz) as app:
            app.start(limit=120)
            app.tray_click(item)
            reveal(app, shown)
            album = os.path.join(app.home, "Pictures", "TideMark")
            times, sizes, loads = [], [], []
            for _ in range(args.runs):
                have = set(os.listdir(album)) if os.path.isdir(album) else set()
                x, y, w, h = steady(app, SAVE)
                desk._xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
                loads.append(os.getloadavg()[0])
                t0 = time.monotonic()
                desk._xdotool("click", "1")
                new = []
                while not new and time.monotonic() - t0 < 60:
                    time.sleep(0.005)
                    new = [f for f in os.listdir(album) if f.endswith(".png") and f not in have] if os.path.isdir(album) else []
                if not new:
                    sys.exit("no PNG within 60 s")
                path = os.path.join(album, new[0])
                # The file is complete once it ends with the PNG's last chunk.
                data = b""
                while not data.endswith(IEND) and time.monotonic() - t0 < 60:
                    with open(path, "rb") as f:
                        data = f.read()
                    if not data.endswith(IEND):
                        time.sleep(0.005)
                if not data.endswith(IEND):
                    sys.exit(f"{path} is not a whole PNG")
                times.append(round((time.monotonic() - t0) * 1000))
                if args.out:
                    shutil.copyfile(path, args.out)
                sizes.append((f"{int.from_bytes(data[16:20], 'big')}×{int.from_bytes(data[20:24], 'big')}", len(data)))
                time.sleep(2.0)
            print(json.dumps({"paper": args.paper, "runs": args.runs, "msMedian": statistics.median(times),
                              "msMin": min(times), "msMax": max(times), "ms": times, "png": sizes[-1][0],
                              "pngBytes": sizes[-1][1], "load": round(statistics.median(loads), 1)}))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
