#pragma once

#include <cstdint>
#include <vector>

#include "engine/diarization/offline/OfflineStageRecords.hpp"

namespace velquor {

// What lies between clustering and reconstruction: which embeddings may be clustered, one centroid per cluster (its
// index is the cluster's index downstream) and each embedding's cluster laid out by chunk and local speaker slot.
// Pure functions; vectors of one run share one dimension.
struct OfflineClusterAssignments {
    using Vector = std::vector<double>;

    // A slot no embedding was assigned to.
    static constexpr std::int64_t unassigned = -2;

    // The indices, ascending, whose vector holds no NaN or infinity (an empty one counts as finite); all of them when
    // none is finite.
    static std::vector<std::int64_t> finiteEmbeddingIndices(std::vector<TimedEmbedding> const& embeddings);

    // The adjusted count's centroids when the count was corrected, else the responsibility-weighted means of the
    // active clusters (prior above 1e-7), else the warm-start labels' means.
    static std::vector<Vector> resolveCentroids(std::vector<Vector> const& embeddings, VBxOutput const& vbxOutput,
        std::vector<std::int64_t> const& warmStartLabels);

    // The mean of each label's vectors, by ascending label; none when the counts differ.
    static std::vector<Vector> labelMeanCentroids(
        std::vector<Vector> const& embeddings, std::vector<std::int64_t> const& labels);

    // Each vector's most cosine-similar centroid; ties go to the lowest index and NaN never wins.
    static std::vector<std::int64_t> assignToNearestCentroids(
        std::vector<Vector> const& embeddings, std::vector<Vector> const& centroids);

    // One row per chunk, one entry per local speaker slot: the slot's cluster, or `unassigned`. Embeddings outside the
    // table or with a cluster outside 0..<clusterCount are passed over; a later one for a slot wins.
    static std::vector<std::vector<std::int64_t>> buildChunkAssignments(SegmentationOutput const& segmentation,
        std::vector<TimedEmbedding> const& embeddings, std::vector<std::int64_t> const& assignments,
        std::int64_t clusterCount);
};

} // namespace velquor
