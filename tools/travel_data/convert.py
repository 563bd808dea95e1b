#!/usr/bin/env python3
"""Builds the built-in travel tables from the prepared source rows.

Reads data/travel/source/{cities_cn,provinces_cn,pois_cn}.tsv and the
indexes of earlier builds in source/earlier/, and writes
data/travel/city_table.json (one line, then a newline), city_regions.tsv
(the region of each city row), poi_index.bin (the TWPOI1 blob),
poi_precision.bin (how precise each record's position is), poi_ids.txt
(each record's stable id) and poi_earlier.bin (where the records of the
earlier builds are now). Standard library only; the output depends on
nothing but the source files, so re-running it gives the same bytes.

    convert.py [--source DIR] [--out DIR]
"""

import argparse
import csv
import json
import math
import os
import re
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
TABLE_ROWS = 621

# Rows printed in the table's description, kept exactly as printed there.
PINNED = {
    "北京市": {"aliases": ["Beijing", "北京"], "lat": 39.9075, "lon": 116.3972, "priority": 4,
              "population": 18960744},
    "上海市": {"aliases": ["Shanghai", "上海", "中国上海", "沪"], "lat": 31.2222, "lon": 121.4581, "priority": 3,
              "population": 24874500},
    "深圳市": {"aliases": ["Shenzhen", "宝安", "寶安", "新安", "深圳"], "lat": 22.5455, "lon": 114.0683, "priority": 2,
              "population": 17494398},
}
PUDONG = {"name": "浦东", "aliases": ["Pudong", "上海浦东", "浦东新区", "浦東新区"], "lat": 31.24, "lon": 121.5009,
          "priority": 0, "population": 5681512}
PUDONG_ADCODE = "310115"

# Resident population at the 2020 census (2020-11-01) of divisions whose
# GeoNames row has none, by GB/T 2260 code: Shanghai Municipal Statistics
# Bureau, Shanghai 2020 Population Census Yearbook, appendix table 2 (these
# districts with the others add up to the city's published totals: central
# districts 6,683,712, suburban 12,505,671). 宝山区 needs one most: without it the
# 宝山区 of 双鸭山 wins every match of 宝山.
CENSUS_2020 = {
    "310104": 1113078,  # 徐汇区
    "310105": 693051,   # 长宁区
    "310109": 757498,   # 虹口区
    "310110": 1242548,  # 杨浦区
    "310113": 2235218,  # 宝山区
    "310114": 1834258,  # 嘉定区
    "310118": 1271424,  # 青浦区
}

# Prefecture-level divisions whose source rows are matched to a county only:
# the GeoNames row of the seat, the short name and a Latin name. 楚雄彝族自治州
# and 玉树藏族自治州 have no seat row in the source and stay out.
SEATS = {
    "141100": ("1803255", "吕梁", "Lvliang"),
    "150700": ("2037078", "呼伦贝尔", "Hulunbuir"),
    "150800": ("11838258", "巴彦淖尔", "Bayannur"),
    "150900": ("2036458", "乌兰察布", "Ulanqab"),
    "152200": ("2034312", "兴安", "Hinggan"),
    "152500": ("2033824", "锡林郭勒", "Xilingol"),
    "152900": ("1816821", "阿拉善", "Alxa"),
    "211100": ("2035513", "盘锦", "Panjin"),
    "222400": ("2033467", "延边", "Yanbian"),
    "330900": ("1886762", "舟山", "Zhoushan"),
    "341000": ("1792359", "黄山", "Huangshan"),
    "341800": ("1788081", "宣城", "Xuancheng"),
    "433100": ("1805270", "湘西", "Xiangxi"),
    "512000": ("1783683", "资阳", "Ziyang"),
    "513200": ("1816868", "阿坝", "Aba"),
    "513300": ("1802171", "甘孜", "Garze"),
    "513400": ("1789647", "凉山", "Liangshan"),
    "520600": ("1792592", "铜仁", "Tongren"),
    "522300": ("1807566", "黔西南", "Qianxinan"),
    "522600": ("1804866", "黔东南", "Qiandongnan"),
    "522700": ("1811764", "黔南", "Qiannan"),
    "530400": ("1784185", "玉溪", "Yuxi"),
    "530800": ("1794209", "普洱", "Pu'er"),
    "532500": ("1800663", "红河", "Honghe"),
    "532800": ("1785710", "西双版纳", "Xishuangbanna"),
    "533100": ("1280623", "德宏", "Dehong"),
    "533300": ("1280703", "怒江", "Nujiang"),
    "533400": ("7910932", "迪庆", "Diqing"),
    "540400": ("1281650", "林芝", "Nyingchi"),
    "540500": ("8067345", "山南", "Shannan"),
    "621000": ("1789504", "庆阳", "Qingyang"),
    "622900": ("1803331", "临夏", "Linxia"),
    "623000": ("1808181", "甘南", "Gannan"),
    "630200": ("1799471", "海东", "Haidong"),
    "632200": ("1796743", "海北", "Haibei"),
    "632300": ("1797091", "黄南", "Huangnan"),
    "632500": ("1798403", "海南", "Hainan"),
    "632600": ("1813353", "果洛", "Golog"),
    "632800": ("1281378", "海西", "Haixi"),
    "652300": ("1529569", "昌吉", "Changji"),
    "652700": ("8521718", "博尔塔拉", "Bortala"),
    "652800": ("1529376", "巴音郭楞", "Bayingolin"),
    "653000": ("1281743", "克孜勒苏", "Kizilsu"),
    "653200": ("1281019", "和田", "Hotan"),
    "654300": ("1529651", "阿勒泰", "Altay"),
}
# The capitals outside the mainland list: source row, official name, rank.
OUTSIDE = {
    "1819729": ("香港特别行政区", 3),
    "1821274": ("澳门特别行政区", 3),
    "1668341": ("台北市", 2),
}


def read_tsv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def round4(text):
    """Four decimals, halves away from zero, from the decimal text."""
    return float(Decimal(text).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP))


def plain_latin(text):
    stripped = "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c))
    return unicodedata.normalize("NFC", stripped).replace("’", "'")


def latin_name(row):
    stripped = plain_latin(row["name_en"])
    if stripped and all(ord(c) < 0x250 for c in stripped):
        return stripped
    return row["asciiname"]


def short_pinyin(row, short):
    """The pinyin of the short name as one capitalised word (朝阳 → Chaoyang), when
    the row's pinyin has one syllable per character of its name."""
    syllables = row["pinyin"].split()
    if not short or len(syllables) != len(row["name_zh"]) or not row["name_zh"].startswith(short):
        return ""
    return "".join(syllables[:len(short)]).capitalize()


def city_aliases(name, latins, chinese, abbreviations=()):
    out = []

    def add(alias):
        if alias and alias != name and alias not in out and len(out) < MAX_ALIASES:
            out.append(alias)

    for alias in latins:
        add(alias)
    for alias in chinese:
        if len(alias) >= 2:
            add(alias)
    for abbr in abbreviations:
        if len(abbr) == 1 and abbr not in NEVER_ABBREVIATE:
            add(abbr)
    return out


def city_row(name, row, latins, chinese, priority, abbreviations=(), at=None):
    position = at or row
    if name in PINNED:
        city = {"name": name, **PINNED[name]}
    else:
        city = {"name": name, "aliases": city_aliases(name, latins, chinese, abbreviations),
                "lat": round4(position["lat"]), "lon": round4(position["lon"]), "priority": priority,
                "population": int(position["population"]) or CENSUS_2020.get(row["adcode"], 0)}
    if not city["aliases"]:
        raise SystemExit("a city row has no alias: " + name)
    return city


def city_rows(source):
    """The table rows in table order, each with the province code of its region."""
    rows = read_tsv(os.path.join(source, "cities_cn.tsv"))
    if not rows:
        raise SystemExit("no city rows")
    by_id = {r["geonameid"]: r for r in rows}
    table = []  # (city, province adcode)
    taken = set()

    # The four municipalities and every prefecture-level division with a row of its own.
    for r in rows:
        level, code = r["gb_level"], r["adcode"]
        if level not in ("province", "prefecture") or code in taken or r["country"] != "CN":
            continue
        taken.add(code)
        abbreviations = r["province_abbr"].split("|") if level == "province" and r["name_zh"] in MUNICIPALITIES else ()
        priority = max(2, int(r["suggested_priority"]))
        chinese = [r["short_zh"]] + r["aliases_zh"].split("|")
        table.append((city_row(r["name_zh"], r, [latin_name(r)], chinese, priority, abbreviations),
                      r["province_adcode"]))

    # Prefecture-level divisions known through their seat's row.
    names = {r["prefecture_adcode"]: r["prefecture_zh"] for r in rows if r["prefecture_adcode"]}
    for code, (seat_id, short, latin) in sorted(SEATS.items()):
        if code in taken:
            continue
        seat = by_id.get(seat_id)
        if seat is None or code not in names:
            raise SystemExit("no seat row for " + code)
        taken.add(code)
        table.append((city_row(names[code], seat, [latin], [short], 2), seat["province_adcode"]))

    for seat_id, (name, priority) in OUTSIDE.items():
        r = by_id[seat_id]
        chinese = [r["name_zh"]] + r["aliases_zh"].split("|")
        table.append((city_row(name, r, [latin_name(r)], chinese, priority), r["province_adcode"]))

    table.append((dict(PUDONG), "310000"))
    taken.add(PUDONG_ADCODE)

    # County-level rows fill the rest: the districts of the four municipalities
    # (what the network services name there), then the most populous.
    counties = []
    for r in rows:
        if r["gb_level"] != "county" or r["country"] != "CN" or not r["name_zh"] or r["adcode"] in taken:
            continue
        taken.add(r["adcode"])
        counties.append(r)
    municipal = [r for r in counties if r["province_adcode"] in ("110000", "120000", "310000", "500000")]
    others = [r for r in counties if r["province_adcode"] not in ("110000", "120000", "310000", "500000")]
    others.sort(key=lambda r: -int(r["population"]))
    for r in municipal + others:
        if len(table) >= TABLE_ROWS:
            break
        latins = [latin_name(r), short_pinyin(r, r["short_zh"])]
        table.append((city_row(r["name_zh"], r, latins, [r["short_zh"]] + r["aliases_zh"].split("|"), 1),
                      r["province_adcode"]))

    # Priority, then population, descending; equal rows keep the order above.
    table.sort(key=lambda c: (-c[0]["priority"], -c[0]["population"]))
    return table


def city_table_text(table):
    return json.dumps([c for c, _ in table], ensure_ascii=False, separators=(",", ":")) + "\n"


def city_regions_text(table, source):
    """Beside the table: the regions (code, then the names a service may give,
    '|'-joined), a line '-', then each row's name, latitude, longitude and the
    code of its region, in table order."""
    lines = []
    provinces = read_tsv(os.path.join(source, "provinces_cn.tsv"))

    def pinyins(p):
        return ["".join(p["pinyin"].split()), "".join(p["pinyin"].split()[:len(p["short_zh"])])]

    # 山西 and 陕西 share their toneless pinyin: such a spelling names neither.
    spellings = {}
    for p in provinces:
        for s in set(pinyins(p)):
            spellings[s] = spellings.get(s, 0) + 1
    for p in provinces:
        names = [p["name_zh"], p["short_zh"], p["name_en"]]
        names += [s for s in pinyins(p) if spellings[s] == 1]
        if p["adcode"] == "820000":
            names.append("Macao")
        seen = []
        for n in names:
            if n and n not in seen:
                seen.append(n)
        lines.append(p["adcode"] + "\t" + "|".join(seen))
    lines.append("-")
    for city, code in table:
        lines.append("\t".join([city["name"], json.dumps(city["lat"]), json.dumps(city["lon"]), code]))
    return "\n".join(lines) + "\n"


# A source row's stable code: a place's id across rebuilds.
STABLE_ID = re.compile(r"[a-z0-9]+-[0-9]+")

# Where a place's position comes from: the town or village it is named after
# (a few km off), or the seat of its county, prefecture or province.
PLACED = {"town", "village"}


# The generic tails of a 5A name: they say what kind of listed area it is, not
# which place (杭州市西湖风景名胜区 → 西湖). Longest first.
GENERIC_TAILS = ("风景名胜区", "文化生态旅游区", "生态文化旅游区", "文化旅游景区", "风景旅游区", "旅游风景区",
                 "文化旅游区", "生态旅游区", "休闲旅游区", "旅游度假区", "民俗博览区", "旅游景区", "旅游区", "风景区",
                 "景区", "旅游")
# Where a leading division name is part of the place's own name: the name is
# cut nowhere inside these.
OWN_NAMES = ("喀什噶尔", "连州地下河", "上海科技馆", "上海野生动物园", "沈阳市植物园", "百色起义", "延安革命", "互助土族",
             "恩施大峡谷")
# A cut may not leave a name that begins like this: a separator (阿尔山·柴河),
# or, after a short name, a character that makes the name part of a longer
# one (岳麓山, 蓬莱阁, 苏州园林).
SEPARATORS = "·・.．-－—–~～、,，(（ "
GLUED = "山湖楼阁寺塔峰岭江河海岛洞泉池峡谷关门宫园林"
# Administrative suffixes: a short name followed by one is cut with it
# (姜堰市溱湖 → 溱湖, 广西自治区桂林市 → 桂林市).
ADMIN_SUFFIXES = ("自治区", "地区", "省", "市", "州", "县", "区", "盟", "旗")


# The one way each separator is written in a shown name: a dash between two
# names, a middle dot inside a list, Chinese quotation marks and full-width
# brackets (the lists write them in several ways: 青城山--都江堰, 天生三桥.仙女山).
DASH = "—"
DASHES = re.compile("[-－—–‐]+")
LIST_DOTS = re.compile("[.．・•]")
STRAIGHT_QUOTES = re.compile("[\"＂]")
BRACKETS = str.maketrans({"(": "（", ")": "）"})


def with_plain_separators(name):
    """The name with its separators written the one way (＂八一＂起义 → “八一”起义)."""
    name = LIST_DOTS.sub("·", DASHES.sub(DASH, name)).translate(BRACKETS)
    quotes = iter("“”" * len(name))
    return STRAIGHT_QUOTES.sub(lambda _: next(quotes), name)


def without_generic_tail(name):
    """The name without its generic tails, at its end and before each dash
    between two names (钟山风景名胜区—中山陵园风景区 → 钟山—中山陵园), also where
    a bracketed note follows (蓬莱阁旅游区（三仙山—八仙过海） → 蓬莱阁（三仙山—八仙过海））;
    unchanged without one. A name before a dash keeps its tail where less than
    two characters would stay."""
    note = ""
    at = name.rfind("（")
    if name.endswith("）") and at > 0:
        name, note = name[:at], name[at:]

    def cut(part):
        tail = next((t for t in GENERIC_TAILS if part.endswith(t)), "")
        return part[:len(part) - len(tail)]

    *inner, last = name.split(DASH)
    parts = [cut(p) if len(cut(p)) >= 2 else p for p in inner] + [cut(last)]
    return DASH.join(parts) + note


def without_leading_divisions(name, own):
    """The name without the leading names of its own province, prefecture and
    county (浙江省杭州西溪湿地 → 西溪湿地). `own` maps those names to True for a
    full name (浙江省), False for a short one (杭州); a full name is cut where
    two characters stay, a short one where three stay, and only cleanly."""
    while True:
        lead = max((n for n in own if name.startswith(n)), key=len, default="")
        if not lead or any(name.startswith(w) and len(lead) < len(w) for w in OWN_NAMES):
            return name
        rest, full = name[len(lead):], own[lead]
        suffix = next((x for x in ADMIN_SUFFIXES if rest.startswith(x)), "")
        if suffix and not full:
            rest, full = rest[len(suffix):], True
        if len(rest) < (2 if full else 3) or rest[0] in SEPARATORS or (not full and rest[0] in GLUED):
            return name
        name = rest


def place_display_name(row, divisions):
    """The name a place is shown by, its separators written the one way. Relic
    units keep their listed name; a 5A name loses its generic tails and its
    leading division names (浙江省杭州西溪湿地旅游区 → 西溪湿地). The tail stays
    where the name would otherwise be shorter than two characters or a bare
    division name (北京市景区)."""
    name = with_plain_separators(row["name_zh"])
    if not row["poi_id"].startswith("5a-"):
        return name
    own = {}
    for key in ("province_adcode", "prefecture_adcode", "county_adcode"):
        names = divisions.get(row[key], ())
        for n in names:
            own.setdefault(n, n == names[0])
        # An autonomous prefecture is also written with its short name and 州 (恩施州).
        if names and names[0].endswith("自治州"):
            for n in names[1:]:
                own.setdefault(n + "州", True)
    short = without_leading_divisions(without_generic_tail(name), own)
    if len(short) >= 2 and not own.get(short, False):
        return short
    return name


def division_names(source):
    """adcode → its names, longest first (浙江省, 浙江)."""
    out = {}

    def add(code, *names):
        if code:
            have = out.setdefault(code, [])
            for n in names:
                if n and n not in have:
                    have.append(n)

    for p in read_tsv(os.path.join(source, "provinces_cn.tsv")):
        add(p["adcode"], p["name_zh"], p["short_zh"])
    for r in read_tsv(os.path.join(source, "cities_cn.tsv")):
        add(r["prefecture_adcode"], r["prefecture_zh"])
        if r["adcode"]:
            add(r["adcode"], r["name_zh"], r["short_zh"])
    for code, (_, short, _) in SEATS.items():
        add(code, short)
    for code, names in out.items():
        names.sort(key=len, reverse=True)
        # The short form of a prefecture's name: without 市/地区/盟 or an ethnic 自治州 tail.
        for n in list(names):
            for tail in ("市", "地区", "盟"):
                if n.endswith(tail) and len(n) - len(tail) >= 2 and n[:-len(tail)] not in names:
                    names.append(n[:-len(tail)])
        names.sort(key=len, reverse=True)
    return out


class PoiRecord:
    """One index record and the source rows it stands for (the first, then any
    later row repeating its name and position)."""

    def __init__(self, row, code, name, position, score):
        self.rows = [row]
        self.code, self.name, self.position, self.score = code, name, position, score
        self.placed = row["coord_precision"] in PLACED
        self.ordinal = None

    @property
    def stable_id(self):
        return self.rows[0]["poi_id"]


def poi_records(source):
    divisions = division_names(source)
    by_key = {}
    records = []
    for r in read_tsv(os.path.join(source, "pois_cn.tsv")):
        if not r["lat"] or not r["lon"]:
            continue
        name = place_display_name(r, divisions).encode("utf-8")
        if not 1 <= len(name) <= 0xFFFF:
            raise SystemExit("a place name does not fit: " + r["poi_id"])
        if not STABLE_ID.fullmatch(r["poi_id"]):
            raise SystemExit("a place has no usable code: " + r["poi_id"])
        position = struct.pack("<ff", float(r["lat"]), float(r["lon"]))
        code = int(r["category_code"])
        score = int(r["suggested_score"])
        if not 0 <= code <= 6 or not 0 <= score <= 255:
            raise SystemExit("a place has a bad code or score: " + r["poi_id"])
        key = (name, position)
        if key in by_key:
            # One place listed twice (a relic unit that is also a 5A attraction):
            # the first row's category, the higher score.
            by_key[key].rows.append(r)
            by_key[key].score = max(by_key[key].score, score)
            continue
        by_key[key] = PoiRecord(r, code, name, position, score)
        records.append(by_key[key])
    # Grouped by code; the file order stays inside each group.
    records.sort(key=lambda rec: rec.code)
    for ordinal, rec in enumerate(records):
        rec.ordinal = ordinal
    return records


def poi_precision_blob(records):
    """Beside the index: "TWPREC1\0", the record count, then one byte per
    record in index order: 1 placed on its own town or village, 0 on a seat."""
    out = bytearray(b"TWPREC1\0")
    out += struct.pack("<I", len(records))
    out += bytes(1 if rec.placed else 0 for rec in records)
    return bytes(out)


def poi_ids_text(records):
    """Beside the index: each record's stable id (the code of its source row,
    e.g. 5a-85 or nkcr-1203), one a line in index order. A place keeps it
    when the index is rebuilt; its ordinal does not."""
    return "".join(rec.stable_id + "\n" for rec in records)


def poi_index_blob(records):
    assert len(RELEASE_LABEL) == 12
    out = bytearray(b"TWPOI1\0\0")
    out += struct.pack("<II", 1, len(records))
    out += RELEASE_LABEL + b"\0\0\0\0"
    for rec in records:
        out += struct.pack("<H", len(rec.name)) + rec.name + rec.position + struct.pack("<BB", rec.code, rec.score)
    return bytes(out)


def read_index_blob(data):
    """The records of a TWPOI1 blob: (name, lat, lon, code) with the 32-bit positions."""
    count = struct.unpack_from("<I", data, 12)[0]
    pos, out = 32, []
    while len(out) < count and pos + 2 <= len(data):
        n = struct.unpack_from("<H", data, pos)[0]
        name = data[pos + 2:pos + 2 + n].decode("utf-8")
        lat, lon = struct.unpack_from("<ff", data, pos + 2 + n)
        out.append((name, lat, lon, data[pos + 10 + n]))
        pos += 12 + n
    return out


def earlier_record_rows(old, records):
    """Which record of this build each record of an earlier build was: one of
    the same category whose source row bears the old name (as its name, its
    prepared display name or its name here, else inside its name), at the
    same position or else the nearest one (positions were refined between
    builds). None where no row fits."""
    by_code, by_name = {}, {}
    for rec in records:
        for r in rec.rows:
            code = int(r["category_code"])
            by_code.setdefault(code, []).append((rec, r))
            for name in {r["name_zh"], r["display_name_zh"], rec.name.decode("utf-8")}:
                by_name.setdefault((code, name), []).append((rec, r))

    def fitting_rows(name, code):
        # The row's own name, else one holding the old name (a shortened one).
        return by_name.get((code, name)) or [(rec, r) for rec, r in by_code.get(code, ()) if name in r["name_zh"]]

    def far(lat, lon, r):
        return math.hypot(float(r["lat"]) - lat, (float(r["lon"]) - lon) * math.cos(math.radians(lat)))

    out = [None] * len(old)
    taken = set()
    # Exact positions first, then the nearest row still free (any nearest one when all are taken).
    for exact in (True, False):
        for i, (name, lat, lon, code) in enumerate(old):
            if out[i] is not None:
                continue
            fitting = fitting_rows(name, code)
            if exact:
                fitting = [(rec, r) for rec, r in fitting
                           if struct.pack("<ff", float(r["lat"]), float(r["lon"])) == struct.pack("<ff", lat, lon)]
            free = [(rec, r) for rec, r in fitting if r["poi_id"] not in taken] or ([] if exact else fitting)
            if not free:
                continue
            rec, r = min(free, key=lambda x: far(lat, lon, x[1]))
            taken.add(r["poi_id"])
            out[i] = rec
    return out


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def poi_earlier_blob(earlier, records):
    """Beside the index: how to find the records of earlier builds, whose
    places were stored as "overture/{ordinal}". "TWPOLD1\0", the number of
    builds, then per build its record count and per old record, in its
    order: the FNV-1a hash of its name, its latitude and longitude (32-bit
    floats, as it had them) and the ordinal of the same place in this index
    (0xFFFFFFFF when it has none)."""
    out = bytearray(b"TWPOLD1\0")
    out += struct.pack("<I", len(earlier))
    for old in earlier:
        out += struct.pack("<I", len(old))
        for (name, lat, lon, _), rec in zip(old, earlier_record_rows(old, records)):
            ordinal = 0xFFFFFFFF if rec is None else rec.ordinal
            out += struct.pack("<IffI", fnv1a32(name.encode("utf-8")), lat, lon, ordinal)
    return bytes(out)


def earlier_indexes(source):
    """The indexes of earlier builds kept in source/earlier/, oldest first."""
    folder = os.path.join(source, "earlier")
    if not os.path.isdir(folder):
        return []
    out = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".bin"):
            with open(os.path.join(folder, name), "rb") as f:
                out.append(read_index_blob(f.read()))
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=os.path.join(REPO, "data", "travel", "source"))
    parser.add_argument("--out", default=os.path.join(REPO, "data", "travel"))
    args = parser.parse_args(argv)
    # Both tables are built before anything is written: a bad source leaves no partial output.
    table = city_rows(args.source)
    city_text = city_table_text(table).encode("utf-8")
    regions = city_regions_text(table, args.source).encode("utf-8")
    records = poi_records(args.source)
    outputs = (("city_table.json", city_text), ("city_regions.tsv", regions),
               ("poi_index.bin", poi_index_blob(records)), ("poi_precision.bin", poi_precision_blob(records)),
               ("poi_ids.txt", poi_ids_text(records).encode("ascii")),
               ("poi_earlier.bin", poi_earlier_blob(earlier_indexes(args.source), records)))
    os.makedirs(args.out, exist_ok=True)
    for name, data in outputs:
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
