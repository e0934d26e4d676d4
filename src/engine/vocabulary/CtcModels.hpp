#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/vocabulary/CtcModelVariant.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace velquor {

// The CTC model bundle of vocabulary boosting: a mel-spectrogram model, an audio encoder with its CTC output and the
// vocabulary naming each output id. An immutable value; copies share the models and may be handed between tasks.
// The static operations keep no state; two of them on one folder are not coordinated.
struct CtcModels {
    std::shared_ptr<lumora::coreml::MLModel> melSpectrogram;
    std::shared_ptr<lumora::coreml::MLModel> encoder;
    lumora::coreml::MLModelConfiguration configuration;
    std::unordered_map<std::int64_t, std::string> vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;
    // The folder the models and vocabulary were read from, when a loader made the bundle.
    std::optional<std::filesystem::path> folder;

    // "$XDG_DATA_HOME/Velquor/Models/<the variant's repository folder>". Throws lumora::files::FileError when the
    // environment names no data folder and no home folder.
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
    // CPU and Neural Engine, low-precision accumulation on the GPU allowed.
    static lumora::coreml::MLModelConfiguration defaultConfiguration();
    // Both compiled bundles and "vocab.json" stand whole in `folder` (no download of them left cut). Opens nothing.
    static bool modelsExist(std::filesystem::path const& folder);

    // Makes sure the variant's bundles and vocabulary are in the repository folder beside `folder` (the default
    // folder when none), one hub request per bundle, each with the hub's own recovery. `force` first removes that
    // repository folder, never a folder of another name. Returns `folder` as given (or the default). Throws the hub's
    // errors and file system errors.
    static lumora::Task<std::filesystem::path> download(std::optional<std::filesystem::path> folder,
        CtcModelVariant variant, bool force, BundleHub hub = BundleHub::standard());
    // Loads both bundles through the hub (which fetches what is missing) and the vocabulary, all from the repository
    // folder beside `folder`. Throws the hub's errors, AsrModelsError::loadingFailed when the hub hands a model back
    // short, and the vocabulary's errors.
    static lumora::Task<CtcModels> load(
        std::filesystem::path folder, CtcModelVariant variant, BundleHub hub = BundleHub::standard());
    // download() without force, then load() from the folder it returns.
    static lumora::Task<CtcModels> downloadAndLoad(
        std::optional<std::filesystem::path> folder, CtcModelVariant variant, BundleHub hub = BundleHub::standard());
    // Loads `folder`'s bundles and vocabulary as they are, fetching nothing: the mel bundle before the encoder's is
    // looked for. Throws AsrModelsError::modelNotFound naming the short name of a missing bundle, the runtime's
    // lumora::coreml::MLModelError for a bundle that does not load, and the vocabulary's errors.
    static lumora::Task<CtcModels> loadDirect(std::filesystem::path folder, CtcModelVariant variant);

    // `folder`/"vocab.json": an object of string pieces under decimal id keys (other keys skipped). Throws
    // AsrModelsError::modelNotFound without the file, lumora::files::FileError when it cannot be read,
    // lumora::json::JsonDecodeError when it is no JSON, and AsrModelsError::loadingFailed naming the file for any
    // other shape.
    static std::unordered_map<std::int64_t, std::string> loadVocabulary(std::filesystem::path const& folder);
};

} // namespace velquor
