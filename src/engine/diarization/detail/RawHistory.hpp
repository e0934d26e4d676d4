#pragma once

#include "engine/diarization/RawEmbedding.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace velquor::detail {

// The concatenation of two histories, cut to its `capacity` newest entries, newest first (equal dates keep their
// order), when it is longer; otherwise in concatenation order.
inline std::vector<RawEmbedding> mergedHistory(
    std::vector<RawEmbedding> const& first, std::vector<RawEmbedding> const& second, std::size_t capacity)
{
    std::vector<RawEmbedding> merged;
    merged.reserve(first.size() + second.size());
    merged.insert(merged.end(), first.begin(), first.end());
    merged.insert(merged.end(), second.begin(), second.end());
    if (merged.size() > capacity) {
        std::stable_sort(merged.begin(), merged.end(),
            [](RawEmbedding const& a, RawEmbedding const& b) { return a.timestamp > b.timestamp; });
        merged.resize(capacity);
    }
    return merged;
}

// Update counts of decoded speakers can be anything: a sum past the range stays at its end.
inline std::int64_t saturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace velquor::detail
