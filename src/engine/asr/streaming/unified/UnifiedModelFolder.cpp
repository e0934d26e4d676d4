/*
 * Takes a Unified model folder from download to a ready model set, and runs that set's encoder on
 * single windows. The fetch and the load both test the files named by filesRead(), so a folder the
 * fetch accepts also passes the load's check. loadUnifiedModelSet() then fills the set, with the
 * decoder built on the models loaded just before it. encodeUnifiedWindow() passes audio through
 * the mel front end and the encoder, and returns the output with a frame count bounded by its
 * size.
 */
#include "engine/asr/streaming/unified/UnifiedModelFolder.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/asr/streaming/unified/UnifiedEncoderFeatureProvider.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace velquor {
namespace {

namespace unifiedFiles = ModelNames::ParakeetUnified;
using lumora::coreml::MLComputeUnits;

// A compiled model counts only with its description inside.
bool presentFile(std::filesystem::path const& at)
{
    if (!ModelHub::isWholeModel(at)) {
        return false;
    }
    return at.extension() != ".mlmodelc" || ModelHub::isWholeModel(at / "coremldata.bin");
}

// The one list behind both the completeness check and the load; a file that the load starts to
// read belongs here too, or its absence would not trigger a download.
std::vector<std::string> filesRead(std::string const& encoderFile)
{
    return { encoderFile, std::string(unifiedFiles::decoderFile), std::string(unifiedFiles::jointDecisionFile),
        std::string(unifiedFiles::vocab) };
}

} // namespace

bool unifiedFolderComplete(std::filesystem::path const& folder, std::string const& encoderFile)
{
    auto const needed = filesRead(encoderFile);
    return std::all_of(needed.begin(), needed.end(), [&](auto const& name) { return presentFile(folder / name); });
}

UnifiedModelSet loadUnifiedModelSet(std::filesystem::path const& folder, UnifiedFolderRequest const& request,
    lumora::coreml::MLModelConfiguration const& configured, UnifiedModelLoader const& loadModel)
{
    // A bad config is reported before the disk is touched, and a missing file before the first
    // model is loaded. With several files missing, the first in filesRead() order is named.
    request.config.validate();
    for (auto const& name : filesRead(request.encoderFile)) {
        if (!presentFile(folder / name)) {
            throw AsrModelsError::modelNotFound(name, folder / name);
        }
    }
    auto const cpuOnly = MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuOnly);
    // The 8-bit encoder prefers the Neural Engine over the GPU.
    auto const encoderConfiguration
        = request.precision == UnifiedEncoderPrecision::int8 && configured.computeUnits == MLComputeUnits::all
        ? MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuAndNeuralEngine)
        : configured;
    UnifiedModelSet models;
    models.encoder = loadModel(folder / request.encoderFile, encoderConfiguration);
    models.decoder = loadModel(folder / std::string(unifiedFiles::decoderFile), cpuOnly);
    models.jointDecision = loadModel(folder / std::string(unifiedFiles::jointDecisionFile), cpuOnly);
    models.tokenizer = Tokenizer::load(folder / std::string(unifiedFiles::vocab));
    // Comes after the two loads because the decoder takes its own shared pointers to both models.
    // Its constructor and the front end's can still throw, in which case the partly filled set is
    // released.
    models.rnntDecoder.emplace(models.decoder, models.jointDecision, request.config);
    models.melFrontEnd.emplace(request.config.melFeatures, request.melWindowSamples);
    return models;
}

// The paths and names are taken by value and so live in the coroutine across the download, but
// `logger` is a reference and must outlive the task.
lumora::Task<void> fetchUnifiedRepositoryUnlessComplete(AppLogger const& logger, std::filesystem::path modelsFolder,
    std::filesystem::path repositoryFolder, std::string encoderFile, std::optional<std::string> variant,
    bool encoderAsExtraName, DownloadProgressHandler progressHandler, std::string cachedLine, std::string downloadLine)
{
    // Any one file the load reads missing makes the download; the hub keeps the files already there.
    if (unifiedFolderComplete(repositoryFolder, encoderFile)) {
        logger.info(cachedLine + repositoryFolder.string());
        co_return;
    }
    logger.info(downloadLine + modelsFolder.string() + "...");
    std::set<std::string> extraNames;
    if (encoderAsExtraName) {
        // The name may be moved away here because the completeness check above was its last other
        // use.
        extraNames.insert(std::move(encoderFile));
    }
    co_await ModelHub::download(Repo::parakeetUnified, std::move(modelsFolder), std::move(variant),
        std::move(extraNames), std::move(progressHandler));
}

// `models` is held by reference across the suspension, so it must outlive the task, and its front
// end and encoder must be filled.
lumora::Task<UnifiedEncodedWindow> encodeUnifiedWindow(
    UnifiedModelSet const& models, std::vector<float> audio, std::int64_t validSamples)
{
    using lumora::coreml::MLFeatureValue;
    auto const [features, length] = models.melFrontEnd->extract(audio, validSamples);
    auto const input = std::make_shared<UnifiedEncoderFeatureProvider>(
        std::set<std::string> { "mel", "mel_length" }, MLFeatureValue::make(features), MLFeatureValue::make(length));
    auto const output = co_await models.encoder->predictionAsync(input);
    auto encoderOut = detail::outputArray(*output, "encoder");
    auto const encoderLength = detail::outputArray(*output, "encoder_length");
    if (!encoderOut || !encoderLength) {
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    }
    // The frame count is read from the third dimension below, so the rank is checked first.
    if (encoderOut->shape().size() < 3) {
        throw ASRError::processingFailed(
            "\"encoder\" must have three dimensions, got " + detail::shapeList(encoderOut->shape()));
    }
    // The count is tested before element 0 is read, and the negated comparison also refuses a NaN,
    // which `< 0.0` would let through.
    if (encoderLength->count() < 1 || !(encoderLength->value(0) >= 0.0)) {
        throw ASRError::processingFailed("\"encoder_length\" must hold a count that is not negative");
    }
    // Drops any fraction and caps the reported length at the frames that exist: 200 reported for
    // an array of 188 gives 188. UnifiedRnntDecoder::decode() refuses an end frame past that
    // dimension.
    auto const validFrames = std::min(static_cast<std::int64_t>(encoderLength->value(0)), encoderOut->shape()[2]);
    co_return UnifiedEncodedWindow { std::move(encoderOut), validFrames };
}

} // namespace velquor
