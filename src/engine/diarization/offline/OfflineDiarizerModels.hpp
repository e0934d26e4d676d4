#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// The whole-file diarizer's trained models and the PLDA psi vector. Immutable; copies share the models, which several
// stages read at once. The static operations keep no state and may run from any task.
struct OfflineDiarizerModels {
    std::shared_ptr<lumora::coreml::MLModel const> segmentationModel;
    std::shared_ptr<lumora::coreml::MLModel const> fbankModel;
    std::shared_ptr<lumora::coreml::MLModel const> embeddingModel;
    std::shared_ptr<lumora::coreml::MLModel const> pldaRhoModel;
    std::vector<double> pldaPsi;
    double compilationDuration = 0; // seconds from the start of load, downloads and the parameter file included

    // The engine's models folder, without a repository folder.
    static std::filesystem::path defaultModelsDirectory();

    // Fetches (when missing) and loads the diarizer repository's offline models from `directory` (the models folder;
    // none: the default one) through the hub, whose own recovery applies to each of its two loads: the main models on
    // the configuration's compute units (all when none is given), FBank on the CPU alone. Then reads the psi vector.
    // Throws OfflineDiarizationError (modelNotLoaded naming a model missing from the hub's result, processingFailed
    // for the parameter file), and the hub's, the file system's and the JSON parser's errors unchanged.
    static lumora::Task<OfflineDiarizerModels> load(std::optional<std::filesystem::path> directory = std::nullopt,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard(),
        lumora::Clock const& clock = lumora::SystemClock::shared());

    // The psi values of the first "plda-parameters.json" found: in `directory` itself, then in the repository's local
    // folder, a folder named like the repository, and the local folder's name with "-offline". Each little-endian
    // float32 of "tensors" -> "psi" -> "data_base64" widened; trailing bytes that fill no float are ignored.
    static std::vector<double> readPldaPsi(std::filesystem::path const& directory);
};

// ".cpuOnly", ".cpuAndGPU", ".all", ".cpuAndNeuralEngine", or ".unknown".
std::string offlineComputeUnitsName(lumora::coreml::MLComputeUnits units);

} // namespace velquor
