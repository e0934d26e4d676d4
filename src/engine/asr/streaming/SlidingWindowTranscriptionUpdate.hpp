#pragma once

#include "engine/asr/ASRResult.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {

// What the sliding-window recogniser reports once for every window it decodes. A plain value.
struct SlidingWindowTranscriptionUpdate {
    std::string text; // the window's own text (rescored when vocabulary boosting changed it)
    bool isConfirmed = false;
    float confidence = 0; // 0.1 to 1.0
    lumora::Date timestamp;
    std::vector<std::int64_t> tokenIds; // the window's tokens, overlap with earlier windows removed
    std::vector<TokenTiming> tokenTimings; // on the stream's time line; empty when none were made

    // The `token` of every timing, in order.
    std::vector<std::string> tokens() const;
};

} // namespace velquor
