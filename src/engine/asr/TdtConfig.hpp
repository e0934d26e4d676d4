#pragma once

#include <cstdint>
#include <vector>

namespace velquor {

// Settings of the greedy token-and-duration decoder. A plain value: stored as given, nothing is clamped or checked.
struct TdtConfig {
    bool includeTokenDuration = true; // carried along; the decoder always applies the predicted durations
    std::int64_t maxSymbolsPerStep = 10; // tokens at one encoder frame before time is forced on; flush iterations
    std::vector<std::int64_t> durationBins { 0, 1, 2, 3, 4 }; // frames to advance, indexed by the duration output
    std::int64_t blankId = 8192;
    std::int64_t boundarySearchFrames = 20; // read by the result assembly, not the decoder
    std::int64_t maxTokensPerChunk = 150; // non-blank predictions in one decoding call
    std::int64_t consecutiveBlankLimit = 5; // blanks in a row that end the end-of-stream flush

    // The preset, made once on first use (thread-safe); each call returns a copy.
    static TdtConfig defaults();
};

} // namespace velquor
