/*
 * Maps an encoder precision to file names and compute units, and hands these to the shared bundle
 * helpers. The stem list serves the download and the presence check, while load names the same two
 * models itself, so both places must stay in step. The text from rawValue is also the variant
 * given to the download, so changing one of those strings affects fetching as well as parsing and
 * the log line.
 */
#include "engine/asr/sensevoice/SenseVoiceModels.hpp"

#include "engine/asr/detail/OfflineBundle.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"

#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModelConfiguration;
namespace senseVoiceNames = ModelNames::SenseVoice;

detail::OfflineBundleKind const& senseVoiceBundle()
{
    static AppLogger const logger("SenseVoiceModels");
    static detail::OfflineBundleKind const value { "SenseVoice", Repo::senseVoiceSmall, logger };
    return value;
}

std::string_view senseVoiceEncoderStem(SenseVoiceEncoderPrecision precision)
{
    // With no default label, a compiler can warn when a new precision is not handled. fp16 leaves
    // the switch for the final return, which also gives the function a value on every path.
    switch (precision) {
    case SenseVoiceEncoderPrecision::int8:
        return senseVoiceNames::encoderInt8;
    case SenseVoiceEncoderPrecision::fp32:
        return senseVoiceNames::encoderFp32;
    case SenseVoiceEncoderPrecision::fp16:
        break;
    }
    return senseVoiceNames::encoder;
}

std::vector<std::string_view> senseVoiceStems(SenseVoiceEncoderPrecision precision)
{
    return { senseVoiceNames::preprocessor, senseVoiceEncoderStem(precision) };
}

} // namespace

std::string_view rawValue(SenseVoiceEncoderPrecision precision)
{
    switch (precision) {
    case SenseVoiceEncoderPrecision::int8:
        return "int8";
    case SenseVoiceEncoderPrecision::fp32:
        return "fp32";
    case SenseVoiceEncoderPrecision::fp16:
        break;
    }
    return "fp16";
}

std::optional<SenseVoiceEncoderPrecision> senseVoiceEncoderPrecision(std::string_view rawValue)
{
    // Parsing compares against rawValue, so the spellings live in one place. A new precision must
    // be added to this list, or its text gives no value.
    for (auto const precision :
        { SenseVoiceEncoderPrecision::fp16, SenseVoiceEncoderPrecision::int8, SenseVoiceEncoderPrecision::fp32 }) {
        // The qualifier is needed because the parameter `rawValue` hides the function of that
        // name.
        if (velquor::rawValue(precision) == rawValue) {
            return precision;
        }
    }
    return std::nullopt;
}

lumora::Task<std::filesystem::path> SenseVoiceModels::download(
    SenseVoiceEncoderPrecision precision, bool force, DownloadProgressHandler progressHandler)
{
    // Giving a variant narrows the fetch to this precision's encoder, so another precision may
    // need its own download into the same folder.
    return detail::downloadOfflineBundle(senseVoiceBundle(), senseVoiceStems(precision),
        std::string(rawValue(precision)), force, std::move(progressHandler));
}

bool SenseVoiceModels::modelsExist(std::filesystem::path const& folder, SenseVoiceEncoderPrecision precision)
{
    return detail::offlineModelsExist(folder, senseVoiceStems(precision));
}

SenseVoiceModels SenseVoiceModels::load(std::filesystem::path const& folder, SenseVoiceEncoderPrecision precision)
{
    MLModelConfiguration const preprocessorConfiguration { .computeUnits = MLComputeUnits::cpuOnly };
    // Choosing `all` for fp32 lets Core ML use the GPU as well; fp16 and int8 are held to the CPU
    // and Neural Engine.
    MLModelConfiguration const configuration { .computeUnits
        = precision == SenseVoiceEncoderPrecision::fp32 ? MLComputeUnits::all : MLComputeUnits::cpuAndNeuralEngine };
    SenseVoiceModels models;
    models.preprocessor = detail::loadOfflineModel(
        senseVoiceBundle(), folder, senseVoiceNames::preprocessor, preprocessorConfiguration);
    models.encoder
        = detail::loadOfflineModel(senseVoiceBundle(), folder, senseVoiceEncoderStem(precision), configuration);
    // Read last, so a vocabulary that cannot be read throws after both models have loaded, and
    // they are released with the local value.
    models.vocabulary = detail::readOfflineVocabulary(folder);
    senseVoiceBundle().logger.info("Loaded SenseVoice (encoder: " + std::string(rawValue(precision))
        + ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

lumora::Task<SenseVoiceModels> SenseVoiceModels::downloadAndLoad(
    SenseVoiceEncoderPrecision precision, DownloadProgressHandler progressHandler)
{
    auto const folder = co_await download(precision, false, std::move(progressHandler));
    // load is an ordinary call, not awaited, so the thread that resumes this coroutine is occupied
    // until the models are loaded.
    co_return load(folder, precision);
}

} // namespace velquor
