"""The reference computations the whole-file diarizer's clustering is checked against, on the tests' own data.

Usage: offline_clustering_reference.py JOBS.json RESULTS.json
JOBS.json is a list of jobs, each an object with "kind" and its inputs; RESULTS.json gets one result per job:
- "linkage" (points): a brute-force centroid linkage (globally closest pair of active nodes per merge, by the
  squared Euclidean distance of their centroids; ties to the lowest larger id, then the lowest smaller id), and
  scipy's linkage(points, "centroid") beside it.
- "cut" (points, distances): scipy's flat clusters of the brute-force tree at each distance, each cluster a maximal
  subtree whose own merge height is at most the distance, numbered by first appearance.
- "vbx" (features, gamma, phi, k, tolerance, fa, fb, smoothing, maxIterations): a numpy transcription of the
  variational Bayes iterations -> gamma, pi, elbos.
- "kmeans" (points, k, maxIterations, seed[, restarts]): k-means with the seeded generator, shuffle and bounded
  draw in Python integers -> labels, centroids, and whether a cluster was refilled.
"""
import json
import math
import sys

import numpy as np
from scipy.cluster import hierarchy

MASK = (1 << 64) - 1
LARGEST = 1.7976931348623157e308
LN_TWO_PI = 1.8378770664093453


def brute_linkage(points):
    x = np.asarray(points, dtype=np.float64)
    n = len(x)
    vectors = list(x) + [None] * (n - 1)
    sizes = [1] * n + [0] * (n - 1)
    distance = np.full((2 * n - 1, 2 * n - 1), np.inf)
    for i in range(1, n):
        distance[i, :i] = ((x[:i] - x[i]) ** 2).sum(axis=1)
    active = list(range(n))
    rows = []
    for step in range(n - 1):
        ids = np.array(active)
        block = distance[np.ix_(ids, ids)]  # rows: larger id, columns: smaller id (lower triangle)
        block[np.triu_indices(len(ids))] = np.inf
        flat = int(np.argmin(block))  # row-major: lowest larger id first, then lowest smaller id
        b, a = ids[flat // len(ids)], ids[flat % len(ids)]
        new = n + step
        sizes[new] = sizes[a] + sizes[b]
        vectors[new] = (sizes[a] * vectors[a] + sizes[b] * vectors[b]) / (sizes[a] + sizes[b])
        rows.append([int(a), int(b), math.sqrt(distance[b, a]), sizes[new]])
        active.remove(a)
        active.remove(b)
        for j in active:
            distance[new, j] = ((vectors[j] - vectors[new]) ** 2).sum()
        active.append(new)
    return rows


def first_appearance(labels):
    numbers = {}
    return [numbers.setdefault(label, len(numbers)) for label in labels]


def linkage_job(job):
    points = np.asarray(job["points"], dtype=np.float64)
    return {"brute": brute_linkage(points), "scipy": hierarchy.linkage(points, "centroid").tolist()}


def cut_job(job):
    # The tree in merge order (scipy's own linkage sorts its rows, which regroups a tree with inversions).
    z = np.asarray(brute_linkage(job["points"]), dtype=np.float64)
    return {"labels": [first_appearance(hierarchy.fcluster(z, t, criterion="monocrit", monocrit=z[:, 2].copy())
                                        .tolist()) for t in job["distances"]]}


def uniform_where_degenerate(values, sums, k):
    ok = np.isfinite(sums) & (sums > 0)
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.where(ok[:, None], values / sums[:, None], 1.0 / k), ok


def vbx(features, gamma, phi, k, tolerance, fa, fb, smoothing, max_iterations):
    x = np.asarray(features, dtype=np.float64)
    n, d = x.shape
    gamma = np.asarray(gamma, dtype=np.float64).reshape(n, k)
    with np.errstate(invalid="ignore", over="ignore"):
        if smoothing >= 0:
            v = smoothing * gamma
            e = np.exp(v - v.max(axis=1, keepdims=True))
            gamma, _ = uniform_where_degenerate(e, e.sum(axis=1), k)
        gamma, _ = uniform_where_degenerate(gamma, gamma.sum(axis=1), k)
    pi = np.full(k, 1.0 / k)
    phi_c = np.maximum(np.asarray(phi, dtype=np.float64)[:d], 1e-12)
    rho = x * np.sqrt(phi_c)
    g = -0.5 * ((x ** 2).sum(axis=1) + d * LN_TWO_PI)
    elbos = []
    previous = -LARGEST
    ratio = fa / fb
    for i in range(max_iterations):
        counts = gamma.T @ np.ones(n)
        denominator = 1 + ratio * counts[:, None] * phi_c[None, :]
        with np.errstate(divide="ignore"):
            inv_l = np.where(denominator <= 1e-12, 1e12, 1 / denominator)
        f = gamma.T @ rho
        alpha = ratio * inv_l * f
        q = (phi_c * (inv_l + alpha ** 2)).sum(axis=1)
        log_p = fa * (rho @ alpha.T - 0.5 * q + g[:, None])
        v = log_p + np.log(np.maximum(pi, 1e-8))
        with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
            m = v.max(axis=1)
            e = np.exp(v - m[:, None])
            s = e.sum(axis=1)
            gamma, ok = uniform_where_degenerate(e, s, k)
            frames = np.where(ok, m + np.log(np.where(ok, s, 1.0)), m).sum()
        column = gamma.T @ np.ones(n)
        total = column.sum()
        pi = column / total if np.isfinite(total) and total > 0 else np.full(k, 1.0 / k)
        elbo = frames + (fb / 2) * (np.log(inv_l).sum() - inv_l.sum() - (alpha ** 2).sum() + k * d)
        elbos.append(float(elbo))
        if i > 0 and abs(elbo - previous) < tolerance:
            break
        previous = elbo
    return gamma, pi, elbos


def vbx_job(job):
    gamma, pi, elbos = vbx(job["features"], job["gamma"], job["phi"], job["k"], job["tolerance"], job["fa"],
                           job["fb"], job["smoothing"], job["maxIterations"])
    return {"gamma": gamma.reshape(-1).tolist(), "pi": pi.tolist(), "elbos": elbos}


class Generator:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return self.state

    def draw(self, bound):
        product = self.next() * bound
        if product & MASK < bound:
            t = ((1 << 64) - bound) % bound
            while product & MASK < t:
                product = self.next() * bound
        return product >> 64


def squared(a, b):
    total = 0.0
    for x, y in zip(a, b):
        total += (x - y) * (x - y)
    return total


def normalized(points):
    rows = []
    for row in points:
        total = 0.0
        for x in row:
            total += x * x
        norm = math.sqrt(total)
        rows.append([x / norm for x in row] if norm > 1e-10 else list(row))
    return rows


def kmeans(points, k, max_iterations, seed, report):
    n = len(points)
    if n == 0:
        return [], []
    d = len(points[0])
    clusters = min(n, k)
    if d == 0 or clusters < 1:
        return [0] * n, []
    if k >= n:
        return list(range(n)), [list(p) for p in points]
    generator = Generator(seed)
    rows = normalized(points)
    order = list(range(n))
    j, remaining = 0, n
    while remaining > 1:
        r = generator.draw(remaining)
        order[j], order[j + r] = order[j + r], order[j]
        remaining -= 1
        j += 1
    centroids = [rows[i] for i in order[:clusters]]
    labels = [0] * n
    for _ in range(max_iterations):
        assigned = []
        for point in rows:
            best, best_distance = 0, LARGEST
            for c, centroid in enumerate(centroids):
                distance = squared(point, centroid)
                if distance < best_distance:
                    best, best_distance = c, distance
            assigned.append(best)
        if assigned == labels:
            return assigned, centroids
        sums = [[0.0] * d for _ in range(clusters)]
        counts = [0] * clusters
        for point, label in zip(rows, assigned):
            for i in range(d):
                sums[label][i] += point[i]
            counts[label] += 1
        centroids = []
        for c in range(clusters):
            if counts[c] > 0:
                scale = 1.0 / counts[c]
                centroids.append([x * scale for x in sums[c]])
            else:
                report["refilled"] = True
                centroids.append(list(rows[generator.draw(n)]))
        labels = assigned
    return labels, centroids


def kmeans_job(job):
    points, k, iterations, seed = job["points"], job["k"], job["maxIterations"], job["seed"]
    restarts = job.get("restarts", 1)
    report = {"refilled": False}
    if k >= len(points) or restarts < 2:
        labels, centroids = kmeans(points, k, iterations, seed, report)
    else:
        rows = normalized(points)
        best, best_inertia, best_seed = None, LARGEST, None
        for r in range(restarts):
            labels, centroids = kmeans(points, k, iterations, (seed + r) & MASK, report)
            inertia = 0.0
            for point, label in zip(rows, labels):
                inertia += squared(point, centroids[label])
            if inertia < best_inertia:
                best, best_inertia, best_seed = (labels, centroids), inertia, seed + r
        labels, centroids = best
        report["seed"] = best_seed
    report.update({"labels": labels, "centroids": centroids})
    return report


JOBS = {"linkage": linkage_job, "cut": cut_job, "vbx": vbx_job, "kmeans": kmeans_job}


def main():
    with open(sys.argv[1]) as source:
        jobs = json.load(source)
    results = [JOBS[job["kind"]](job) for job in jobs]
    with open(sys.argv[2], "w") as out:
        json.dump(results, out)


if __name__ == "__main__":
    main()
