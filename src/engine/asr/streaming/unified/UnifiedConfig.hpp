#pragma once

#include <cstdint>
#include <string>

namespace velquor {

// The window geometry and decoder sizes of one Parakeet Unified variant, in encoder frames of `frameSamples`.
struct UnifiedConfig {
    std::int64_t leftFrames = 0; // past context in a window
    std::int64_t chunkFrames = 0; // frames one streaming step adds and decodes
    std::int64_t rightFrames = 0; // look-ahead held back until the next or the final window
    std::int64_t sampleRate = 0; // Hz
    std::int64_t frameSamples = 0;
    std::int64_t melFeatures = 0;
    std::int64_t decoderLayers = 0;
    std::int64_t decoderHidden = 0;
    std::int64_t blankIdx = 0; // fits in 32 bits
    std::int64_t maxSymbolsPerFrame = 0;

    // "70_13_13"
    std::string contextSuffix() const;
    std::int64_t windowSamples() const;
    std::int64_t chunkSamples() const;
    std::int64_t rightSamples() const;
    std::int64_t latencyMs() const;

    // Throws ASRError::processingFailed naming the first bad field and its value: rate, frame samples, chunk, bands,
    // layers and hidden size must be positive, left, right and the symbol cap not negative, blankIdx within 32 bits,
    // and the window's and latency's sample counts must not overflow.
    void validate() const;
    // This config once validate() has passed, for a member initialiser.
    UnifiedConfig const& validated() const
    {
        validate();
        return *this;
    }
};

} // namespace velquor
