/*
 * Turns per-token results into per-frame ones and reshapes or mixes the matrices that pass between
 * stages. roundDurations gives the frame counts that buildAlignmentMatrix expands into a
 * token-by-frame matrix, and matmulAligned applies that matrix, with its totalFrames, to
 * channel-by-token features. transposeLast2D, hifiganShift and blendStyle stand on their own. No
 * state is kept between calls: sizes are checked before a result buffer is filled, and results go
 * into new buffers, so the inputs stay untouched.
 */
#include "engine/tts/styletts2/StyleTTS2GlueOps.hpp"

#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2MultiArray.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace velquor {

namespace {

using RowMajorFloats = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Turns a broken precondition into std::invalid_argument, which keeps a caller's mistake apart
// from the StyleTTS2Error that roundDurations throws for unusable model output.
void requireSize(bool holds, char const* what)
{
    if (!holds) {
        throw std::invalid_argument(what);
    }
}

// The token of each frame when every column holds a single 1 and zeros elsewhere.
std::optional<std::vector<std::size_t>> tokenOfEachFrame(std::span<float const> alignment, int realN, int totalFrames)
{
    auto const frames = static_cast<std::size_t>(totalFrames);
    // SIZE_MAX marks a frame that no token has claimed yet; a row index cannot reach it, because
    // the row count comes from an int.
    std::vector<std::size_t> tokens(frames, SIZE_MAX);
    for (std::size_t row = 0; row < static_cast<std::size_t>(realN); ++row) {
        auto const* entries = alignment.data() + row * frames;
        for (std::size_t f = 0; f < frames; ++f) {
            // A second 1 in a column fails this test, since the frame is already claimed, and is
            // caught by the next one as a non-zero entry. A fraction such as 0.5 or a NaN ends
            // there too, so a soft alignment is left to the full product.
            if (entries[f] == 1.0F && tokens[f] == SIZE_MAX) {
                tokens[f] = row;
            } else if (entries[f] != 0.0F) {
                return std::nullopt;
            }
        }
    }
    // A column of zeros has no token to copy from, so it also goes to the full product. With zero
    // frames nothing is found here and the empty list counts as a match.
    if (std::find(tokens.begin(), tokens.end(), SIZE_MAX) != tokens.end()) {
        return std::nullopt;
    }
    return tokens;
}

bool fitsInt32(std::int64_t value) { return value >= 0 && value <= std::numeric_limits<std::int32_t>::max(); }

} // namespace

std::vector<int> StyleTTS2GlueOps::roundDurations(lumora::coreml::MLMultiArray const& logits)
{
    auto const& shape = logits.shape();
    if (shape.size() != 3 || shape[0] < 1) {
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T, C]", StyleTTS2MultiArray::shapeText(shape));
    }
    auto const tokens = shape[1];
    auto const columns = shape[2];
    std::vector<int> durations(static_cast<std::size_t>(tokens));
    for (std::int64_t t = 0; t < tokens; ++t) {
        float sum = 0.0F;
        for (std::int64_t c = 0; c < columns; ++c) {
            std::array<std::int64_t, 3> const at { 0, t, c };
            auto const x = static_cast<float>(logits.value(at));
            // The sigmoid maps a logit to a share of a frame between 0 and 1, so a token's sum
            // lies between 0 and C. Three logits of 0 give 0.5 each, sum to 1.5 and round to 2
            // frames.
            sum += 1.0F / (1.0F + std::exp(-x));
        }
        // A NaN sum has no frame count: rounding it would be undefined.
        if (!std::isfinite(sum)) {
            throw StyleTTS2Error::inferenceFailed(
                "duration_predictor", "the durations of token " + std::to_string(t) + " are not finite");
        }
        // The floor of 1 keeps a token whose sum rounds to 0, say 0.3, from ending up as an
        // alignment row without a single 1.
        durations[static_cast<std::size_t>(t)] = std::max(1, static_cast<int>(std::round(sum)));
    }
    return durations;
}

// Lays the tokens end to end along the frame axis, each row holding ones over its own run of
// frames. Durations {2, 1, 3} give totalFrames 6 and the rows 110000, 001000 and 000111. A
// duration of 0 leaves its row all zeros and does not move the next token.
StyleTTS2GlueOps::Alignment StyleTTS2GlueOps::buildAlignmentMatrix(std::span<int const> durations)
{
    std::int64_t total = 0;
    for (int const duration : durations) {
        requireSize(duration >= 0, "a duration is negative");
        total += duration;
    }
    // totalFrames is an int, so the total is tested by itself before the cell count, total times
    // tokens, is formed in 64 bits.
    requireSize(fitsInt32(total) && fitsInt32(total * static_cast<std::int64_t>(durations.size())),
        "the alignment is too large");
    Alignment alignment;
    alignment.totalFrames = static_cast<int>(total);
    alignment.matrix.assign(durations.size() * static_cast<std::size_t>(total), 0.0F);
    std::size_t start = 0;
    for (std::size_t row = 0; row < durations.size(); ++row) {
        auto const length = static_cast<std::size_t>(durations[row]);
        std::fill_n(alignment.matrix.begin() + static_cast<std::ptrdiff_t>(row * total + start), length, 1.0F);
        start += length;
    }
    return alignment;
}

std::vector<float> StyleTTS2GlueOps::matmulAligned(
    std::span<float const> features, int channels, int realN, std::span<float const> alignment, int totalFrames)
{
    requireSize(channels >= 0 && realN >= 0 && totalFrames >= 0, "a size is negative");
    requireSize(features.size() == static_cast<std::size_t>(channels) * static_cast<std::size_t>(realN),
        "the features do not hold channels x tokens values");
    requireSize(alignment.size() == static_cast<std::size_t>(realN) * static_cast<std::size_t>(totalFrames),
        "the alignment does not hold tokens x frames values");
    // Widening one factor first keeps the test itself from overflowing: two ints can multiply past
    // the int range but not past 64 bits.
    requireSize(fitsInt32(std::int64_t(channels) * totalFrames), "the product is too large");
    std::vector<float> out(static_cast<std::size_t>(channels) * static_cast<std::size_t>(totalFrames), 0.0F);
    // An alignment of one 1 a column over finite features is a copy of each frame's token column: the product's
    // values without its multiply-adds, which dominate a long synthesis.
    if (auto const tokens = tokenOfEachFrame(alignment, realN, totalFrames);
        tokens && std::all_of(features.begin(), features.end(), [](float x) { return std::isfinite(x); })) {
        // With tokens {0, 0, 1, 2, 2, 2} a channel row a, b, c becomes a, a, b, c, c, c. The
        // features had to be finite for this shortcut because 0 times NaN or infinity is NaN: in
        // the real product one such value spoils its channel in every frame, which a copy would
        // not reproduce.
        auto const width = static_cast<std::size_t>(realN);
        auto const frames = static_cast<std::size_t>(totalFrames);
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
            auto const* row = features.data() + c * width;
            auto* to = out.data() + c * frames;
            for (std::size_t f = 0; f < frames; ++f) {
                to[f] = row[(*tokens)[f]];
            }
        }
        return out;
    }
    // The maps view the flat buffers in place. RowMajor has to be spelled out, since Eigen stores
    // matrices by column by default and would read these buffers in the wrong order.
    Eigen::Map<RowMajorFloats const> const a(features.data(), channels, realN);
    Eigen::Map<RowMajorFloats const> const b(alignment.data(), realN, totalFrames);
    Eigen::Map<RowMajorFloats> product(out.data(), channels, totalFrames);
    product.noalias() = a * b;
    return out;
}

std::vector<float> StyleTTS2GlueOps::transposeLast2D(std::span<float const> input, int rows, int cols)
{
    requireSize(rows >= 0 && cols >= 0, "a size is negative");
    requireSize(input.size() == static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols),
        "the matrix does not hold rows x cols values");
    std::vector<float> out(input.size());
    Eigen::Map<RowMajorFloats const> const in(input.data(), rows, cols);
    Eigen::Map<RowMajorFloats> transposed(out.data(), cols, rows);
    // noalias skips Eigen's temporary, which is allowed because `out` is a separate buffer from
    // the input.
    transposed.noalias() = in.transpose();
    return out;
}

std::vector<float> StyleTTS2GlueOps::hifiganShift(std::span<float const> input, int channels, int frames)
{
    requireSize(channels >= 0 && frames >= 0, "a size is negative");
    requireSize(input.size() == static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames),
        "the features do not hold channels x frames values");
    // Without a frame, width - 1 below would wrap around to a huge unsigned count and to[0] would
    // lie outside the buffer.
    requireSize(channels == 0 || frames >= 1, "a channel has no frame");
    std::vector<float> out(input.size());
    auto const width = static_cast<std::size_t>(frames);
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
        auto const* from = input.data() + c * width;
        auto* to = out.data() + c * width;
        // A channel a, b, c comes out as a, a, b.
        to[0] = from[0];
        std::copy_n(from, width - 1, to + 1);
    }
    return out;
}

StyleTTS2GlueOps::BlendedStyle StyleTTS2GlueOps::blendStyle(
    std::span<float const> sPred256, std::span<float const> refS256, float alpha, float beta)
{
    constexpr auto dim = static_cast<std::size_t>(StyleTTS2Constants::styleDim);
    constexpr auto split = static_cast<std::size_t>(StyleTTS2Constants::refSplit);
    requireSize(sPred256.size() == dim && refS256.size() == dim, "a style is not 256 long");
    BlendedStyle blended { std::vector<float>(split), std::vector<float>(dim - split) };
    // One counter walks both halves, so the loop relies on the split being exactly half of the
    // style length. A weight of 0 keeps the reference and 1 takes the prediction: reference 1.0
    // and prediction 2.0 at alpha 0.3 give 0.7 + 0.6 = 1.3.
    for (std::size_t i = 0; i < split; ++i) {
        blended.ref128[i] = refS256[i] * (1.0F - alpha) + sPred256[i] * alpha;
        blended.s128[i] = refS256[split + i] * (1.0F - beta) + sPred256[split + i] * beta;
    }
    return blended;
}

} // namespace velquor
