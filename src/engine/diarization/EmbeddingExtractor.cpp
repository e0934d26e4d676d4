#include "engine/diarization/EmbeddingExtractor.hpp"

#include "engine/diarization/DiarizerError.hpp"
#include "engine/diarization/detail/ArrayValues.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace velquor {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

// Repeats the first `filled` values of a contiguous run after themselves, doubling, until `length` are filled.
void repeatToFill(float* values, std::int64_t filled, std::int64_t length)
{
    while (filled > 0 && filled < length) {
        auto const copied = std::min(length - filled, filled);
        std::copy_n(values, copied, values + filled);
        filled += copied;
    }
}

} // namespace

EmbeddingExtractor::EmbeddingExtractor(std::shared_ptr<lumora::coreml::MLModel> embeddingModel)
    : wespeakerModel(std::move(embeddingModel))
    , logger("EmbeddingExtractor")
{
    logger.info("EmbeddingExtractor ready with ANE memory optimizer");
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(
    std::span<float const> audio, std::vector<std::vector<float>> const& masks, float minActivityThreshold)
{
    std::vector<std::vector<float>> embeddings;
    if (masks.empty()) {
        return embeddings;
    }
    auto const frameCount = static_cast<std::int64_t>(masks.front().size());
    for (auto const& mask : masks) {
        // The mask input has one length for all rows: another length would be cut or read past its end.
        if (static_cast<std::int64_t>(mask.size()) != frameCount) {
            throw DiarizerError::processingFailed(fmt::format(
                "Speaker masks of unequal lengths: {} frames after {} in the first mask", mask.size(), frameCount));
        }
    }
    // Both arrays are kept from call to call (a new block of their size would be faulted in at every chunk) and
    // fully rewritten before use.
    auto const waveform = memoryOptimizer.getPooledBuffer("waveform", { 3, rowSamples }, MLMultiArrayDataType::float32);
    auto const maskArray = memoryOptimizer.getPooledBuffer("mask", { 3, frameCount }, MLMultiArrayDataType::float32);

    auto const sampleCount = static_cast<std::int64_t>(audio.size());
    // Only the first row carries audio; [3, 160000] is unpadded, so that row is one contiguous run.
    auto const filled = std::min(sampleCount, rowSamples);
    memoryOptimizer.optimizedCopy(audio.first(static_cast<std::size_t>(filled)), *waveform, 0, true);
    repeatToFill(static_cast<float*>(waveform->dataPointer()), filled, rowSamples);
    auto const covered = std::min(frameCount, (sampleCount * frameCount + rowSamples / 2) / rowSamples);

    ZeroCopyDiarizerFeatureProvider const provider(
        { { "waveform", MLFeatureValue::make(waveform) }, { "mask", MLFeatureValue::make(maskArray) } });
    std::vector<float> row(static_cast<std::size_t>(frameCount));
    embeddings.reserve(masks.size());
    for (auto const& mask : masks) {
        auto const activity = std::accumulate(mask.begin(), mask.end(), 0.0F);
        if (minActivityThreshold > activity) {
            embeddings.emplace_back(embeddingSize, 0.0F);
            continue;
        }
        std::fill(row.begin(), row.end(), 0.0F);
        std::copy_n(mask.begin(), covered, row.begin());
        repeatToFill(row.data(), covered, frameCount);
        zeroElements(*maskArray);
        memoryOptimizer.optimizedCopy(row, *maskArray, 0, false);
        prefetchToNeuralEngine(*waveform);
        prefetchToNeuralEngine(*maskArray);

        auto const output = wespeakerModel->prediction(provider, lumora::coreml::MLPredictionOptions {});
        auto const value = output->featureValue("embedding");
        if (!value || !value->multiArrayValue()) {
            embeddings.emplace_back(embeddingSize, 0.0F);
            continue;
        }
        auto const& array = value->multiArrayValue();
        if (array->count() < embeddingSize) {
            throw DiarizerError::processingFailed(
                fmt::format("Embedding output holds {} values; 256 expected", array->count()));
        }
        std::shared_ptr<MLMultiArray> view;
        try {
            view = memoryOptimizer.createZeroCopyView(array, { embeddingSize }, 0);
        } catch (std::exception const&) {
            view = array; // its first 256 logical elements are the same values
        }
        embeddings.push_back(detail::leadingValues(*view, embeddingSize));
    }
    return embeddings;
}

} // namespace velquor
