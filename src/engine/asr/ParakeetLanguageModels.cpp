// Download, presence and loading of one language's Parakeet models through the model hub, in one request.
#include "engine/asr/ParakeetLanguageModels.hpp"

#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/detail/BundlePaths.hpp"
#include "engine/asr/detail/VocabularyPieces.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/SystemInfo.hpp"
#include "engine/foundation/download/DownloadUtils.hpp"
#include "platform/files/Files.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using detail::somethingAt;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;

// The fp32 file is chosen only when the language supports an int8 encoder, the caller declined it
// and an fp32 name is configured; every other combination falls back to `encoderFile`. The result
// refers into `config`, which must outlive it.
std::string const& chosenEncoder(ParakeetLanguageModelConfig const& config, bool useInt8Encoder)
{
    if (config.supportsInt8Encoder && !useInt8Encoder && config.fp32EncoderFile) {
        return *config.fp32EncoderFile;
    }
    return config.encoderFile;
}

std::string encoderLabel(ParakeetLanguageModelConfig const& config, bool useInt8Encoder)
{
    if (!config.supportsInt8Encoder) {
        return "default";
    }
    return useInt8Encoder ? "int8" : "fp32";
}

// Fetch order: the front, the encoders, the joint.
std::vector<std::string> downloadNames(
    ParakeetLanguageModelConfig const& config, bool useInt8Encoder, bool downloadBothEncoders)
{
    std::vector<std::string> names { config.preprocessorFile, config.decoderFile };
    names.push_back(chosenEncoder(config, useInt8Encoder));
    // Adds whichever encoder was not chosen above. With both encoders and a joint configured the
    // list has five names: preprocessor, decoder, chosen encoder, other encoder, joint.
    if (config.supportsInt8Encoder && downloadBothEncoders && config.fp32EncoderFile) {
        names.push_back(useInt8Encoder ? *config.fp32EncoderFile : config.encoderFile);
    }
    if (config.jointFile) {
        names.push_back(*config.jointFile);
    }
    return names;
}

// A name the hub did not return gives null instead of an exception, so that `load` can report the
// missing model in its own words.
std::shared_ptr<MLModel> taken(ModelHub::LoadedModels const& models, std::string const& name)
{
    auto const found = models.find(name);
    return found == models.end() ? nullptr : found->second;
}

} // namespace

MLModelConfiguration ParakeetLanguageModels::defaultConfiguration()
{
    MLModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = MLComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

fs::path ParakeetLanguageModels::defaultCacheDirectory(ParakeetLanguageModelConfig const& config)
{
    return MLModelConfigurationUtils::defaultModelsDirectory(config.repo);
}

// Validates the configuration, has the hub load all models in one request, checks that each
// required one arrived, and reads the vocabulary last. A missing model or unreadable vocabulary
// throws, so no partly filled bundle is returned.
lumora::Task<ParakeetLanguageModels> ParakeetLanguageModels::load(ParakeetLanguageModelConfig config, fs::path folder,
    bool useInt8Encoder, std::optional<MLModelConfiguration> configuration, DownloadProgressHandler progressHandler,
    BundleHub hub)
{
    config.validate();
    AppLogger(config.logCategory).info("Loading " + config.displayName + " models from: " + folder.string());
    // A configuration passed in replaces the defaults as a whole, not field by field. The hub gets
    // only its compute units; the complete value is stored in the bundle.
    auto const chosen = configuration.value_or(defaultConfiguration());
    // This may be a reference into `config`. It stays valid across the `co_await` because the
    // coroutine holds `config` by value; taking the parameter by reference would tie it to the
    // caller's object.
    auto const& encoderFile = chosenEncoder(config, useInt8Encoder);
    std::vector<std::string> names { config.preprocessorFile, encoderFile, config.decoderFile };
    if (config.jointFile) {
        names.push_back(*config.jointFile);
    }
    SystemInfo::logOnce(DownloadUtils::logger());
    // The hub's own recovery (offline, cancelled, or delete and retry once) is the only one: a second layer here
    // would delete and fetch the repository twice.
    auto const models = co_await hub.loadModels(
        config.repo, names, detail::modelsRoot(folder), chosen.computeUnits, std::nullopt, progressHandler);

    // Filled by position, so the order must follow the member declarations. The joint starts as
    // null and the vocabulary empty; both are set further down, the joint only if one is
    // configured.
    ParakeetLanguageModels bundle { taken(models, config.preprocessorFile), taken(models, encoderFile),
        taken(models, config.decoderFile), nullptr, chosen, {}, config.blankId };
    if (!bundle.preprocessor || !bundle.encoder || !bundle.decoder) {
        throw AsrModelsError::loadingFailed(
            "Failed to load " + config.displayName + " models (preprocessor, encoder, or decoder missing)");
    }
    if (config.jointFile) {
        bundle.joint = taken(models, *config.jointFile);
        if (!bundle.joint) {
            throw AsrModelsError::loadingFailed("Failed to load " + config.displayName + " joint model");
        }
    }
    AppLogger(config.logCategory)
        .info("Loaded preprocessor, encoder (" + encoderLabel(config, useInt8Encoder) + "), decoder"
            + (bundle.joint ? ", and joint" : ""));
    bundle.vocabulary = loadVocabulary(config, folder);
    AppLogger(config.logCategory)
        .info("Successfully loaded " + config.displayName + " models with " + std::to_string(bundle.vocabulary.size())
            + " tokens");
    co_return bundle;
}

// Returns the folder the models were prepared in. Without `force`, a folder that `modelsExist`
// accepts is returned at once and the hub is not called; with it, the repository folder is deleted
// first and the presence check is skipped.
lumora::Task<fs::path> ParakeetLanguageModels::download(ParakeetLanguageModelConfig config,
    std::optional<fs::path> folder, bool useInt8Encoder, bool downloadBothEncoders, bool force,
    DownloadProgressHandler progressHandler, BundleHub hub)
{
    // Comes before any work on disk, so an invalid configuration throws before `force` can delete
    // anything.
    config.validate();
    AppLogger const logger(config.logCategory);
    auto const target = folder ? *folder : defaultCacheDirectory(config);
    logger.info("Preparing " + config.displayName + " models at: " + target.string());
    if (force) {
        // The files live under the repository's folder name, which need not be the name the caller gave.
        auto const repository = detail::repositoryFolder(target, config.repo);
        // `symlink_status` does not follow links, so a dangling link also counts as present.
        // `remove_all` then removes the link itself, not what it points to.
        if (fs::exists(fs::symlink_status(repository))) {
            fs::remove_all(repository);
        }
    } else if (modelsExist(config, target)) {
        logger.info(config.displayName + " models already present at: " + target.string());
        co_return target;
    }
    SystemInfo::logOnce(DownloadUtils::logger());
    // The loaded models are dropped here: this call is made for the files, and `load` asks the hub
    // again with the caller's own configuration.
    co_await hub.loadModels(config.repo, downloadNames(config, useInt8Encoder, downloadBothEncoders),
        detail::modelsRoot(target), MLComputeUnits::cpuAndNeuralEngine, std::nullopt, progressHandler);
    logger.info("Successfully downloaded " + config.displayName + " models");
    co_return target;
}

lumora::Task<ParakeetLanguageModels> ParakeetLanguageModels::downloadAndLoad(ParakeetLanguageModelConfig config,
    std::optional<fs::path> folder, bool useInt8Encoder, std::optional<MLModelConfiguration> configuration,
    DownloadProgressHandler progressHandler, BundleHub hub)
{
    // Config, handler and hub are copied into this call because `load` needs them afterwards,
    // where they can be moved. The two `false` arguments ask for the chosen encoder only and for
    // no forced deletion, so models already present are reused.
    auto const downloaded
        = co_await download(config, std::move(folder), useInt8Encoder, false, false, progressHandler, hub);
    co_return co_await load(
        std::move(config), downloaded, useInt8Encoder, configuration, std::move(progressHandler), std::move(hub));
}

// Looks only for something at each expected path; contents are not opened. The vocabulary counts
// as required too, as does the joint when one is configured.
bool ParakeetLanguageModels::modelsExist(ParakeetLanguageModelConfig const& config, fs::path const& folder)
{
    std::vector<std::string const*> required { &config.preprocessorFile, &config.decoderFile };
    if (config.supportsInt8Encoder && config.fp32EncoderFile) {
        // When two encoders are configured, either one is enough. With int8 on disk and fp32
        // absent the check goes on; only when both are absent does it fail here.
        if (!somethingAt(folder / config.encoderFile) && !somethingAt(folder / *config.fp32EncoderFile)) {
            return false;
        }
    } else {
        required.push_back(&config.encoderFile);
    }
    if (config.jointFile) {
        required.push_back(&*config.jointFile);
    }
    for (auto const* name : required) {
        if (!somethingAt(folder / *name)) {
            return false;
        }
    }
    return somethingAt(folder / config.vocabularyFile);
}

// An absent file and an unusable one raise different errors: `modelNotFound` with the path for the
// first, `loadingFailed` for the second.
TokenVocabulary ParakeetLanguageModels::loadVocabulary(
    ParakeetLanguageModelConfig const& config, fs::path const& folder)
{
    auto const path = folder / config.vocabularyFile;
    if (!somethingAt(path)) {
        throw AsrModelsError::modelNotFound("vocab.json", path);
    }
    auto const bytes = lumora::files::readFile(path);
    // The last argument turns parse exceptions off, so malformed JSON comes back as a discarded
    // value. It then ends in the same error as valid JSON from which no vocabulary can be taken,
    // instead of leaking a library exception to the caller.
    auto const document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    auto vocabulary = document.is_discarded() ? std::nullopt : detail::vocabularyPieces(document);
    if (!vocabulary) {
        throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
    }
    AppLogger(config.logCategory)
        .info("Loaded " + config.displayName + " vocabulary with " + std::to_string(vocabulary->size())
            + " tokens from " + path.string());
    return std::move(*vocabulary);
}

} // namespace velquor
