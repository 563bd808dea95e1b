#!/usr/bin/env python3
"""Re-runs the converter into a temporary folder and compares its output with
the committed tables, byte for byte."""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(os.path.dirname(HERE)), "data", "travel")
sys.path.insert(0, HERE)
import convert  # noqa: E402


class ConverterTest(unittest.TestCase):
    def test_rebuilds_the_committed_tables(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(HERE, "convert.py"), "--out", out], check=True)
            for name in ("city_table.json", "city_regions.tsv", "poi_index.bin", "poi_precision.bin", "poi_ids.txt",
                         "poi_earlier.bin"):
                self.assertTrue(filecmp.cmp(os.path.join(out, name), os.path.join(DATA, name), shallow=False), name)

    def test_a_source_without_rows_is_refused(self):
        with tempfile.TemporaryDirectory() as src, tempfile.TemporaryDirectory() as out:
            for name in ("cities_cn.tsv", "pois_cn.tsv", "provinces_cn.tsv"):
                with open(os.path.join(DATA, "source", name), encoding="utf-8") as f:
                    header = f.readline()
                with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                    f.write(header)
            run = subprocess.run([sys.executable, os.path.join(HERE, "convert.py"), "--source", src, "--out", out],
                                 capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertFalse(os.path.exists(os.path.join(out, "city_table.json")))


    def test_place_names(self):
        divisions = convert.division_names(os.path.join(DATA, "source"))
        rows = {r["poi_id"]: r for r in convert.read_tsv(os.path.join(DATA, "source", "pois_cn.tsv"))}
        cases = [
            ("5a-85", "西湖"),           # 杭州市 and the generic tail go
            ("5a-93", "西溪湿地"),        # 浙江省, then the short 杭州
            ("5a-50", "太阳岛"),
            ("5a-34", "阿尔山·柴河"),     # no cut before a separator
            ("5a-179", "武陵源—天门山"),
            ("5a-182", "岳阳楼—君山岛"),   # 岳阳 is not cut out of 岳阳楼
            ("5a-183", "岳麓山·橘子洲"),   # nor 岳麓 out of 岳麓山
            ("5a-70", "溱湖"),            # 姜堰 with its 市
            ("5a-170", "神农溪纤夫"),      # 恩施州
            ("5a-140", "蓬莱阁（三仙山—八仙过海）"),  # the tail before a note
            ("5a-40", "本溪水洞"),         # a short name leaves three characters or stays
            ("5a-299", "喀什噶尔老城"),     # one word that begins with a division's name
            ("5a-131", "景德镇古窑"),
            ("nkcr-1", rows["nkcr-1"]["name_zh"]),  # relic units keep their listed name
        ]
        for poi_id, name in cases:
            self.assertEqual(convert.place_display_name(rows[poi_id], divisions), name, poi_id)
        # Separators written one way: a dash between two names, a middle dot inside
        # a list, Chinese quotation marks and full-width brackets; a generic tail goes
        # before a dash as at the end.
        separators = [
            ("5a-229", "青城山—都江堰"),                     # 青城山--都江堰旅游景区
            ("5a-38", "老虎滩海洋公园·老虎滩极地馆"),          # .
            ("5a-221", "喀斯特（天生三桥·仙女山·芙蓉洞）"),    # (天生三桥.仙女山.芙蓉洞)
            ("nkcr-13", "“八一”起义指挥部旧址"),              # ＂八一＂, a relic unit too
            ("5a-62", "钟山—中山陵园"),                      # 钟山风景名胜区-中山陵园风景区
            ("nkcr-292", "元君庙—泉护村遗址"),               # －－
            ("5a-154", "云台山—神农山·青天河"),
        ]
        for poi_id, name in separators:
            self.assertEqual(convert.place_display_name(rows[poi_id], divisions), name, poi_id)
        # A name before a dash keeps its tail where it would be nothing.
        for source, name in (("景区-白云山景区", "景区—白云山"), ("白云山景区－钟山", "白云山—钟山")):
            row = dict(rows["5a-5"], name_zh=source)
            self.assertEqual(convert.place_display_name(row, divisions), name, source)
        for row in rows.values():
            shown = convert.place_display_name(row, divisions)
            self.assertFalse(set(shown) & set("-－–.．・•\"＂()"), (row["poi_id"], shown))
        # A name that would be nothing, or a bare division, keeps its tail.
        for name in ("景区", "北京市景区"):
            row = dict(rows["5a-5"], name_zh=name)
            self.assertEqual(convert.place_display_name(row, divisions), name)
        # No 5A name ends in 区 or 县 (the random trip refuses such names).
        for row in rows.values():
            if row["poi_id"].startswith("5a-"):
                self.assertFalse(convert.place_display_name(row, divisions)[-1] in "区县", row["poi_id"])

    def test_every_city_row_begins_with_a_latin_name(self):
        table = convert.city_rows(os.path.join(DATA, "source"))
        for city, _ in table:
            self.assertTrue(city["aliases"][0].isascii() and city["aliases"][0][0].isalpha(), city["name"])
        self.assertEqual([c["aliases"][0] for c, _ in table if c["name"] == "吕梁市"], ["Lvliang"])

    def test_a_shared_name_is_decided_by_population(self):
        table = [city for city, _ in convert.city_rows(os.path.join(DATA, "source"))]
        # Matching breaks a tie between rows of one rank by population: every row
        # whose name or alias another row of its rank also carries has one.
        keys = {}
        for city in table:
            for key in {city["name"], *city["aliases"]}:
                keys.setdefault((city["priority"], key), []).append(city)
        for (_, key), cities in keys.items():
            if len(cities) > 1:
                for city in cities:
                    self.assertGreater(city["population"], 0, (key, city["name"]))
        # 宝山 is Shanghai's district (2020 census), not the one of 双鸭山.
        for typed in ("宝山", "宝山区"):
            best = max((c for c in table if typed in (c["name"], *c["aliases"])),
                       key=lambda c: (c["priority"], c["population"]))
            self.assertEqual((best["lat"], best["lon"], best["population"]), (31.4085, 121.4896, 2235218), typed)
        self.assertEqual([c["population"] for c in table if c["name"] == "宝山区"], [2235218, 123791])

    def test_earlier_records_find_their_rows(self):
        records = convert.poi_records(os.path.join(DATA, "source"))
        by_id = {r["poi_id"]: rec for rec in records for r in rec.rows}
        old = [
            ("吴中太湖", 31.304079055786133, 120.59538269042969, 0),  # on the 苏州 seat, as the first build had it
            ("吴中太湖旅游区", 31.472620010375977, 120.28292846679688, 0),
            ("西湖风景名胜区", 30.293649673461914, 120.16142272949219, 0),
            ("乐山大佛景区", 29.552106857299805, 103.76592254638672, 1),  # one place with the relic unit now
            ("不存在的地方", 30.0, 120.0, 0),
        ]
        found = convert.earlier_record_rows(old, records)
        self.assertIs(found[0], by_id["5a-74"])
        self.assertIs(found[1], by_id["5a-74"])
        self.assertIs(found[2], by_id["5a-85"])
        self.assertIs(found[3], by_id["5a-232"])
        self.assertIsNone(found[4])


if __name__ == "__main__":
    unittest.main()
