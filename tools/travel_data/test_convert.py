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


class ConverterTest(unittest.TestCase):
    def test_rebuilds_the_committed_tables(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(HERE, "convert.py"), "--out", out], check=True)
            for name in ("city_table.json", "city_regions.tsv", "poi_index.bin", "poi_precision.bin"):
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


if __name__ == "__main__":
    unittest.main()
