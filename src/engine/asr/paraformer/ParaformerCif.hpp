#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velquor {

// What continuous integrate-and-fire made of the encoder frames.
struct CifOutput {
    std::vector<std::vector<float>> embeddings; // one acoustic embedding per fired token, in order
    float finalWeight = 0; // the integrated weight after the tail was added
};

// Integrate-and-fire over `frames` (frame t is values t·width to t·width + width - 1) and one weight per frame: a
// token fires each time the integrated weight reaches 1, carrying the surplus on, at most one per frame; after the last
// frame 0.45 is added and the partial embedding fires only when that reaches 1. NaN weights never read past an end.
// Pure.
CifOutput integrateAndFire(std::span<float const> frames, std::size_t width, std::span<float const> weights);

} // namespace velquor
