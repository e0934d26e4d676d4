/*
 * Chooses the model files for a precision and leaves fetching, checking and loading them to the
 * shared bundle helpers. The stem list drives both the download and the presence check, while load
 * names the same four models one by one, so a model added to one must be added to the other.
 * Precision changes the encoder and decoder files; the preprocessor and cifAlphas files are common
 * to both.
 */
#include "engine/asr/paraformer/ParaformerModels.hpp"

#include "engine/asr/detail/OfflineBundle.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"

#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelConfiguration;
namespace paraformerNames = ModelNames::ParaformerZh;

detail::OfflineBundleKind const& paraformerBundle()
{
    // Declared before the bundle because the bundle is built from it. Both are statics, so the
    // returned reference stays valid between calls.
    static AppLogger const logger("ParaformerModels");
    static detail::OfflineBundleKind const value { "Paraformer", Repo::paraformerLargeZh, logger };
    return value;
}

std::string_view paraformerEncoderStem(ParaformerPrecision precision)
{
    return precision == ParaformerPrecision::int8 ? paraformerNames::encoderInt8 : paraformerNames::encoder;
}

std::string_view paraformerDecoderStem(ParaformerPrecision precision)
{
    return precision == ParaformerPrecision::int8 ? paraformerNames::decoderInt8 : paraformerNames::decoder;
}

std::vector<std::string_view> paraformerStems(ParaformerPrecision precision)
{
    return { paraformerNames::preprocessor, paraformerEncoderStem(precision), paraformerNames::cifAlphas,
        paraformerDecoderStem(precision) };
}

} // namespace

std::string_view rawValue(ParaformerPrecision precision)
{
    return precision == ParaformerPrecision::int8 ? "int8" : "fp16";
}

// The inverse of rawValue, with the strings spelled out again, so the two must change together.
// The match is exact: "FP16" gives no value.
std::optional<ParaformerPrecision> paraformerPrecision(std::string_view rawValue)
{
    if (rawValue == "fp16") {
        return ParaformerPrecision::fp16;
    }
    if (rawValue == "int8") {
        return ParaformerPrecision::int8;
    }
    return std::nullopt;
}

lumora::Task<std::filesystem::path> ParaformerModels::download(
    ParaformerPrecision precision, bool force, DownloadProgressHandler progressHandler)
{
    // The catalogue fetches both precisions: no variant.
    return detail::downloadOfflineBundle(
        paraformerBundle(), paraformerStems(precision), std::nullopt, force, std::move(progressHandler));
}

bool ParaformerModels::modelsExist(std::filesystem::path const& folder, ParaformerPrecision precision)
{
    // The answer is for this precision: a folder with just the fp16 encoder and decoder does not
    // count as having int8.
    return detail::offlineModelsExist(folder, paraformerStems(precision));
}

ParaformerModels ParaformerModels::load(std::filesystem::path const& folder, ParaformerPrecision precision)
{
    // The preprocessor alone is kept on the CPU. The other three models share the second
    // configuration, which leaves out the GPU.
    MLModelConfiguration const preprocessorConfiguration { .computeUnits = MLComputeUnits::cpuOnly };
    MLModelConfiguration const configuration { .computeUnits = MLComputeUnits::cpuAndNeuralEngine };
    ParaformerModels models;
    models.preprocessor = detail::loadOfflineModel(
        paraformerBundle(), folder, paraformerNames::preprocessor, preprocessorConfiguration);
    models.encoder
        = detail::loadOfflineModel(paraformerBundle(), folder, paraformerEncoderStem(precision), configuration);
    models.cifAlphas = detail::loadOfflineModel(paraformerBundle(), folder, paraformerNames::cifAlphas, configuration);
    models.decoder
        = detail::loadOfflineModel(paraformerBundle(), folder, paraformerDecoderStem(precision), configuration);
    // Read from the folder without regard to precision. textOf later turns decoder ids into text
    // with it, so it must belong to the same bundle as the decoder.
    models.vocabulary = detail::readOfflineVocabulary(folder);
    paraformerBundle().logger.info("Loaded Paraformer (encoder/decoder: " + std::string(rawValue(precision))
        + ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

lumora::Task<ParaformerModels> ParaformerModels::downloadAndLoad(
    ParaformerPrecision precision, DownloadProgressHandler progressHandler)
{
    // `precision` is held by value in the coroutine frame, so it is still valid for load after the
    // suspension. If the download throws, load does not run.
    auto const folder = co_await download(precision, false, std::move(progressHandler));
    co_return load(folder, precision);
}

} // namespace velquor
