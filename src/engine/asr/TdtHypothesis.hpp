#pragma once

#include "engine/asr/TdtDecoderState.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velquor {

// What one decoding call found. The four lists always have one entry per recorded token.
struct TdtHypothesis {
    explicit TdtHypothesis(std::optional<TdtDecoderState> state = std::nullopt)
        : decState(std::move(state))
    {
    }

    float score = 0; // sum of the recorded confidences
    std::vector<std::int64_t> ySequence; // recorded token ids
    std::optional<TdtDecoderState> decState; // the state as the call last advanced it
    std::vector<std::int64_t> timestamps; // global encoder frame of each token
    std::vector<std::int64_t> tokenDurations; // frames each token advanced
    std::vector<float> tokenConfidences;
    std::optional<std::int64_t> lastToken; // last non-blank token fed to the prediction network
};

} // namespace velquor
