#!/usr/bin/env python3
"""Builds the built-in travel tables from the prepared source rows.

Reads data/travel/source/{cities_cn,provinces_cn,pois_cn}.tsv and writes
data/travel/city_table.json (one line, then a newline) and
data/travel/poi_index.bin (the TWPOI1 blob). Standard library only; the
output depends on nothing but the source rows, so re-running it gives the
same bytes.

    convert.py [--source DIR] [--out DIR]
"""

import argparse
import csv
import json
import os
import struct
import sys
import unicodedata
from decimal import Decimal, ROUND_HALF_UP

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# The date the source rows were prepared, with a serial: the index header's
# release label (exactly 12 ASCII bytes).
RELEASE_LABEL = b"2026-12-13.1"

MUNICIPALITIES = {"北京市", "天津市", "上海市", "重庆市"}
NEVER_ABBREVIATE = {"京"}  # a one-character 京 would make "京" match Beijing
MAX_ALIASES = 9

# Rows printed in the table's description, kept exactly as printed there.
PINNED = {
    "北京市": {"aliases": ["Beijing", "北京"], "lat": 39.9075, "lon": 116.3972, "priority": 4,
              "population": 18960744},
    "上海市": {"aliases": ["Shanghai", "上海", "中国上海", "沪"], "lat": 31.2222, "lon": 121.4581, "priority": 3,
              "population": 24874500},
    "深圳市": {"aliases": ["Shenzhen", "宝安", "寶安", "新安", "深圳"], "lat": 22.5455, "lon": 114.0683, "priority": 2,
              "population": 17494398},
}
# 浦东 is not among the suggested rows; it takes the place of the last one.
PUDONG = {"name": "浦东", "aliases": ["Pudong", "上海浦东", "浦东新区", "浦東新区"], "lat": 31.24, "lon": 121.5009,
          "priority": 0, "population": 5681512}


def read_tsv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def round4(text):
    """Four decimals, halves away from zero, from the decimal text."""
    return float(Decimal(text).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP))


def latin_name(row):
    stripped = "".join(c for c in unicodedata.normalize("NFD", row["name_en"]) if not unicodedata.combining(c))
    stripped = unicodedata.normalize("NFC", stripped)
    if stripped and all(ord(c) < 0x250 for c in stripped):
        return stripped
    return row["asciiname"]


def city_aliases(row):
    name = row["name_zh"]
    out = []

    def add(alias):
        if alias and alias != name and alias not in out and len(out) < MAX_ALIASES:
            out.append(alias)

    add(latin_name(row))
    for alias in row["aliases_zh"].split("|"):
        if len(alias) >= 2:
            add(alias)
    if name in MUNICIPALITIES and row["gb_level"] == "province":
        for abbr in row["province_abbr"].split("|"):
            if len(abbr) == 1 and abbr not in NEVER_ABBREVIATE:
                add(abbr)
    return out


def city_rows(source):
    rows = [r for r in read_tsv(os.path.join(source, "cities_cn.tsv")) if r["suggest_in_table"] == "1"]
    if not rows:
        raise SystemExit("no suggested city rows")
    rows = rows[:-1]
    table = []
    for r in rows:
        name = r["name_zh"]
        if not name:
            raise SystemExit("a suggested city row has no name: " + r["geonameid"])
        if name in PINNED:
            city = {"name": name, **PINNED[name]}
        else:
            city = {"name": name, "aliases": city_aliases(r), "lat": round4(r["lat"]), "lon": round4(r["lon"]),
                    "priority": int(r["suggested_priority"]), "population": int(r["population"])}
        if not city["aliases"]:
            raise SystemExit("a city row has no alias: " + name)
        table.append(city)
    table.append(dict(PUDONG))
    # Priority, then population, descending; equal rows keep the file order.
    table.sort(key=lambda c: (-c["priority"], -c["population"]))
    return table


def city_table_text(table):
    return json.dumps(table, ensure_ascii=False, separators=(",", ":")) + "\n"


def poi_records(source):
    seen = set()
    records = []
    for r in read_tsv(os.path.join(source, "pois_cn.tsv")):
        if not r["lat"] or not r["lon"]:
            continue
        name = r["display_name_zh"].encode("utf-8")
        if not 1 <= len(name) <= 0xFFFF:
            raise SystemExit("a place name does not fit: " + r["poi_id"])
        position = struct.pack("<ff", float(r["lat"]), float(r["lon"]))
        key = (name, position)
        if key in seen:
            continue
        seen.add(key)
        code = int(r["category_code"])
        score = int(r["suggested_score"])
        if not 0 <= code <= 6 or not 0 <= score <= 255:
            raise SystemExit("a place has a bad code or score: " + r["poi_id"])
        records.append((code, name, position, score))
    # Grouped by code; the file order stays inside each group.
    records.sort(key=lambda rec: rec[0])
    return records


def poi_index_blob(records):
    assert len(RELEASE_LABEL) == 12
    out = bytearray(b"TWPOI1\0\0")
    out += struct.pack("<II", 1, len(records))
    out += RELEASE_LABEL + b"\0\0\0\0"
    for code, name, position, score in records:
        out += struct.pack("<H", len(name)) + name + position + struct.pack("<BB", code, score)
    return bytes(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=os.path.join(REPO, "data", "travel", "source"))
    parser.add_argument("--out", default=os.path.join(REPO, "data", "travel"))
    args = parser.parse_args(argv)
    # Both tables are built before anything is written: a bad source leaves no partial output.
    city_text = city_table_text(city_rows(args.source)).encode("utf-8")
    blob = poi_index_blob(poi_records(args.source))
    os.makedirs(args.out, exist_ok=True)
    for name, data in (("city_table.json", city_text), ("poi_index.bin", blob)):
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
