/*
 * Finds, downloads and loads the models for one language group and chunk length. downloadVariant
 * turns the language into a folder and returns it at once when its contents are complete,
 * repairing a bad tokenizer on the way; otherwise it fetches the folder. preloadShared then reads
 * the configuration, checks its numbers before any model is loaded, and refuses a set that has no
 * way to decode. The presence tests at the top serve both the cache check and the loading of
 * optional models. The one piece of mutable global state is the atomic host override, used by
 * tests.
 */
#include "engine/asr/multilingual/SharedNemotronMultilingualModels.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/files/ApplicationSupport.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace velquor {
namespace {

namespace files = ModelNames::NemotronMultilingualStreaming;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;
using lumora::coreml::MLMultiArray;

// -1 none, 0 refuse, 1 run.
std::atomic<int> hostOverride { -1 };

// 2^28 elements, which is 1 GiB at four bytes each; checkShape refuses a larger shape.
constexpr std::int64_t maxStateElements = std::int64_t { 1 } << 28;

std::string path(std::string_view name) { return std::string(name); }

// A compiled model is a folder, so the folder passing is not enough: coremldata.bin inside it has
// to be whole as well.
bool wholeModel(std::filesystem::path const& folder)
{
    return ModelHub::isWholeModel(folder) && ModelHub::isWholeModel(folder / "coremldata.bin");
}

// A model the loader would read: absent, whole, or cut part-way (any trace of it left).
enum class Presence { absent, whole, partial };

Presence presence(std::filesystem::path const& folder)
{
    std::error_code error;
    // A download marker without its folder still counts as a trace, so an interrupted download
    // reads as partial and not as absent. With the error_code overloads a failed lookup answers
    // false instead of throwing.
    auto const there
        = std::filesystem::exists(folder, error) || std::filesystem::exists(ModelHub::downloadMarker(folder), error);
    if (!there) {
        return Presence::absent;
    }
    return wholeModel(folder) ? Presence::whole : Presence::partial;
}

// The encoder is not listed because isCachedVariant and preloadShared both demand it separately.
constexpr std::array optionalModels { files::decoderFile, files::jointFile, files::decoderJointFile,
    files::decoderJointArgmaxFile, files::decoderJointNoEncProjFile, files::jointNoEncProjBatchedFile };

// Accepts a whole decimal integer with an optional sign. `id` is meaningful only when this returns
// true: "12x" stores 12 and still returns false.
bool decimalId(std::string const& text, std::int64_t& id)
{
    if (text.empty()) {
        return false;
    }
    auto const* begin = text.data();
    auto const* end = text.data() + text.size();
    if (*begin == '+') {
        ++begin;
        // from_chars would take the minus left after a skipped plus, so "+-5" has to be turned
        // away here.
        if (begin == end || *begin == '-') {
            return false;
        }
    }
    auto const [stop, error] = std::from_chars(begin, end, id);
    return error == std::errc {} && stop == end;
}

// Never returns. checkShape depends on that: carrying on after a zero dimension would make its
// next division one by zero.
void refuseConfigField(std::string const& field, std::string const& value)
{
    throw ASRError::processingFailed("Unusable multilingual configuration: " + field + " = " + value);
}

std::string configShapeText(std::vector<std::int64_t> const& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + "]";
}

void checkShape(std::string const& field, std::vector<std::int64_t> const& shape)
{
    if (shape.empty()) {
        refuseConfigField(field, configShapeText(shape));
    }
    std::int64_t elements = 1;
    for (auto const dimension : shape) {
        // Dividing the limit tests the product before it is formed, so the multiplication cannot
        // overflow. With 2^20 elements so far the quotient is 256: a dimension of 256 passes and
        // 257 is refused. Since each accepted dimension is at least 1, the divisor stays positive.
        if (dimension < 1 || dimension > maxStateElements / elements) {
            refuseConfigField(field, configShapeText(shape));
        }
        elements *= dimension;
    }
}

std::shared_ptr<MLModel const> optionalModel(std::filesystem::path const& at, MLModelConfiguration const& configuration)
{
    // Only a model with no trace gives null. A partial one goes on to the loader, so its damage is
    // not passed off as a missing option.
    if (presence(at) == Presence::absent) {
        return nullptr;
    }
    return MLModel::load(at, configuration);
}

MLModelConfiguration defaultConfiguration()
{
    MLModelConfiguration configuration;
    configuration.computeUnits = lumora::coreml::MLComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

} // namespace

bool SharedNemotronMultilingualModels::canDecode() const
{
    // Any one of the three combined models is enough, while the separate decoder and joint count
    // only as a pair. The batched joint is left out because it still needs a decoder evaluation
    // beside it.
    return encoder && (decoderJoint || decoderJointArgmax || decoderJointNoEncProj || (decoder && joint));
}

namespace NemotronMultilingualModelSet {

std::string languageDirectory(std::string_view languageCode)
{
    std::string code(languageCode);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(
        code.begin(), code.end(), code.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view const prefix : { "en", "es", "fr", "it", "pt", "de" }) {
        // "fr-CA" is lowered to "fr-ca" and gives "latin"; "ja" matches no prefix and gives
        // "multilingual".
        if (code.starts_with(prefix)) {
            return "latin";
        }
    }
    return "multilingual";
}

std::filesystem::path variantFolder(
    std::string_view languageCode, std::int64_t chunkMs, std::optional<std::filesystem::path> const& root)
{
    auto const base = root ? *root : lumora::files::ApplicationSupport::fromEnvironment().engineModelsFolder();
    // "de-DE" with 320 ends in latin/320ms. downloadVariant composes the same path on its own, so
    // a change to the layout has to be made in both places.
    return base / folderName(Repo::nemotronMultilingual) / languageDirectory(languageCode)
        / (std::to_string(chunkMs) + "ms");
}

bool hasCorruptBlankEntry(std::filesystem::path const& tokenizerFile, std::filesystem::path const& metadataFile)
{
    // Any failure to read or parse either file ends in false, so it starts no repair;
    // preloadShared opens both files again itself.
    try {
        auto const config = NemotronMultilingualStreamingConfig::from(metadataFile);
        std::ifstream in(tokenizerFile, std::ios::binary);
        if (!in) {
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        auto const json = nlohmann::json::parse(text.str(), nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            return false;
        }
        // One value that is not a string makes the answer false, wherever it stands. This pass
        // also guarantees that the string conversion in the next loop cannot throw a type error.
        for (auto const& [name, value] : json.items()) {
            if (!value.is_string()) {
                return false;
            }
        }
        for (auto const& [name, value] : json.items()) {
            std::int64_t id = 0;
            // With blankIdx 10, {"3": "<blank>", "10": "<blank>"} returns true because of the 3. A
            // key that is not a decimal number is passed over.
            if (value.get<std::string>() == "<blank>" && decimalId(name, id) && id != config.blankIdx) {
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

bool isCachedVariant(std::filesystem::path const& folder)
{
    if (!ModelHub::isWholeModel(folder / files::metadata) || !ModelHub::isWholeModel(folder / files::tokenizer)
        || !wholeModel(folder / files::encoderFile)) {
        return false;
    }
    bool decodePath = false;
    for (auto const name : optionalModels) {
        auto const state = presence(folder / name);
        // One partial model spoils the folder even when the others could decode, because
        // preloadShared would try to load it too.
        if (state == Presence::partial) {
            return false;
        }
        // These three do not decode alone: the batched joint never settles the answer, and decoder
        // and joint are tested as a pair below.
        if (state == Presence::whole && name != files::jointNoEncProjBatchedFile && name != files::decoderFile
            && name != files::jointFile) {
            decodePath = true;
        }
    }
    return decodePath
        || (presence(folder / files::decoderFile) == Presence::whole
            && presence(folder / files::jointFile) == Presence::whole);
}

// The parameters are taken by value so that they live in the coroutine's own frame across the
// awaits. A failed repair still returns the cached folder, whereas a failed first download throws
// to the caller.
lumora::Task<std::filesystem::path> downloadVariant(std::string languageCode, std::int64_t chunkMs,
    std::optional<std::filesystem::path> root, DownloadProgressHandler progressHandler)
{
    AppLogger const logger("NemotronMultilingualStreaming");
    auto const variant = languageDirectory(languageCode) + "/" + std::to_string(chunkMs) + "ms";
    auto const base = root ? *root : lumora::files::ApplicationSupport::fromEnvironment().engineModelsFolder();
    auto const folder = base / folderName(Repo::nemotronMultilingual) / variant;
    auto const skipPackages = [](std::string const& listed) { return listed.find(".mlpackage") != std::string::npos; };

    if (isCachedVariant(folder)) {
        auto const tokenizer = folder / files::tokenizer;
        if (!hasCorruptBlankEntry(tokenizer, folder / files::metadata)) {
            logger.info("Using cached multilingual variant at " + folder.string());
            co_return folder;
        }
        logger.warning("Cached tokenizer.json at " + tokenizer.string()
            + " has a corrupt duplicate '<blank>' entry — re-downloading the fixed file");
        // The bad file is moved aside, not deleted, so it can come back if the download fails. An
        // older backup is removed first and failure to do so is ignored, but a rename that fails
        // throws with the tokenizer still under its own name.
        auto backup = tokenizer;
        backup += ".corrupt";
        std::error_code ignored;
        std::filesystem::remove(backup, ignored);
        std::filesystem::rename(tokenizer, backup);
        std::exception_ptr failure;
        try {
            // The handler is copied here and the exception is stored, so that the restoring below
            // runs after the handler has ended.
            co_await ModelHub::downloadSubdirectory(Repo::nemotronMultilingual, variant,
                base / folderName(Repo::nemotronMultilingual), progressHandler, skipPackages);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            std::filesystem::remove(backup, ignored);
            logger.info("Repaired tokenizer.json for " + variant);
            co_return folder;
        }
        // Puts the old tokenizer back over whatever the failed download left under that name. The
        // blank entry is then still wrong, so the next call that finds the folder complete tries
        // the repair again.
        std::filesystem::rename(backup, tokenizer, ignored);
        std::string reason = "unknown error";
        try {
            std::rethrow_exception(failure);
        } catch (std::exception const& error) {
            reason = error.what();
        } catch (...) {
        }
        logger.warning("Could not re-download tokenizer.json (" + reason + "); keeping the cached copy");
        co_return folder;
    }
    logger.info("Downloading multilingual variant " + variant + " (.mlmodelc only)...");
    co_await ModelHub::downloadSubdirectory(Repo::nemotronMultilingual, variant,
        base / folderName(Repo::nemotronMultilingual), std::move(progressHandler), skipPackages);
    co_return folder;
}

// Throws at the first field out of range, so that sizes and ids are known to be usable before
// arrays or model inputs are made from them.
void validateForAdoption(NemotronMultilingualStreamingConfig const& config)
{
    auto const int32Range = [](std::int64_t value) {
        return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
    };
    if (!int32Range(config.blankIdx)) {
        refuseConfigField("blankIdx", std::to_string(config.blankIdx));
    }
    if (!int32Range(config.defaultPromptId)) {
        refuseConfigField("defaultPromptId", std::to_string(config.defaultPromptId));
    }
    // The prompt and the tag a language turns into are fed to the models as int32.
    for (auto const& [code, id] : config.promptDictionary) {
        if (!int32Range(id)) {
            refuseConfigField("promptDictionary[" + code + "]", std::to_string(id));
        }
    }
    for (auto const id : config.langTagTokenIds) {
        if (!int32Range(id)) {
            refuseConfigField("langTagTokenIds", std::to_string(id));
        }
    }
    if (config.chunkMelFrames < 1) {
        refuseConfigField("chunkMelFrames", std::to_string(config.chunkMelFrames));
    }
    // Zero and a cache as long as the whole totalMelFrames are both accepted.
    if (config.preEncodeCache < 0 || config.preEncodeCache > config.totalMelFrames) {
        refuseConfigField("preEncodeCache", std::to_string(config.preEncodeCache));
    }
    checkShape("cacheChannelShape", config.cacheChannelShape);
    checkShape("cacheTimeShape", config.cacheTimeShape);
    // checkShape also serves for plain numbers: encoderDim alone must lie between 1 and 2^28. The
    // last call bounds totalMelFrames as well; with 128 melFeatures it may reach 2,097,152.
    checkShape("decoder state", { config.decoderLayers, 1, config.decoderHidden });
    checkShape("encoderDim", { config.encoderDim });
    checkShape("melFeatures", { config.melFeatures, config.totalMelFrames });
}

lumora::Task<SharedNemotronMultilingualModels> preloadShared(
    std::filesystem::path folder, std::optional<MLModelConfiguration> configuration)
{
    // Asked before any file is read, so an unsupported host gets this error even when the folder
    // is missing.
    if (!hostRunsInt8Models()) {
        throw ASRError::unsupportedPlatform(std::string(unsupportedHostMessage));
    }
    SharedNemotronMultilingualModels set;
    set.mlConfiguration = configuration ? *configuration : defaultConfiguration();
    set.config = NemotronMultilingualStreamingConfig::from(folder / files::metadata);
    validateForAdoption(set.config);
    auto const tokenizer = folder / files::tokenizer;
    if (!ModelHub::isWholeModel(tokenizer)) {
        throw AsrModelsError::modelNotFound(path(files::tokenizer), folder);
    }
    // Needs the configuration first, because the language tag ids come from it.
    set.tokenizer = std::make_shared<NemotronMultilingualTokenizer const>(tokenizer, set.config.langTagTokenIds);
    if (!wholeModel(folder / files::encoderFile)) {
        throw AsrModelsError::modelNotFound(path(files::encoderFile), folder);
    }
    set.encoder = MLModel::load(folder / files::encoderFile, set.mlConfiguration);
    set.encoderIsStateful = !set.encoder->modelDescription().states.empty();
    set.decoder = optionalModel(folder / files::decoderFile, set.mlConfiguration);
    set.joint = optionalModel(folder / files::jointFile, set.mlConfiguration);
    set.decoderJoint = optionalModel(folder / files::decoderJointFile, set.mlConfiguration);
    set.decoderJointArgmax = optionalModel(folder / files::decoderJointArgmaxFile, set.mlConfiguration);
    set.decoderJointNoEncProj = optionalModel(folder / files::decoderJointNoEncProjFile, set.mlConfiguration);
    set.jointNoEncProjBatched = optionalModel(folder / files::jointNoEncProjBatchedFile, set.mlConfiguration);
    // The error names the decoderJoint file whichever decode model is absent, since any of several
    // would have done.
    if (!set.canDecode()) {
        throw AsrModelsError::modelNotFound(path(files::decoderJointFile), folder);
    }
    co_return set;
}

lumora::Task<SharedNemotronMultilingualModels> downloadAndPreloadShared(std::string languageCode, std::int64_t chunkMs,
    std::optional<std::filesystem::path> root, std::optional<MLModelConfiguration> configuration,
    DownloadProgressHandler progressHandler)
{
    auto folder
        = co_await downloadVariant(std::move(languageCode), chunkMs, std::move(root), std::move(progressHandler));
    co_return co_await preloadShared(std::move(folder), std::move(configuration));
}

// Allocates fixed arrays for a model's outputs, to be reused from one prediction to the next. The
// contents of a backed output therefore last only until the next prediction with the same options.
// Returns nullopt for a null model or when no output qualifies.
std::optional<lumora::coreml::MLPredictionOptions> makeOutputBackingOptions(std::shared_ptr<MLModel const> const& model)
{
    if (!model) {
        return std::nullopt;
    }
    // These outputs get no fixed array: a caller feeding one back as the next input would have the
    // model read and overwrite the same memory.
    static constexpr std::array<std::string_view, 6> stateOutputNames { "h_out", "c_out", "cache_channel_out",
        "cache_time_out", "cache_len_out", "mel_cache_out" };
    lumora::coreml::MLPredictionOptions options;
    for (auto const& output : model->modelDescription().outputs) {
        if (std::find(stateOutputNames.begin(), stateOutputNames.end(), output.name) != stateOutputNames.end()
            || output.shape.empty()
            || std::any_of(output.shape.begin(), output.shape.end(), [](std::int64_t d) { return d <= 0; })) {
            continue;
        }
        // A dimension the model may size anew at each call cannot take a fixed array.
        bool flexible = false;
        for (std::size_t i = 0; i < output.shapeRange.size() && i < output.shape.size(); ++i) {
            // A dimension of 8 with the range 1 to 16 is flexible; only a range of exactly 8 to 8
            // keeps it fixed.
            auto const [low, high] = output.shapeRange[i];
            flexible = flexible || low != output.shape[i] || high != output.shape[i];
        }
        if (flexible || !output.enumeratedShapes.empty()) {
            continue;
        }
        // A failed allocation leaves just this output without a backing; the others keep theirs.
        try {
            options.outputBackings[output.name] = MLMultiArray::make(output.shape, output.dataType);
        } catch (std::exception const&) {
        }
    }
    if (options.outputBackings.empty()) {
        return std::nullopt;
    }
    return options;
}

// The stand-in runs the int8 models on the processor, so every host here can.
bool hostRunsInt8Models()
{
    auto const forced = hostOverride.load();
    // With no override (-1) the answer is true, so only a stored 0 makes preloadShared refuse.
    return forced < 0 ? true : forced == 1;
}

void setHostRunsInt8ModelsForTesting(std::optional<bool> runs) { hostOverride.store(runs ? (*runs ? 1 : 0) : -1); }

} // namespace NemotronMultilingualModelSet

} // namespace velquor
