#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/diarization/sortformer/OfflineSortformerConfig.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// The loaded offline Sortformer model with its two input arrays, made once and refilled by every run. Copies share
// the arrays, so the owner runs one window at a time.
struct OfflineSortformerModels {
    // Throws the error of makeAlignedDiarizerArray when an array cannot be made.
    OfflineSortformerModels(
        OfflineSortformerConfig config, std::shared_ptr<lumora::coreml::MLModel> main, double compilationDuration);

    // One window: the first min(validMelFrames, 3,072) frames of time-major mel rows (a negative count is taken as
    // 0), zero-padded, give the model's "speaker_preds" values in element order. Throws std::invalid_argument when
    // the input holds fewer than those frames, SortformerError::inferenceFailed when the output is missing or not
    // floating point, and the platform's prediction errors unchanged.
    std::vector<float> runOffline(std::span<float const> melTimeMajor, std::int64_t validMelFrames) const;

    // Compiles first unless the path's extension is exactly ".mlmodelc". The platform's errors pass unchanged.
    static lumora::Task<OfflineSortformerModels> load(OfflineSortformerConfig config, std::filesystem::path modelPath,
        lumora::coreml::MLComputeUnits computeUnits, lumora::Clock const& clock = lumora::SystemClock::shared());
    // Fetches the precision's bundle into `cacheDirectory` (none: the engine's models folder) and loads it through
    // the hub, with its one-time recovery. Throws SortformerError::modelLoadFailed when the result lacks the bundle.
    static lumora::Task<OfflineSortformerModels> loadFromHuggingFace(OfflineSortformerConfig config,
        std::optional<std::filesystem::path> cacheDirectory, lumora::coreml::MLComputeUnits computeUnits,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard(),
        lumora::Clock const& clock = lumora::SystemClock::shared());

    std::shared_ptr<lumora::coreml::MLModel> mainModel;
    double compilationDuration;
    OfflineSortformerConfig config;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    std::shared_ptr<lumora::coreml::MLMultiArray> melArray;
    std::shared_ptr<lumora::coreml::MLMultiArray> melLengthArray;
};

} // namespace velquor
