#pragma once

#include <cstdint>

namespace velquor {

// Whether a value truncates to a 64-bit integer.
bool fitsSampleIndex(double value);

// a + b, held at the 64-bit ends instead of overflowing.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

// One stretch of speech, in seconds from the start of the signal.
struct VadSegment {
    double startTime = 0;
    double endTime = 0;

    double duration() const { return endTime - startTime; }
    // startTime (endTime) times the rate, truncated. Throw std::invalid_argument naming the field when the product is
    // NaN or beyond 64 bits, and sampleCount when the difference is.
    std::int64_t startSample(int sampleRate) const;
    std::int64_t endSample(int sampleRate) const;
    std::int64_t sampleCount(int sampleRate) const;

    friend bool operator==(VadSegment const&, VadSegment const&) = default;
};

} // namespace velquor
