#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Centroid-linkage agglomerative clustering of `n` row-major points of `dimension` doubles (read in place, never
// copied), by the nearest-neighbour-candidate heap variant of the generic algorithm: no n x n table. Writes n - 1
// rows of [smaller id, larger id, Euclidean distance between the merged centroids, size] into `linkage`; merge k makes
// node n + k. Ties go to the lowest ids. Returns 0 on success (also for n 0 and 1, writing nothing), 1 for a null
// pointer or a dimension of 0, 2 for n or dimension above 2147483647, 3 when `capacity` is under 4 (n - 1), 4 when out
// of memory, 5 for a NaN distance or another standard exception, 255 for any other failure; on failure nothing is
// written. Never throws.
uint32_t fastcluster_compute_centroid_linkage(
    double const* data, size_t n, size_t dimension, double* linkage, size_t capacity);

#ifdef __cplusplus
}
#endif
