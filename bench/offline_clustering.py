#!/usr/bin/python3
"""The references of the offline clustering benchmark: scipy's centroid linkage and the numpy VBx iterations.

Usage: offline_clustering.py ahc FOLDER N D REPEATS  (reads FOLDER/points.raw: N x D float64, unit rows)
       offline_clustering.py vbx FOLDER N D K ITERATIONS REPEATS  (reads FOLDER/features.raw: N x D float64,
       FOLDER/labels.raw: N int64, FOLDER/psi.raw: D float64)
Prints the best CPU time of REPEATS runs, in seconds; the ahc mode then prints the number of merges whose distance
differs from the engine's FOLDER/linkage.raw by more than 1e-9 when that file exists.
"""
import os
import sys
import time

import numpy as np
from scipy.cluster import hierarchy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "engine"))
from offline_clustering_reference import vbx  # noqa: E402 (found through the path above)


def best(repeats, work):
    times = []
    result = None
    for _ in range(repeats):
        start = time.process_time()
        result = work()
        times.append(time.process_time() - start)
    return min(times), result


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "ahc":
        n, d, repeats = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        points = np.fromfile(os.path.join(folder, "points.raw"), dtype=np.float64).reshape(n, d)
        seconds, z = best(repeats, lambda: hierarchy.linkage(points, "centroid"))
        print(seconds)
        ours = os.path.join(folder, "linkage.raw")
        if os.path.exists(ours):
            # scipy sorts its rows by distance: compare the sorted merge heights.
            heights = np.sort(np.fromfile(ours, dtype=np.float64).reshape(n - 1, 4)[:, 2])
            print(int(np.sum(np.abs(heights - np.sort(z[:, 2])) > 1e-9)))
    else:
        n, d, k, iterations, repeats = (int(x) for x in sys.argv[3:8])
        features = np.fromfile(os.path.join(folder, "features.raw"), dtype=np.float64).reshape(n, d)
        labels = np.fromfile(os.path.join(folder, "labels.raw"), dtype=np.int64)
        psi = np.fromfile(os.path.join(folder, "psi.raw"), dtype=np.float64)
        gamma = np.zeros((n, k))
        gamma[np.arange(n), labels] = 1.0
        seconds, _ = best(repeats, lambda: vbx(features, gamma, psi, k, 1e-300, 0.07, 0.8, 7.0, iterations))
        print(seconds)


if __name__ == "__main__":
    main()
