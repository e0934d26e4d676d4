/*
 * Keeps the number of clusters within a caller's bounds. resolve turns the optional requests into
 * a minimum and a maximum that fit the number of embeddings. The constrained form of cluster runs
 * VBx first, counts the clusters that still carry weight, and replaces the labels by those of a
 * k-means run only when that count falls outside the bounds.
 */
#include "engine/diarization/offline/SpeakerCountConstraints.hpp"

#include "engine/diarization/offline/KMeansClustering.hpp"
#include "engine/diarization/offline/VBxClustering.hpp"
#include "engine/foundation/AppLogger.hpp"

#include <algorithm>
#include <string>

namespace velquor {

namespace {

AppLogger const& constraintsLogger()
{
    static AppLogger const logger("SpeakerCountConstraints");
    return logger;
}

// The clusters that keep a prior above 1e-7 are those the later stages turn into speakers.
std::int64_t activeClusterCount(VBxOutput const& output)
{
    // A result that VBx returned early, for no features or empty ones, has no priors; its cluster
    // count is then 0.
    if (output.pi.empty()) {
        return output.numClusters;
    }
    return std::count_if(output.pi.begin(), output.pi.end(), [](double prior) { return prior > 1e-7; });
}

} // namespace

SpeakerCountConstraints SpeakerCountConstraints::resolve(std::int64_t count, std::optional<std::int64_t> numSpeakers,
    std::optional<std::int64_t> minSpeakers, std::optional<std::int64_t> maxSpeakers)
{
    auto const bounded = [count](std::int64_t value) { return std::max<std::int64_t>(std::min(value, count), 1); };
    // An exact count takes precedence over both bounds and sets both to the same value.
    auto max = bounded(numSpeakers ? *numSpeakers : maxSpeakers ? *maxSpeakers : count);
    auto min = bounded(numSpeakers ? *numSpeakers : minSpeakers ? *minSpeakers : 1);
    // With count 5, minimum 8 and maximum 3, the bounds become 5 and 3; the minimum is then
    // lowered to 3, and as the two now meet, numSpeakers is 3 as well.
    if (max < min) {
        constraintsLogger().warning("minSpeakers (" + std::to_string(min) + ") > maxSpeakers (" + std::to_string(max)
            + "); clamping minSpeakers to " + std::to_string(max));
        min = max;
    }
    SpeakerCountConstraints resolved { min == max ? std::optional<std::int64_t>(min) : numSpeakers, min, max };
    constraintsLogger().debug("Resolved constraints: numSpeakers="
        + (resolved.numSpeakers ? std::to_string(*resolved.numSpeakers) : std::string("nil"))
        + ", min=" + std::to_string(min) + ", max=" + std::to_string(max));
    return resolved;
}

VBxOutput VBxClustering::cluster(std::vector<std::vector<double>> const& features,
    std::vector<std::vector<double>> const& embeddings, std::vector<std::int64_t> const& initialLabels,
    std::optional<SpeakerCountConstraints> const& constraints) const
{
    auto result = cluster(features, initialLabels);
    if (!constraints) {
        return result;
    }
    auto const found = activeClusterCount(result);
    if (found >= constraints->minSpeakers && found <= constraints->maxSpeakers) {
        return result;
    }
    // The target is the bound nearest to the count found: 7 active clusters with bounds 2 to 4
    // give 4.
    auto const target = found < constraints->minSpeakers ? constraints->minSpeakers : constraints->maxSpeakers;
    logger_.info("Speaker count " + std::to_string(found) + " outside bounds ["
        + std::to_string(constraints->minSpeakers) + ", " + std::to_string(constraints->maxSpeakers)
        + "]; re-clustering to " + std::to_string(target));
    // k-means works on the embeddings, not on the PLDA features that VBx clustered.
    auto kMeans = KMeansClustering::runWithRestarts(embeddings, target, 100, 10, 0);
    // Labels, centroids and cluster count now describe the k-means clusters. gamma, pi and elbos
    // remain those of VBx, so the width of gamma can differ from numClusters.
    result.hardClusters = { std::move(kMeans.labels) };
    result.centroids = std::move(kMeans.centroids);
    result.numClusters = target;
    result.wasAdjusted = true;
    result.originalClusterCount = found;
    return result;
}

} // namespace velquor
