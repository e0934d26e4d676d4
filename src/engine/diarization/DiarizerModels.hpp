#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/foundation/ModelSet.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace velquor {

// The namespace the diarizer's model types are gathered under elsewhere; it has no members.
namespace CoreMLDiarizer {
}

// The chunked diarizer's two loaded models and the time taken to obtain them. Copies share the models. The static
// operations keep no state and may run from any task.
struct DiarizerModels {
    std::shared_ptr<lumora::coreml::MLModel> segmentationModel;
    std::shared_ptr<lumora::coreml::MLModel> embeddingModel;
    double compilationDuration = 0; // seconds: downloading and loading, or the two local loads

    // "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc", also the keys the hub returns the models under.
    static ModelSet const& requiredModelNames();

    // Loads both models through the hub from the repository folder in the parent of `to` (of the default folder when
    // none): the last component of `to` plays no part. Only the configuration's compute units reach the hub. Throws the
    // hub's errors unchanged, and DiarizerError::modelDownloadFailed when its result lacks one of the models.
    // `compilationDuration` runs on `clock` from just before the hub is asked.
    static lumora::Task<DiarizerModels> download(std::optional<std::filesystem::path> to = std::nullopt,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard(),
        lumora::Clock const& clock = lumora::SystemClock::shared());
    // The same as download.
    static lumora::Task<DiarizerModels> downloadIfNeeded(std::optional<std::filesystem::path> to = std::nullopt,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard(),
        lumora::Clock const& clock = lumora::SystemClock::shared());
    static lumora::Task<DiarizerModels> load(std::optional<std::filesystem::path> from = std::nullopt,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard(),
        lumora::Clock const& clock = lumora::SystemClock::shared());

    // The two compiled models at these paths, no hub and no retry; the runtime's MLModelError is thrown unchanged.
    static DiarizerModels load(std::filesystem::path const& localSegmentationModel,
        std::filesystem::path const& localEmbeddingModel,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        lumora::Clock const& clock = lumora::SystemClock::shared());

    // The diarizer repository's folder in the engine's models folder.
    static std::filesystem::path defaultModelsDirectory();
    // Low-precision accumulation allowed; cpuAndNeuralEngine when the environment holds "CI" (any value), else all.
    // The model runtime here runs on the CPU whatever the units say.
    static lumora::coreml::MLModelConfiguration defaultConfiguration();
};

} // namespace velquor
