#pragma once

#include <string>
#include <vector>

namespace velquor {

// The outcome of checking a recording before diarization.
struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<std::string> issues;

    friend bool operator==(AudioValidationResult const&, AudioValidationResult const&) = default;
};

} // namespace velquor
