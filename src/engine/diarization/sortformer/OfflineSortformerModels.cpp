/*
 * Loads the offline model, from a local path or through the hub, and runs it on one window at a
 * time. Both loaders time themselves and end in the constructor, which allocates the input arrays
 * that later runs overwrite. A run transposes the mel frames into those arrays, predicts, and
 * copies the output into a plain float vector, so the result does not depend on the model's
 * buffers.
 */
#include "engine/diarization/sortformer/OfflineSortformerModels.hpp"

#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModelCompilation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

AppLogger const& offlineSortformerModelsLogger()
{
    static AppLogger const logger("OfflineSortformerModels");
    return logger;
}

double offlineSortformerSecondsSince(lumora::Clock const& clock, std::chrono::nanoseconds start)
{
    return std::chrono::duration<double>(clock.uptime() - start).count();
}

} // namespace

// The shapes and element types here are what runOffline relies on when it writes through raw
// pointers: float rows of one bin across 3,072 frames, and a single 32-bit length.
OfflineSortformerModels::OfflineSortformerModels(
    OfflineSortformerConfig config, std::shared_ptr<lumora::coreml::MLModel> main, double compilationDuration)
    : mainModel(std::move(main))
    , compilationDuration(compilationDuration)
    , config(config)
    , memoryOptimizer(std::make_shared<ANEMemoryOptimizer>())
    , melArray(makeAlignedDiarizerArray(
          { 1, config.melFeatures(), config.windowMelFrames() }, MLMultiArrayDataType::float32))
    , melLengthArray(makeAlignedDiarizerArray({ 1 }, MLMultiArrayDataType::int32))
{
}

std::vector<float> OfflineSortformerModels::runOffline(
    std::span<float const> melTimeMajor, std::int64_t validMelFrames) const
{
    auto const frames = config.windowMelFrames();
    auto const bins = config.melFeatures();
    auto const valid = std::clamp<std::int64_t>(validMelFrames, 0, frames);
    // Checked before anything is written, so a short input leaves both arrays as they were.
    if (static_cast<std::int64_t>(melTimeMajor.size()) < valid * bins)
        throw std::invalid_argument("melTimeMajor holds " + std::to_string(melTimeMajor.size()) + " values, "
            + std::to_string(valid * bins) + " needed for " + std::to_string(valid) + " frames");
    auto* mel = static_cast<float*>(melArray->dataPointer());
    for (std::int64_t j = 0; j < bins; ++j) {
        // The input keeps a frame's bins together, the model's array a bin's frames. Frame 2 of
        // bin 5 moves from index 2 x 128 + 5 = 261 to 5 x 3,072 + 2 = 15,362. The arithmetic
        // relies on bins lying exactly `frames` floats apart.
        auto* row = mel + j * frames;
        for (std::int64_t i = 0; i < valid; ++i)
            row[i] = melTimeMajor[static_cast<std::size_t>(i * bins + j)];
        // The array still holds the previous window, so the tail must be cleared: with 2,728 valid
        // frames, 344 values per bin.
        std::fill(row + valid, row + frames, 0.0F);
    }
    *static_cast<std::int32_t*>(melLengthArray->dataPointer()) = static_cast<std::int32_t>(valid);

    lumora::coreml::MLDictionaryFeatureProvider const input({ { "mel", lumora::coreml::MLFeatureValue::make(melArray) },
        { "mel_length", lumora::coreml::MLFeatureValue::make(melLengthArray) } });
    auto const output = mainModel->prediction(input);
    // A missing output, feature or array each ends as null here, so the one check below covers
    // them all.
    auto const value = output ? output->featureValue("speaker_preds") : nullptr;
    auto const preds = value ? value->multiArrayValue() : nullptr;
    if (!preds
        || (preds->dataType() != MLMultiArrayDataType::float32 && preds->dataType() != MLMultiArrayDataType::float16
            && preds->dataType() != MLMultiArrayDataType::float64))
        throw SortformerError::inferenceFailed("Missing speaker_preds");
    std::vector<float> values(static_cast<std::size_t>(preds->count()));
    // Raw bytes can be copied when the elements are already floats without gaps. Half and double
    // precision, or a strided layout, are read element by element and converted.
    if (preds->dataType() == MLMultiArrayDataType::float32 && preds->isContiguous()) {
        std::memcpy(values.data(), preds->dataPointer(), values.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(preds->value(static_cast<std::int64_t>(i)));
    }
    return values;
}

// The clock is held by reference across the suspension, so it must outlive the task.
lumora::Task<OfflineSortformerModels> OfflineSortformerModels::load(OfflineSortformerConfig config, fs::path modelPath,
    lumora::coreml::MLComputeUnits computeUnits, lumora::Clock const& clock)
{
    // Taken before compilation, so the reported duration covers compiling, when it happens, as
    // well as loading.
    auto const start = clock.uptime();
    auto compiled = modelPath;
    if (modelPath.extension() != ".mlmodelc")
        compiled = co_await lumora::coreml::compileModelAsync(modelPath);
    lumora::coreml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    auto model = lumora::coreml::MLModel::load(compiled, configuration);
    auto const seconds = offlineSortformerSecondsSince(clock, start);
    offlineSortformerModelsLogger().info(fmt::format("Loaded offline Sortformer model in {:.2f}s (computeUnits={})",
        seconds, static_cast<int>(configuration.computeUnits)));
    co_return OfflineSortformerModels(config, std::move(model), seconds);
}

// The clock reference must outlive the task here too. The duration stored with the models spans
// the whole hub call, including any download.
lumora::Task<OfflineSortformerModels> OfflineSortformerModels::loadFromHuggingFace(OfflineSortformerConfig config,
    std::optional<fs::path> cacheDirectory, lumora::coreml::MLComputeUnits computeUnits,
    DownloadProgressHandler progressHandler, BundleHub hub, lumora::Clock const& clock)
{
    auto const start = clock.uptime();
    auto const directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    // The same name is requested from the hub and looked up in its result, so the two cannot
    // differ.
    auto const bundle = ModelNames::Sortformer::offlineBundle(config.precision);
    auto const announced = "Downloading offline Sortformer model: " + bundle + "...";
    offlineSortformerModelsLogger().info(announced);
    std::vector<std::string> names { bundle };
    auto loaded = co_await hub.loadModels(
        Repo::sortformer, std::move(names), directory, computeUnits, bundle, std::move(progressHandler));
    auto const found = loaded.find(bundle);
    // A null entry counts as missing, which keeps a bundle without a model from being built.
    if (found == loaded.end() || !found->second)
        throw SortformerError::modelLoadFailed("Failed to load offline Sortformer model from HuggingFace");
    auto const seconds = offlineSortformerSecondsSince(clock, start);
    offlineSortformerModelsLogger().info(
        fmt::format("Offline Sortformer model loaded from HuggingFace in {:.2f}s", seconds));
    co_return OfflineSortformerModels(config, found->second, seconds);
}

} // namespace velquor
