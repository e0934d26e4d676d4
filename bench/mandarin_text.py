"""The reference of the Mandarin segmentation benchmark: the Python HMM decoder of tests/engine/make_jieba_tables.py
over the same converted tables and the same Han runs, timed around the decoding alone.

Usage: mandarin_text.py TABLES_FOLDER RUNS
Prints the decoding's wall-clock seconds.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "engine"))
from make_jieba_tables import FLOOR, read_back, viterbi  # noqa: E402 (found through the path above)

tables = read_back(sys.argv[1])
runs = [line.rstrip("\n") for line in open(sys.argv[2], encoding="utf-8") if line.strip()]
began = time.perf_counter()
for run in runs:
    if len(run) > 1:
        viterbi(run, *tables, FLOOR)
print(time.perf_counter() - began)
