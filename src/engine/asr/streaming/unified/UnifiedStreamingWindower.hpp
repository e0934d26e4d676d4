#pragma once

#include "engine/asr/streaming/unified/UnifiedConfig.hpp"

#include <cstdint>
#include <optional>

namespace velquor {

// Cuts a growing sample stream into overlapping encoder windows: the first covers chunk and right context, each
// later one a chunk further, sliding once they exceed the window length.
struct UnifiedStreamingWindower {
    struct Window {
        std::int64_t startSample = 0; // a multiple of frameSamples
        std::int64_t endSample = 0; // one past the last sample
        std::int64_t startFrame = 0; // startSample / frameSamples
        std::int64_t rightContextFrames = 0; // held back from decoding: rightFrames, or 0 for the final window

        bool operator==(Window const&) const = default;
    };

    UnifiedConfig config;
    std::int64_t consumedSamples = 0; // where the last issued window ended
    std::int64_t decodedFrames = 0; // first encoder frame not decoded yet; the recogniser advances it
    bool finalFlushEmitted = false;

    // Validates the config (ASRError::processingFailed naming the field).
    explicit UnifiedStreamingWindower(UnifiedConfig config);

    // The next window once `totalSamples` have arrived, none while more audio is needed or after the final window.
    std::optional<Window> nextWindow(std::int64_t totalSamples, bool isFinal);
};

} // namespace velquor
