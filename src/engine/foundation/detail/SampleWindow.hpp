#pragma once

#include <cstdint>

namespace velquor::detail {

// How many samples a sample source moves for a copy from `offset` (a negative offset becomes 0); 0 for nothing.
inline std::int64_t clampedSampleCount(std::int64_t sampleCount, std::int64_t& offset, std::int64_t count)
{
    if (count < 1 || sampleCount <= 0) {
        return 0;
    }
    if (offset < 0) {
        offset = 0;
    }
    if (offset >= sampleCount) {
        return 0;
    }
    return count < sampleCount - offset ? count : sampleCount - offset;
}

} // namespace velquor::detail
