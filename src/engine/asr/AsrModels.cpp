/*
 * Locates a model bundle's files on disk, reads its vocabulary and supplies the Core ML settings
 * used to load it. The vocabulary reader and the presence check resolve the caller's folder
 * through the same helper, so for one version they look in the same place. Reading goes from a
 * presence test through parsing to conversion into pieces, and a failure at any stage ends in an
 * AsrModelsError. The presence check reports a plain yes or no instead.
 */
#include "engine/asr/AsrModels.hpp"

#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/detail/BundlePaths.hpp"
#include "engine/asr/detail/VocabularyPieces.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/download/ModelHub.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velquor {
namespace {

using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelConfiguration;

using detail::bundleLogger;
using detail::somethingAt;

std::filesystem::path repositoryFolder(std::filesystem::path const& folder, AsrModelVersion version)
{
    return detail::repositoryFolder(folder, sourceRepository(version));
}

// Fails by exception only: a runtime_error when the bytes cannot be read, the JSON library's own
// error when they do not parse. The caller handles both as std::exception.
nlohmann::json readDocument(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // Streaming an empty buffer sets the fail bit on `text`, so an empty file also ends here and
    // never reaches the parser.
    if (!file || !(text << file.rdbuf())) {
        throw std::runtime_error("cannot read the file");
    }
    return nlohmann::json::parse(text.str());
}

} // namespace

ModelSet const& AsrModels::requiredModelNames() { return ModelNames::ASR::requiredModels(); }

MLModelConfiguration AsrModels::defaultConfiguration()
{
    MLModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = MLComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

MLModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16)
{
    MLModelConfiguration configuration;
    configuration.computeUnits
        = std::getenv("CI") != nullptr ? MLComputeUnits::cpuOnly : MLComputeUnits::cpuAndNeuralEngine;
    configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
    return configuration;
}

lumora::coreml::MLPredictionOptions AsrModels::optimizedPredictionOptions() { return {}; }

std::filesystem::path AsrModels::defaultCacheDirectory(AsrModelVersion version)
{
    return MLModelConfigurationUtils::defaultModelsDirectory(sourceRepository(version));
}

TokenVocabulary AsrModels::loadVocabulary(std::filesystem::path const& folder, AsrModelVersion version)
{
    auto const path = repositoryFolder(folder, version) / vocabularyFileName(version);
    // Testing for presence first keeps a missing file (modelNotFound) apart from one that is there
    // but cannot be read or parsed (loadingFailed).
    if (!somethingAt(path)) {
        bundleLogger().warning("Vocabulary file not found at " + path.string()
            + ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(std::string(vocabularyFileName(version)), path);
    }
    nlohmann::json document;
    try {
        document = readDocument(path);
    } catch (std::exception const& failure) {
        // The specific cause goes to the log only; the thrown error carries a fixed message.
        bundleLogger().error("Failed to load or parse vocabulary file at " + path.string() + ": " + failure.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    // A top level other than an array or an object is no vocabulary document at all.
    if (!document.is_array() && !document.is_object()) {
        bundleLogger().error("Failed to load or parse vocabulary file at " + path.string()
            + ": the top level is neither an array nor an object");
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    auto vocabulary = detail::vocabularyPieces(document);
    if (!vocabulary) {
        throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
    }
    bundleLogger().info(
        "Loaded vocabulary with " + std::to_string(vocabulary->size()) + " tokens from " + path.string());
    // The value inside the optional is not moved implicitly on return, so without std::move the
    // whole vocabulary would be copied.
    return std::move(*vocabulary);
}

bool AsrModels::modelsExist(
    std::filesystem::path const& folder, AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision)
{
    auto const repository = repositoryFolder(folder, version);
    for (auto const& name : presenceSet(version, encoderPrecision)) {
        // The first model that is not whole settles the answer. The vocabulary is checked after
        // the loop, separately from the presence set.
        if (!ModelHub::isWholeModel(repository / name)) {
            return false;
        }
    }
    return ModelHub::isWholeModel(repository / vocabularyFileName(version));
}

} // namespace velquor
