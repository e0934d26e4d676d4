#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <span>
#include <vector>

namespace velquor {

// The arithmetic between the StyleTTS2 stages, over flat row-major float matrices. Size preconditions that do not
// hold throw std::invalid_argument; nothing is read or written out of range.
struct StyleTTS2GlueOps {
    StyleTTS2GlueOps() = delete;

    struct Alignment {
        std::vector<float> matrix; // N x totalFrames
        int totalFrames = 0;
    };

    struct BlendedStyle {
        std::vector<float> ref128;
        std::vector<float> s128;
    };

    // Frame counts (at least 1) from duration logits [1, T, C]: the sum of each token's sigmoids, rounded half away
    // from zero. Any element type or stride. Throws StyleTTS2Error: invalidTensorShape ("duration_logits") for
    // another rank, inferenceFailed ("duration_predictor") for a sum that is not finite.
    static std::vector<int> roundDurations(lumora::coreml::MLMultiArray const& logits);

    static Alignment buildAlignmentMatrix(std::span<int const> durations);

    // features (channels x realN) times alignment (realN x totalFrames).
    static std::vector<float> matmulAligned(
        std::span<float const> features, int channels, int realN, std::span<float const> alignment, int totalFrames);

    static std::vector<float> transposeLast2D(std::span<float const> input, int rows, int cols);

    // Each channel one frame later, its first frame repeated and its last dropped.
    static std::vector<float> hifiganShift(std::span<float const> input, int channels, int frames);

    // alpha weights the prediction in the first half, beta in the second; both styles 256 long.
    static BlendedStyle blendStyle(
        std::span<float const> sPred256, std::span<float const> refS256, float alpha, float beta);
};

} // namespace velquor
