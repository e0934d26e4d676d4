#include "engine/diarization/SegmentationProcessor.hpp"

#include "engine/diarization/DiarizerError.hpp"
#include "engine/diarization/detail/ArrayValues.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <limits>

namespace velquor {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArrayDataType;

namespace {

// Class index to the local speakers that talk in the frame.
constexpr std::array<std::array<bool, 3>, 7> powerset { {
    { false, false, false },
    { true, false, false },
    { false, true, false },
    { false, false, true },
    { true, true, false },
    { true, false, true },
    { false, true, true },
} };

} // namespace

SegmentationProcessor::SegmentationProcessor()
    : logger("Segmentation")
{
}

SegmentationProcessor::Output SegmentationProcessor::getSegments(
    std::span<float const> audioChunk, lumora::coreml::MLModel const& segmentationModel, std::int64_t chunkSize)
{
    // Kept from chunk to chunk: a new block of this size would be faulted in from the kernel at every chunk.
    auto const input = memoryOptimizer.getPooledBuffer("audio", { 1, 1, chunkSize }, MLMultiArrayDataType::float32);
    memoryOptimizer.optimizedCopy(audioChunk, *input, 0, true);
    ZeroCopyDiarizerFeatureProvider const provider({ { "audio", MLFeatureValue::make(input) } });
    prefetchToNeuralEngine(*input);
    auto output = segmentationModel.prediction(provider, lumora::coreml::MLPredictionOptions {});

    auto const value = output->featureValue("segments");
    if (!value || !value->multiArrayValue()) {
        throw DiarizerError::processingFailed("Missing segments output from segmentation model");
    }
    auto const& scores = *value->multiArrayValue();
    auto const& shape = scores.shape();
    if (shape.size() != 3 || shape[0] < 1) {
        throw DiarizerError::processingFailed(fmt::format(
            "Segmentation output has shape [{}]; [batch, frames, classes] expected", fmt::join(shape, ", ")));
    }
    // Past the seventh class the table names no speakers: such a model is refused before any frame is read.
    if (shape[2] != powersetClasses) {
        throw DiarizerError::processingFailed(
            fmt::format("Segmentation output has {} classes per frame; the powerset has 7", shape[2]));
    }
    auto const frames = shape[1];
    auto const values = detail::leadingValues(scores, frames * powersetClasses);

    Segments segments(
        1, std::vector<std::vector<float>>(static_cast<std::size_t>(frames), std::vector<float>(3, 0.0F)));
    for (std::int64_t f = 0; f < frames; ++f) {
        // Strictly greater wins, so equal scores keep the lower class and a NaN never wins.
        std::size_t best = 0;
        float bestScore = -std::numeric_limits<float>::infinity();
        for (std::int64_t c = 0; c < powersetClasses; ++c) {
            auto const score = values[static_cast<std::size_t>(f * powersetClasses + c)];
            if (score > bestScore) {
                bestScore = score;
                best = static_cast<std::size_t>(c);
            }
        }
        auto& frame = segments[0][static_cast<std::size_t>(f)];
        for (std::size_t s = 0; s < 3; ++s) {
            frame[s] = powerset[best][s] ? 1.0F : 0.0F;
        }
    }
    return { std::move(segments), std::move(output) };
}

} // namespace velquor
