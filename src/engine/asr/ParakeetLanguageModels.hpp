#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/asr/ParakeetLanguageModelConfig.hpp"
#include "engine/asr/TdtTokenFilters.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace velquor {

// One language's loaded Parakeet models, as its description names them. Immutable, freely copied and read from any
// thread; copies share the models. The static operations keep no state: they may run from any task, and two of them
// on the same folder are not coordinated. Each takes the description first and validates it before anything else.
//
// The repository folder is the models root joined with the repository's folder name: the hub works in its parent,
// while the presence check and the vocabulary look in the folder itself.
struct ParakeetLanguageModels {
    std::shared_ptr<lumora::coreml::MLModel> preprocessor;
    std::shared_ptr<lumora::coreml::MLModel> encoder;
    std::shared_ptr<lumora::coreml::MLModel> decoder;
    std::shared_ptr<lumora::coreml::MLModel> joint; // null when the description names no joint
    lumora::coreml::MLModelConfiguration configuration;
    TokenVocabulary vocabulary;
    std::int64_t blankId = 0;

    // CPU and Neural Engine, low-precision accumulation allowed.
    static lumora::coreml::MLModelConfiguration defaultConfiguration();
    // The description's repository folder in the engine's models folder.
    static std::filesystem::path defaultCacheDirectory(ParakeetLanguageModelConfig const& config);

    // Loads the preprocessor, the chosen encoder, the decoder and the joint (when named) in one hub request, which
    // fetches what is missing and recovers once, then the vocabulary. Throws std::invalid_argument for a bad
    // description, the hub's errors, AsrModelsError::loadingFailed for a model the hub did not hand back, and the
    // vocabulary's errors.
    static lumora::Task<ParakeetLanguageModels> load(ParakeetLanguageModelConfig config, std::filesystem::path folder,
        bool useInt8Encoder, std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard());

    // Makes sure the models are on disk (the default folder when none is given) and returns the folder; `force` first
    // removes the folder the files go to. Throws std::invalid_argument, the removal's file system error or the hub's.
    static lumora::Task<std::filesystem::path> download(ParakeetLanguageModelConfig config,
        std::optional<std::filesystem::path> folder, bool useInt8Encoder, bool downloadBothEncoders, bool force,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard());

    // download() of the chosen encoder without force, then load() from the folder it returns.
    static lumora::Task<ParakeetLanguageModels> downloadAndLoad(ParakeetLanguageModelConfig config,
        std::optional<std::filesystem::path> folder, bool useInt8Encoder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard());

    // Whether the models the description needs and its vocabulary exist in `folder`; with both encoder names either
    // encoder will do. Anything at a path counts: nothing is opened.
    static bool modelsExist(ParakeetLanguageModelConfig const& config, std::filesystem::path const& folder);

    // The description's vocabulary file in `folder`: a JSON array of pieces, or an object of pieces under integer
    // keys (other keys skipped). Throws AsrModelsError: modelNotFound ("vocab.json") when nothing is there,
    // loadingFailed for any other document; a read error as it comes (lumora::files::FileError).
    static TokenVocabulary loadVocabulary(
        ParakeetLanguageModelConfig const& config, std::filesystem::path const& folder);
};

} // namespace velquor
