#pragma once

#include <cstdint>

namespace velquor {

// Settings of the chunked diarizer of whole recordings. A plain value.
struct DiarizerConfig {
    float clusteringThreshold = 0.7F; // cosine distance the speaker matching thresholds derive from
    float minSpeechDuration = 1.0F; // seconds
    float minEmbeddingUpdateDuration = 2.0F; // seconds
    float minSilenceGap = 0.5F; // seconds; carried only
    std::int64_t numClusters = -1; // carried only
    float minActiveFramesCount = 10.0F; // frames, a real number
    bool debugMode = false; // also return the speaker database and the stage timings
    float chunkDuration = 10.0F; // seconds
    float chunkOverlap = 0.0F; // seconds

    static DiarizerConfig const& defaultConfig();

    friend bool operator==(DiarizerConfig const&, DiarizerConfig const&) = default;
};

} // namespace velquor
