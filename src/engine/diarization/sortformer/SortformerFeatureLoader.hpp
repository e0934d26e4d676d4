#pragma once

#include "engine/foundation/SortformerConfig.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// Cuts the log-mel features of a whole 16 kHz recording into model chunks with their left and right context. A chunk
// is formed only once its whole right context exists; the frames after the last full chunk form none.
class SortformerFeatureLoader {
public:
    struct Chunk {
        // Frame-major mel frames; a view into the loader's features, valid while the loader lives.
        std::span<float const> chunkFeatures;
        std::int64_t chunkLength = 0;
        std::int64_t leftOffset = 0; // mel frames of left context
        std::int64_t rightOffset = 0; // mel frames of right context
    };

    SortformerFeatureLoader(SortformerConfig const& config, std::span<float const> audio);

    std::int64_t numChunks() const { return numChunks_; }
    // None once no further chunk can be formed.
    std::optional<Chunk> next();

private:
    std::int64_t numChunks_ = 0;
    std::int64_t lc_;
    std::int64_t rc_;
    std::int64_t chunkLen_;
    std::int64_t melFeatures_;
    std::vector<float> featSeq_;
    std::int64_t featLength_ = 0;
    std::int64_t featSeqLength_ = 0;
    std::int64_t startFeat_ = 0;
    std::int64_t endFeat_ = 0;
};

} // namespace velquor
