#pragma once

#include <span>
#include <vector>

namespace velquor {

// A new vector of the same length, every element times 1 / max(√(Σ x²), 1e-12), all in 32-bit floats: an all-zero
// vector stays zero and an empty one empty. Never fails.
std::vector<float> l2NormalizeEmbedding(std::span<float const> embedding);

// Σ x² in 32-bit floats, the energy and squared magnitude of an embedding.
float embeddingEnergy(std::span<float const> embedding);

} // namespace velquor
