#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/diarization/TimedSpeakerSegment.hpp"
#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"
#include "engine/foundation/AppLogger.hpp"

namespace velquor {

// The last analytic stage: the windows' local speakers and their clusters projected on one frame grid over the whole
// recording, a speaker count and the strongest clusters per frame, runs turned into timed segments, merged, filtered
// and, when asked, made exclusive. Holds no shared state; never throws.
struct OfflineReconstruction {
    // Embeds a stretch of the recording (start and end in seconds); nothing when it cannot.
    using Reembed = std::function<std::optional<std::vector<float>>(double start, double end)>;
    // Per chunk, per local speaker: the cluster, or -2.
    using ChunkAssignments = std::vector<std::vector<std::int64_t>>;

    OfflineDiarizerConfig config;
    AppLogger logger;

    // Empty for a segmentation without chunks, frames or a positive frame duration, or whose grid is not a finite
    // number of frames.
    std::vector<TimedSpeakerSegment> reconstruct(SegmentationOutput const& segmentation,
        ChunkAssignments const& chunkAssignments, std::vector<std::vector<double>> const& centroids,
        Reembed const& reembed = {}) const;

    // One mean embedding per speaker label, each segment counted once.
    static std::map<std::string, std::vector<float>> speakerDatabase(std::vector<TimedSpeakerSegment> const& segments);

    // The steps, each testable on its own.
    void applyZeroVoteReembedding(std::vector<std::vector<std::int64_t>>& activeClusters,
        std::vector<std::int64_t> const& speakerCounts, std::vector<std::vector<double>> const& scoreSums,
        std::vector<std::vector<double>> const& centroids, Reembed const& reembed, double frameDuration) const;
    // Runs [first, end) of frames counting one speaker and no score at all, at least `minDuration` long.
    static std::vector<std::pair<std::int64_t, std::int64_t>> zeroVoteSpans(
        std::vector<std::int64_t> const& speakerCounts, std::vector<std::vector<double>> const& scoreSums,
        double frameDuration, double minDuration);
    // The first cluster of the largest cosine and every cosine, or nothing for an unusable embedding or centroid.
    static std::optional<std::pair<std::int64_t, std::vector<double>>> bestCentroidByCosine(
        std::vector<double> const& embedding, std::vector<std::vector<double>> const& centroids);
    static std::vector<TimedSpeakerSegment> mergeAdjacentSegments(
        std::vector<TimedSpeakerSegment> segments, double maxGap);
    std::vector<TimedSpeakerSegment> postProcess(std::vector<TimedSpeakerSegment> segments) const;
    std::vector<TimedSpeakerSegment> makeExclusive(std::vector<TimedSpeakerSegment> const& segments) const;
};

} // namespace velquor
