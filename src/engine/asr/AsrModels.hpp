#pragma once

#include "engine/asr/AsrModelVersion.hpp"
#include "engine/asr/BundleHub.hpp"
#include "engine/asr/TdtTokenFilters.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"

#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace velquor {

// One loaded Parakeet model bundle: immutable, freely copied and read from any thread; copies share the models. The
// static operations keep no state: they may run from any task, one hub request at a time, and two of them on the same
// folder are not coordinated.
struct AsrModels {
    std::shared_ptr<lumora::coreml::MLModel> encoder; // null exactly for a fused front end
    std::shared_ptr<lumora::coreml::MLModel> preprocessor;
    std::shared_ptr<lumora::coreml::MLModel> decoder;
    std::shared_ptr<lumora::coreml::MLModel> joint;
    std::shared_ptr<lumora::coreml::MLModel> ctcHead; // tdtCtc110m only, and optional there
    lumora::coreml::MLModelConfiguration configuration;
    TokenVocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    bool usesSplitFrontend() const { return !hasFusedEncoder(version); }

    // The v2 presence set, made once.
    static ModelSet const& requiredModelNames();
    // CPU and Neural Engine, low-precision accumulation allowed.
    static lumora::coreml::MLModelConfiguration defaultConfiguration();
    // CPU only when the environment holds "CI" (any value), else CPU and Neural Engine; low precision as asked.
    static lumora::coreml::MLModelConfiguration optimizedConfiguration(bool enableFP16);
    static lumora::coreml::MLPredictionOptions optimizedPredictionOptions();
    // The version's repository folder in the engine's models folder.
    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);

    // Reads the version's vocabulary from the models root (the parent of `folder`) joined with the version
    // repository's folder name: a JSON array of pieces, or an object from integer keys to pieces (other keys
    // skipped). Throws AsrModelsError: modelNotFound when nothing is there, loadingFailed with "Vocabulary parsing
    // failed" when it cannot be read or parsed, or "Vocabulary file has unexpected format" for another shape.
    static TokenVocabulary loadVocabulary(std::filesystem::path const& folder, AsrModelVersion version);

    // Whether the version's presence set and its vocabulary exist under the models root (the parent of `folder`)
    // joined with the version repository's folder name, each whole (ModelHub::isWholeModel: no download of it left
    // cut). Nothing is opened. A path that cannot be examined counts as missing.
    static bool modelsExist(
        std::filesystem::path const& folder, AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision);
    // The version is read from the lower-cased path (tdtCtc110m, v2, v3 and tdtJa markers in that order, v3 when none
    // occurs), with the int8 encoder.
    static bool modelsExist(std::filesystem::path const& folder);

    // Makes sure the version's files and vocabulary are in the repository folder that `folder` names (the version's
    // default folder when none), fetching them one model at a time through the hub; `force` first removes that
    // repository folder. Returns `folder` as given (or the default). Throws the hub's errors, a file system error of
    // the removal, or the errors of the direct vocabulary fetch.
    static lumora::Task<std::filesystem::path> download(std::optional<std::filesystem::path> folder, bool force,
        AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard());

    // Loads the version's models through the hub (which fetches what is missing), the optional CTC head of
    // tdtCtc110m and the vocabulary. Without a configuration the default one; without encoder compute units the
    // configuration's. Throws the hub's errors, AsrModelsError::loadingFailed for a model the hub did not hand back,
    // and the vocabulary's errors.
    static lumora::Task<AsrModels> load(std::filesystem::path folder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration, AsrModelVersion version,
        ParakeetEncoderPrecision encoderPrecision,
        std::optional<lumora::coreml::MLComputeUnits> encoderComputeUnits = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard());

    // The version from its default folder, with the int8 encoder.
    static lumora::Task<AsrModels> loadFromCache(std::optional<lumora::coreml::MLModelConfiguration> configuration,
        AsrModelVersion version, std::optional<lumora::coreml::MLComputeUnits> encoderComputeUnits = std::nullopt,
        DownloadProgressHandler progressHandler = {});
    // Version 3 with the int8 encoder from `folder`, or from its default folder; the hub's recovery is the only one.
    static lumora::Task<AsrModels> loadWithAutoRecovery(std::optional<std::filesystem::path> folder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration,
        std::optional<lumora::coreml::MLComputeUnits> encoderComputeUnits = std::nullopt,
        DownloadProgressHandler progressHandler = {});
    // download() without force, then load() from the folder it returns.
    static lumora::Task<AsrModels> downloadAndLoad(std::optional<std::filesystem::path> folder,
        std::optional<lumora::coreml::MLModelConfiguration> configuration, AsrModelVersion version,
        ParakeetEncoderPrecision encoderPrecision,
        std::optional<lumora::coreml::MLComputeUnits> encoderComputeUnits = std::nullopt,
        DownloadProgressHandler progressHandler = {});

    // Whether this host runs the bundles: the runtime here runs them on any processor, so always true.
    static lumora::Task<bool> isModelValid(AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision);
};

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown(<raw value>)".
std::string computeUnitsName(lumora::coreml::MLComputeUnits units);

} // namespace velquor
