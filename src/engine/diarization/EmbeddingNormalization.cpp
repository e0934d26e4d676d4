/*
 * Scales an embedding to unit length; the squared magnitude it divides by is also available alone,
 * as an energy measure.
 */
#include "engine/diarization/EmbeddingNormalization.hpp"

#include "engine/diarization/detail/VectorSums.hpp"

#include <algorithm>
#include <cmath>

namespace velquor {

std::vector<float> l2NormalizeEmbedding(std::span<float const> embedding)
{
    // The floor keeps the division finite for a zero vector; [3, 4] has energy 25, so it becomes
    // [0.6, 0.8].
    float const scale = 1.0F / std::max(std::sqrt(embeddingEnergy(embedding)), 1e-12F);
    std::vector<float> normalized(embedding.size());
    std::transform(embedding.begin(), embedding.end(), normalized.begin(), [scale](float x) { return x * scale; });
    return normalized;
}

float embeddingEnergy(std::span<float const> embedding)
{
    return detail::sumOfSquares(embedding.data(), embedding.size());
}

} // namespace velquor
