#pragma once

namespace velquor::detail {

// How many samples a sample source moves for a copy from `offset` (a negative offset becomes 0); 0 for nothing.
inline int clampedSampleCount(int sampleCount, int& offset, int count)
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
