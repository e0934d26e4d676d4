#pragma once

#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "platform/coreml/MLModel.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velquor {

// One speaker embedding per frame mask of a chunk, from the embedding model, as the model gives it (not normalised).
// Used by one caller at a time: its input arrays are kept from one call to the next.
class EmbeddingExtractor {
public:
    static constexpr std::int64_t rowSamples = 160000;
    static constexpr std::int64_t embeddingSize = 256;

    explicit EmbeddingExtractor(std::shared_ptr<lumora::coreml::MLModel> embeddingModel);

    // The audio, repeated to fill 160,000 samples, goes in once; each mask, its covered frames repeated to its length,
    // in turn. A mask summing below `minActivityThreshold`, or an output without "embedding", gives 256 zeros. Throws
    // DiarizerError::memoryAllocationFailed, DiarizerError::processingFailed for masks of unequal lengths or an
    // "embedding" of fewer than 256 values, and the model's MLModelError unchanged (earlier embeddings are dropped).
    std::vector<std::vector<float>> getEmbeddings(
        std::span<float const> audio, std::vector<std::vector<float>> const& masks, float minActivityThreshold);

    std::shared_ptr<lumora::coreml::MLModel> wespeakerModel;
    AppLogger logger;
    ANEMemoryOptimizer memoryOptimizer;
};

} // namespace velquor
