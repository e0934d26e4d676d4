/*
 * Folds weighted encoder frames into token embeddings in one pass, splitting the frame that
 * crosses the threshold between the finished token and the next.
 */
#include "engine/asr/paraformer/ParaformerCif.hpp"

#include "engine/asr/paraformer/ParaformerConfig.hpp"

#include <algorithm>

namespace velquor {

CifOutput integrateAndFire(std::span<float const> frames, std::size_t width, std::span<float const> weights)
{
    CifOutput output;
    std::vector<float> accumulator(width, 0.0F);
    float weight = 0;
    // A zero width must not reach the division; otherwise a trailing partial frame is dropped.
    auto const count = width == 0 ? weights.size() : std::min(weights.size(), frames.size() / width);
    for (std::size_t t = 0; t < count; ++t) {
        auto const a = weights[t];
        auto const h = frames.subspan(t * width, width);
        weight += a;
        if (weight < ParaformerConfig::cifThreshold) {
            for (std::size_t k = 0; k < width; ++k) {
                accumulator[k] += a * h[k];
            }
            continue;
        }
        // Weights 0.6 then 0.7 leave surplus 0.3: 0.4 completes this token, 0.3 opens the next.
        auto const surplus = weight - ParaformerConfig::cifThreshold;
        auto const used = a - surplus;
        for (std::size_t k = 0; k < width; ++k) {
            accumulator[k] += used * h[k];
        }
        output.embeddings.push_back(accumulator);
        for (std::size_t k = 0; k < width; ++k) {
            accumulator[k] = (a - used) * h[k];
        }
        weight = surplus;
    }
    // A remainder of 0.6 becomes 1.05 and fires; finalWeight stays 1.05, since nothing is
    // subtracted.
    weight += ParaformerConfig::cifTailThreshold;
    if (weight >= ParaformerConfig::cifThreshold) {
        output.embeddings.push_back(std::move(accumulator));
    }
    output.finalWeight = weight;
    return output;
}

} // namespace velquor
