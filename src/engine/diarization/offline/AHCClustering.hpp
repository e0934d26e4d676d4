#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "platform/log/Signposter.hpp"

#include <cstdint>
#include <vector>

namespace velquor {

// Agglomerative clustering of speaker embeddings with centroid linkage on unit-length vectors, cut where the
// centroids lie further apart than the Euclidean distance of the cosine threshold. Gives the warm start of VBx.
class AHCClustering {
public:
    AHCClustering(AppLogger logger, lumora::Signposter signposter);

    // One label per embedding, numbered 0, 1, ... in order of first appearance. Never throws: a failed linkage, or
    // embeddings of unequal lengths, are logged and give every embedding its own cluster.
    std::vector<std::int64_t> cluster(std::vector<std::vector<double>> const& embeddings, double threshold) const;

    // Row-major n x dimension buffer of the embeddings scaled to unit length (a zero row stays zero); every
    // embedding must hold `dimension` values.
    static std::vector<double> normalizedMatrix(
        std::vector<std::vector<double>> const& embeddings, std::size_t dimension);
    // The Euclidean distance between unit vectors whose cosine is `cosine`: NaN gives infinity (one cluster), 1 or
    // more gives 0, -1 or less gives 2.
    double distanceThreshold(double cosine) const;
    // The flat clustering whose clusters are the maximal subtrees of merge height at most `threshold`, labelled in
    // the order the walk from the root meets them.
    static std::vector<std::int64_t> cutTree(std::vector<double> const& linkage, std::size_t count, double threshold);
    static std::vector<std::int64_t> relabelByFirstAppearance(std::vector<std::int64_t> const& labels);

    AppLogger const& logger() const { return logger_; }
    lumora::Signposter const& signposter() const { return signposter_; }

private:
    AppLogger logger_;
    lumora::Signposter signposter_;
};

} // namespace velquor
