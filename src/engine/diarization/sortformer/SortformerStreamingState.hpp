#pragma once

#include "engine/foundation/SortformerConfig.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velquor {

// What the streaming model remembers between chunks. Lists are flat and row-major: an embedding row holds
// `preEncoderDims` values, a probability row `numSpeakers` values.
struct SortformerStreamingState {
    // Reserves the cache for one update period past its size and the FIFO for one chunk past its size, so steady
    // streaming appends without reallocating.
    explicit SortformerStreamingState(SortformerConfig const& config);

    // Empties every list, the silence mean included (unlike a fresh state, which holds zeros).
    void cleanup();

    std::vector<float> spkcache;
    std::int64_t spkcacheLength = 0;
    // Absent until the cache is first compressed.
    std::optional<std::vector<float>> spkcachePreds;
    std::vector<float> fifo; // oldest first
    std::int64_t fifoLength = 0;
    std::optional<std::vector<float>> fifoPreds;
    // Running mean of the embeddings judged silent.
    std::vector<float> meanSilenceEmbedding;
    std::int64_t silenceFrameCount = 0;
};

// The probability rows of one state update: the chunk's core, then its right context.
struct StreamingUpdateResult {
    std::vector<float> confirmed;
    std::vector<float> tentative;
    std::int64_t numSpeakers = SortformerConfig::numSpeakers;

    std::int64_t confirmedFrameCount() const { return static_cast<std::int64_t>(confirmed.size()) / numSpeakers; }
    std::int64_t tentativeFrameCount() const { return static_cast<std::int64_t>(tentative.size()) / numSpeakers; }
};

} // namespace velquor
