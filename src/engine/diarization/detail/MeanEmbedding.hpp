#pragma once

#include "engine/diarization/EmbeddingNormalization.hpp"

#include <optional>
#include <span>
#include <vector>

namespace velquor::detail {

// The L2-normalised mean of the vectors that have as many elements as the first one (the others are skipped);
// nothing when there is no vector or the first is empty. `vectorOf` gives the vector of one entry.
template <class Entries, class VectorOf>
std::optional<std::vector<float>> meanEmbedding(Entries const& entries, VectorOf vectorOf)
{
    if (entries.empty()) {
        return std::nullopt;
    }
    std::span<float const> const first = vectorOf(*entries.begin());
    if (first.empty()) {
        return std::nullopt;
    }
    std::vector<float> sum(first.size(), 0.0F);
    float count = 0;
    for (auto const& entry : entries) {
        std::span<float const> const vector = vectorOf(entry);
        if (vector.size() != sum.size()) {
            continue;
        }
        for (std::size_t index = 0; index < sum.size(); ++index) {
            sum[index] += vector[index];
        }
        count += 1;
    }
    for (float& value : sum) {
        value /= count;
    }
    return l2NormalizeEmbedding(sum);
}

} // namespace velquor::detail
