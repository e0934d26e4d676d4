/*
 * Runs a streaming recogniser's life around the chunk step: it adopts a set of models, queues
 * audio, cuts it into chunks, and turns the gathered tokens into text. Two locks divide the state.
 * operationLock_ is held for the whole of an operation such as loading, processing, finishing or
 * resetting, and covers the models, encoder stream and decoder state; fieldMutex_ is taken briefly
 * for what getters and setters reach from other threads. Models must be adopted before audio is
 * processed. Finishing ends an utterance but not the stream, whose caches and detected language
 * last until a reset.
 */
#include "engine/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/EncoderCacheManager.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Compared with the whole last character of a text, so "..." counts as ended because its last
// character is ".".
constexpr std::array<std::string_view, 7> terminalPunctuationMarks { ".", "!", "?", "。", "！", "？", "…" };

// Asked before narrowing: 2147483648 would otherwise wrap to -2147483648 and select another
// prompt.
bool promptFitsInt32(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Byte offsets of the text without its leading and trailing White_Space scalars.
std::string_view trimWhiteSpace(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t at = begin;
        UChar32 scalar = 0;
        // Moves `at` past one scalar and gives a negative value for malformed bytes. Those end the
        // trimming and stay in the text.
        U8_NEXT(bytes, at, length, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) {
            break;
        }
        begin = at;
    }
    std::int32_t end = length;
    // Stops at `begin`, so a text of nothing but spaces comes out empty. For a space, "hi" and
    // U+3000 (six bytes in all), begin is 1 and end is 3.
    while (end > begin) {
        std::int32_t at = end;
        UChar32 scalar = 0;
        U8_PREV(bytes, begin, at, scalar);
        if (scalar < 0 || !u_isUWhiteSpace(scalar)) {
            break;
        }
        end = at;
    }
    // A view into the caller's text, valid no longer than that text is.
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// A sample that is no number would make every model output one, and its chunk would fail at every retry: the stream
// could never move past it.
void requireFiniteSamples(std::vector<float> const& samples)
{
    // Refuses infinities as well as NaN; an empty vector passes.
    if (!std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); })) {
        throw ASRError::invalidAudioData();
    }
}

} // namespace

// A null executor means the shared hand-off pool. An executor passed in is held by reference and
// must outlive the recogniser.
StreamingNemotronMultilingualAsrManager::StreamingNemotronMultilingualAsrManager(
    std::optional<lumora::coreml::MLModelConfiguration> configuration, lumora::Executor* executor)
    : executor_(executor != nullptr ? *executor : detail::streamingLockHandOffPool())
    , logger_("NemotronMultilingualStreaming")
    , operationLock_(executor_)
    , mlConfiguration_(configuration ? *configuration : defaultConfiguration())
{
    // Placeholders from the default configuration, until adopt() brings the values of a real
    // model.
    decoder_.lastToken = static_cast<std::int32_t>(config_.blankIdx);
    currentPromptId_ = static_cast<std::int32_t>(config_.defaultPromptId);
}

StreamingNemotronMultilingualAsrManager::~StreamingNemotronMultilingualAsrManager() = default;

lumora::coreml::MLModelConfiguration StreamingNemotronMultilingualAsrManager::defaultConfiguration()
{
    auto configuration
        = MLModelConfigurationUtils::defaultConfiguration(lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

// Trims, puts the first character in upper case and adds a full stop unless the text already ends
// in a terminal mark. " hello world " becomes "Hello world."; "你好" with "zh-CN" becomes "你好。".
// Without a language the mark is ".", and blank text stays empty, with no mark.
std::string StreamingNemotronMultilingualAsrManager::applyTerminalPunctuation(
    std::string_view text, std::optional<std::string> const& languageCode)
{
    auto const trimmed = trimWhiteSpace(text);
    if (trimmed.empty()) {
        return {};
    }
    auto const unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Offsets are in UTF-16 units, as ICU counts them, not in bytes of the input.
    std::int32_t firstEnd = unicode.length();
    std::int32_t lastStart = 0;
    if (U_SUCCESS(status)) {
        characters->setText(unicode);
        // The first boundary after the start and the last one before the end: 1 and 4 for "hello".
        // Working by characters rather than code units keeps a letter together with its combining
        // marks.
        auto const next = characters->following(0);
        firstEnd = next == icu::BreakIterator::DONE ? unicode.length() : next;
        auto const previous = characters->preceding(unicode.length());
        lastStart = previous == icu::BreakIterator::DONE ? 0 : previous;
    }
    icu::UnicodeString first(unicode, 0, firstEnd);
    // The root locale makes the result independent of the host's language; under Turkish rules "i"
    // would become a dotted capital. The upper-case form can be longer ("ß" gives "SS"), so the
    // result is built from two pieces.
    first.toUpper(icu::Locale::getRoot());
    std::string result;
    first.toUTF8String(result);
    // toUTF8String appends, so the rest of the text follows the changed first character.
    icu::UnicodeString(unicode, firstEnd).toUTF8String(result);

    std::string last;
    icu::UnicodeString(unicode, lastStart).toUTF8String(last);
    if (std::find(terminalPunctuationMarks.begin(), terminalPunctuationMarks.end(), last)
        == terminalPunctuationMarks.end()) {
        // A prefix test, so regional codes such as "ja-JP" match too.
        auto const code = languageCode.value_or("");
        result += code.starts_with("zh") || code.starts_with("ja") ? "。" : ".";
    }
    return result;
}

// This and the other getters take fieldMutex_ alone and return copies, so they answer while a
// chunk is being processed instead of waiting for operationLock_.
NemotronMultilingualStreamingConfig StreamingNemotronMultilingualAsrManager::config() const
{
    std::lock_guard const lock(fieldMutex_);
    return config_;
}

lumora::coreml::MLModelConfiguration StreamingNemotronMultilingualAsrManager::mlConfiguration() const
{
    std::lock_guard const lock(fieldMutex_);
    return mlConfiguration_;
}

bool StreamingNemotronMultilingualAsrManager::appendTerminalPunctuation() const
{
    std::lock_guard const lock(fieldMutex_);
    return appendTerminalPunctuation_;
}

// Read once, at the end of finishUtterance(), so a change made during an utterance still applies
// to it.
void StreamingNemotronMultilingualAsrManager::setAppendTerminalPunctuation(bool append)
{
    std::lock_guard const lock(fieldMutex_);
    appendTerminalPunctuation_ = append;
}

// Time for mel extraction, or for taking over a look-ahead's encoding. It is added as soon as it
// is measured, so attempts that fail later are included.
std::uint64_t StreamingNemotronMultilingualAsrManager::prepNanos() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.prepNanos;
}

// Covers encoder calls made by the chunk step itself; encodings prepared by a look-ahead add
// nothing.
std::uint64_t StreamingNemotronMultilingualAsrManager::encNanos() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.encNanos;
}

// Added at the commit, so unlike the two times above it leaves out chunks that failed.
std::uint64_t StreamingNemotronMultilingualAsrManager::decNanos() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.decNanos;
}

// Includes the chunks the voice gate skipped and each retry of a failed one.
std::int64_t StreamingNemotronMultilingualAsrManager::chunkCount() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.chunkCount;
}

std::int64_t StreamingNemotronMultilingualAsrManager::vadSkipCount() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.vadSkipCount;
}

std::int64_t StreamingNemotronMultilingualAsrManager::specWindowsTotal() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.speculative.specWindowsTotal;
}

std::int64_t StreamingNemotronMultilingualAsrManager::specWindowsAllBlank() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.speculative.specWindowsAllBlank;
}

std::int64_t StreamingNemotronMultilingualAsrManager::specWindowsHitNonBlank() const
{
    std::lock_guard const lock(fieldMutex_);
    return statistics_.speculative.specWindowsHitNonBlank;
}

// An empty callback turns partial results off. A step that has already copied the old callback may
// still call it once after this returns.
void StreamingNemotronMultilingualAsrManager::setPartialCallback(PartialCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    partialCallback_ = std::move(callback);
}

// Does not wait for operationLock_, so it can be called during a chunk; that chunk keeps the id it
// started with. The language code used for the forced prefix is left as it was.
void StreamingNemotronMultilingualAsrManager::setPromptId(std::int64_t promptId)
{
    if (!promptFitsInt32(promptId)) {
        logger_.warning("Prompt id " + std::to_string(promptId) + " does not fit in 32 bits; keeping the current one");
        return;
    }
    std::lock_guard const lock(fieldMutex_);
    currentPromptId_ = static_cast<std::int32_t>(promptId);
}

// Waits for a running operation, because seeding changes the decoder state. The code is
// remembered, so a later reset() seeds the same language again; no code lets the configuration
// choose its prompt for "auto".
lumora::Task<void> StreamingNemotronMultilingualAsrManager::setLanguage(std::optional<std::string> languageCode)
{
    auto guard = co_await operationLock_.acquire();
    std::int32_t id = 0;
    {
        std::lock_guard const lock(fieldMutex_);
        auto const resolved = config_.promptId(
            languageCode ? std::optional<std::string_view>(*languageCode) : std::optional<std::string_view>());
        // Ids from the model's data beyond 32 bits were refused at adoption.
        id = static_cast<std::int32_t>(resolved);
        currentPromptId_ = id;
        currentLanguageCode_ = languageCode;
    }
    logger_.info("Prompt id set to " + std::to_string(id) + " for language " + languageCode.value_or("auto"));
    co_await seedForcedPrefixLogged();
}

// Enabling seeds at once when a language is set. Disabling affects later seeds and does not undo
// one already in the decoder state.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::setForcedPrefix(bool enabled)
{
    auto guard = co_await operationLock_.acquire();
    {
        std::lock_guard const lock(fieldMutex_);
        useForcedPrefix_ = enabled;
    }
    logger_.info(std::string("Forced prefix ") + (enabled ? "enabled" : "disabled"));
    co_await seedForcedPrefixLogged();
}

bool StreamingNemotronMultilingualAsrManager::forcedPrefixEnabled() const
{
    std::lock_guard const lock(fieldMutex_);
    return useForcedPrefix_;
}

// Seeding is an extra: when it throws, the error is logged and the caller's operation still
// succeeds, with the decoder state as it was.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::seedForcedPrefixLogged()
{
    try {
        co_await seedForcedPrefix();
    } catch (std::exception const& error) {
        logger_.error(std::string("Forced prefix seeding failed: ") + error.what());
    }
}

// Runs the decoder once on the language's tag token and keeps the resulting state, so that
// decoding goes on as if the tag had just been emitted. The caller holds operationLock_, which
// covers decoder_ across the suspension.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::seedForcedPrefix()
{
    std::optional<std::string> code;
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer;
    {
        std::lock_guard const lock(fieldMutex_);
        if (!useForcedPrefix_) {
            co_return;
        }
        code = currentLanguageCode_;
        tokenizer = tokenizer_;
    }
    auto const decoder = models_.decode.decoder;
    // A set with only fused models can decode but has no separate decoder to seed, so the prefix
    // is passed over in silence.
    if (!code || !tokenizer || !decoder || !decoder_.hState || !decoder_.cState) {
        co_return;
    }
    auto const tag = tokenizer->langTagTokenId(*code);
    if (!tag) {
        logger_.info("Forced prefix: no lang-tag token for " + *code + "; skipping seed");
        co_return;
    }
    auto token = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::int32);
    token->setValue(0, static_cast<double>(*tag));
    auto length = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    length->setValue(0, 1);
    std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> inputs;
    inputs.emplace("token", lumora::coreml::MLFeatureValue::make(std::move(token)));
    inputs.emplace("token_length", lumora::coreml::MLFeatureValue::make(std::move(length)));
    inputs.emplace("h_in", lumora::coreml::MLFeatureValue::make(decoder_.hState));
    inputs.emplace("c_in", lumora::coreml::MLFeatureValue::make(decoder_.cState));
    auto const outputs = co_await decoder->predictionAsync(
        std::make_shared<lumora::coreml::MLDictionaryFeatureProvider const>(std::move(inputs)));
    // A missing output, or no outputs at all, becomes a null array and is dealt with below.
    auto const arrayOf = [&outputs](char const* name) -> std::shared_ptr<MLMultiArray> {
        auto const value = outputs ? outputs->featureValue(name) : nullptr;
        return value ? value->multiArrayValue() : nullptr;
    };
    auto hOut = arrayOf("h_out");
    auto cOut = arrayOf("c_out");
    // Both halves are needed: a new h with an old c would belong to no single step.
    if (!hOut || !cOut) {
        logger_.warning("Forced prefix: decoder did not return h_out/c_out; skipping");
        co_return;
    }
    decoder_.hState = std::move(hOut);
    decoder_.cState = std::move(cOut);
    decoder_.lastToken = static_cast<std::int32_t>(*tag);
    {
        std::lock_guard const lock(fieldMutex_);
        // The forced language counts as the detected one unless one is already known.
        if (!firstDetectedLanguage_) {
            firstDetectedLanguage_ = code;
        }
    }
    logger_.info("Forced prefix: seeded decoder with lang-tag token id " + std::to_string(*tag) + " for " + *code);
}

std::int64_t StreamingNemotronMultilingualAsrManager::promptId() const
{
    std::lock_guard const lock(fieldMutex_);
    return currentPromptId_;
}

std::optional<std::string> StreamingNemotronMultilingualAsrManager::detectedLanguage() const
{
    std::lock_guard const lock(fieldMutex_);
    return firstDetectedLanguage_;
}

// Besides the encoder and its mel extractor, any one fused model is enough, or else the decoder
// and joint together. A decoder without a joint does not count.
bool StreamingNemotronMultilingualAsrManager::Models::canDecode() const
{
    return melExtractor && encoder
        && (decode.decoderJoint || decode.decoderJointNoEncProj || decode.decoderJointArgmax
            || (decode.decoder && decode.joint));
}

void StreamingNemotronMultilingualAsrManager::requireDecodable() const
{
    if (!models_.canDecode()) {
        throw ASRError::notInitialized();
    }
}

// Takes a set that is already loaded, so that several recognisers can share one. The adoption
// waits until a running operation has ended.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::loadFromShared(SharedNemotronMultilingualModels models)
{
    auto guard = co_await operationLock_.acquire();
    co_await adopt(std::move(models));
}

// The lock is held during the whole load, so audio passed to process() meanwhile waits for the new
// models instead of running on the old ones.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::loadModels(std::filesystem::path folder)
{
    auto guard = co_await operationLock_.acquire();
    if (!NemotronMultilingualModelSet::hostRunsInt8Models()) {
        throw ASRError::unsupportedPlatform(
            std::string(NemotronMultilingualModelSet::unsupportedHostMessage) + " Intel Macs are not supported.");
    }
    // Loads with this recogniser's own configuration rather than the default of preloadShared.
    auto configuration = mlConfiguration();
    auto set = co_await NemotronMultilingualModelSet::preloadShared(std::move(folder), std::move(configuration));
    co_await adopt(std::move(set));
}

// Builds everything for the new set in locals, then swaps it in and starts a fresh stream. The
// caller holds operationLock_. Queued audio and tokens gathered so far are not cleared here.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::adopt(SharedNemotronMultilingualModels set)
{
    // Comes first, because the narrowing casts and array shapes further down rely on the ranges it
    // checks.
    NemotronMultilingualModelSet::validateForAdoption(set.config);
    auto const& config = set.config;
    auto const bands = static_cast<int>(config.melFeatures);
    Models models;
    models.melExtractor = NemotronMelExtractor { NemotronMelExtractor::spectrogram(bands), config.melFeatures, 160 };
    // A second extractor with its own spectrogram, since the look-ahead extracts on a pool thread
    // beside the chunk step.
    models.prefetchMelExtractor
        = NemotronMelExtractor { NemotronMelExtractor::spectrogram(bands), config.melFeatures, 160 };
    models.encoder = set.encoder;
    models.batched.jointNoEncProjBatched = set.jointNoEncProjBatched;
    auto& decode = models.decode;
    decode.decoder = set.decoder;
    decode.joint = set.joint;
    decode.decoderJoint = set.decoderJoint;
    decode.decoderJointArgmax = set.decoderJointArgmax;
    decode.decoderJointNoEncProj = set.decoderJointNoEncProj;
    if (models.batched.jointNoEncProjBatched) {
        // The number of frames per window comes from the batched model's own description, so it
        // always fits the model in use.
        models.batched.jointNoEncProjBatchedK = NemotronMultilingualSpeculativeDecode::windowLength(
            models.batched.jointNoEncProjBatched->modelDescription());
    }
    // The other-width warning is given once per recogniser, not once per adopted set.
    models.batched.otherWidthReported = models_.batched.otherWidthReported;

    // The output buffers and step arrays are best effort: a prediction without them allocates its own.
    using NemotronMultilingualModelSet::makeOutputBackingOptions;
    // The models are shared between recognisers but these buffers are not: each adoption binds its
    // own, so that recognisers running at the same time do not write into each other's outputs.
    models.encoderPredictionOptions = makeOutputBackingOptions(models.encoder);
    models.batched.jointNoEncProjBatchedPredictionOptions
        = makeOutputBackingOptions(models.batched.jointNoEncProjBatched);
    decode.decoderPredictionOptions = makeOutputBackingOptions(decode.decoder);
    decode.jointPredictionOptions = makeOutputBackingOptions(decode.joint);
    decode.decoderJointPredictionOptions = makeOutputBackingOptions(decode.decoderJoint);
    decode.decoderJointArgmaxPredictionOptions = makeOutputBackingOptions(decode.decoderJointArgmax);
    decode.decoderJointNoEncProjPredictionOptions = makeOutputBackingOptions(decode.decoderJointNoEncProj);
    auto const tryMake = [](std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
        try {
            return MLMultiArray::make(std::move(shape), type);
        } catch (std::exception const&) {
            // Null stands for "no buffer", the same as for one that was never made.
            return std::shared_ptr<MLMultiArray>();
        }
    };
    decode.encoderStepBuf = tryMake({ 1, config.encoderDim, 1 }, MLMultiArrayDataType::float32);
    decode.encoderProjStepBuf = tryMake({ 1, 1, 640 }, MLMultiArrayDataType::float32);
    decode.tokenInputBuf = tryMake({ 1, 1 }, MLMultiArrayDataType::int32);
    decode.tokenLenBuf = tryMake({ 1 }, MLMultiArrayDataType::int32);
    if (decode.tokenLenBuf) {
        // Every decoder step takes a single token, so the length is written once here.
        decode.tokenLenBuf->setValue(0, 1);
    }

    // Everything is made before anything of the recogniser changes.
    auto const chunkMs = config.chunkMs;
    auto const encoderIsStateful = set.encoderIsStateful;
    // Not under fieldMutex_: models_ belongs to operationLock_, which the caller holds.
    models_ = std::move(models);
    {
        std::lock_guard const lock(fieldMutex_);
        // After this the reference `config` above points at a moved-from object, which is why
        // chunkMs was copied out beforehand.
        config_ = std::move(set.config);
        tokenizer_ = std::move(set.tokenizer);
        mlConfiguration_ = set.mlConfiguration;
        currentPromptId_ = static_cast<std::int32_t>(config_.defaultPromptId);
    }
    // Has to follow both assignments, as it takes its shapes from config_ and the encoder's state
    // from models_.
    resetStates();
    // For a set marked stateful whose encoder description lists no states; resetStates() makes a
    // state only when it finds some listed.
    if (encoderIsStateful && !stream_.encoderState) {
        stream_.encoderState = models_.encoder->makeState();
    }
    logger_.info(
        "Nemotron multilingual manager initialized from shared models (" + std::to_string(chunkMs) + "ms chunks).");
    co_return;
}

// Puts the encoder caches and the decoder back to the start of a stream, and drops any encoding a
// look-ahead left behind. Everything is made before the two assignments at the end, so a failed
// allocation leaves the old state whole.
void StreamingNemotronMultilingualAsrManager::resetStates()
{
    auto const config = this->config();
    auto caches = EncoderCacheManager::createInitialCaches({ config.cacheChannelShape, config.cacheTimeShape, { 1 } });
    auto hState = EncoderCacheManager::createZeroArray(
        { config.decoderLayers, 1, config.decoderHidden }, MLMultiArrayDataType::float32);
    auto cState = EncoderCacheManager::createZeroArray(
        { config.decoderLayers, 1, config.decoderHidden }, MLMultiArrayDataType::float32);
    caches.len->setValue(0, 1);
    EncoderStream stream;
    stream.cacheChannel = std::move(caches.channel);
    stream.cacheTime = std::move(caches.time);
    stream.cacheLen = std::move(caches.len);
    // A new state object rather than a cleared one, so nothing of the old stream carries over.
    if (models_.encoder && !models_.encoder->modelDescription().states.empty()) {
        stream.encoderState = models_.encoder->makeState();
    }
    stream_ = std::move(stream);
    // The blank as last token means that nothing has been emitted yet.
    decoder_ = Decoder { std::move(hState), std::move(cState), static_cast<std::int32_t>(config.blankIdx) };
}

// Queues audio without decoding it; the next process() or finish() does that. The check precedes
// the insertion, so a buffer with one bad sample adds nothing at all.
void StreamingNemotronMultilingualAsrManager::appendAudio(lumora::audio::AudioPCMBuffer const& buffer)
{
    auto samples = audioConverter_.resampleBuffer(buffer);
    requireFiniteSamples(samples);
    std::lock_guard const lock(fieldMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

lumora::Task<std::string> StreamingNemotronMultilingualAsrManager::process(lumora::audio::AudioPCMBuffer const& buffer)
{
    // Converted before the task starts, so the caller's buffer need not outlive it.
    return process(audioConverter_.resampleBuffer(buffer));
}

// Always returns an empty string: text arrives through the partial callback,
// getPartialTranscript() or finish(). When a chunk fails, the samples are already queued, so a
// retry passes an empty vector; passing them again would queue them twice.
lumora::Task<std::string> StreamingNemotronMultilingualAsrManager::process(std::vector<float> samples)
{
    auto guard = co_await operationLock_.acquire();
    // Checked before anything is queued, so a call without models leaves no audio behind.
    requireDecodable();
    requireFiniteSamples(samples);
    {
        std::lock_guard const lock(fieldMutex_);
        audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    }
    co_await drainChunks();
    co_return std::string();
}

// Processes whole chunks until less than one is pending. With chunks of 1000 samples and 2500
// pending, the first pass takes 0 to 999 and offers 1000 to 1999 for the look-ahead, the second
// takes 1000 to 1999 with nothing to offer, and 500 samples stay queued.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::drainChunks()
{
    // Read once: the configuration changes only in adopt(), which needs the operation lock held
    // here.
    auto const chunk = static_cast<std::size_t>(config().chunkSamples());
    while (true) {
        std::vector<float> samples;
        std::optional<std::vector<float>> next;
        {
            // The samples are copied out under the lock, because appendAudio() may grow the buffer
            // and move its storage while the chunk is processed.
            std::lock_guard const lock(fieldMutex_);
            auto const pending = audioBuffer_.size() - audioBufferOffset_;
            if (pending < chunk) {
                break;
            }
            auto const from = audioBuffer_.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset_);
            auto const to = from + static_cast<std::ptrdiff_t>(chunk);
            samples.assign(from, to);
            // The look-ahead needs a complete second chunk; a shorter one may still grow or be
            // padded, and would no longer match its encoding.
            if (pending >= 2 * chunk) {
                next.emplace(to, to + static_cast<std::ptrdiff_t>(chunk));
            }
        }
        co_await processChunk(std::move(samples), std::move(next));
        std::lock_guard const lock(fieldMutex_);
        // Reached only when the chunk succeeded. After an exception the offset still points at
        // that chunk, and the next call starts with it again.
        audioBufferOffset_ += chunk;
        // Consumed samples leave the buffer in one go, once more than sixteen chunks have piled up.
        if (audioBufferOffset_ > 16 * chunk) {
            // Erasing moves all later samples, so doing it after every chunk would cost far more.
            // With the offset, the front is cut once per 17 chunks.
            audioBuffer_.erase(
                audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset_));
            audioBufferOffset_ = 0;
        }
    }
}

lumora::Task<std::string> StreamingNemotronMultilingualAsrManager::finish()
{
    auto guard = co_await operationLock_.acquire();
    auto finished = co_await finishUtterance();
    co_return std::move(finished.text);
}

lumora::Task<StreamingNemotronMultilingualAsrManager::FinishedUtterance>
StreamingNemotronMultilingualAsrManager::finishWithTokenTimings()
{
    auto guard = co_await operationLock_.acquire();
    co_return co_await finishUtterance();
}

// Decodes what is queued, turns the utterance's tokens into text and clears them. The caches, the
// decoder state, the detected language and the processed count carry on until a reset.
lumora::Task<StreamingNemotronMultilingualAsrManager::FinishedUtterance>
StreamingNemotronMultilingualAsrManager::finishUtterance()
{
    requireDecodable();
    {
        std::lock_guard const lock(fieldMutex_);
        if (!tokenizer_) {
            throw ASRError::notInitialized();
        }
    }
    // Every whole chunk first, so nothing beyond the first is lost; only the rest, shorter than one, is padded. The
    // padding goes to a copy: after a failure the rest stays pending as it came, with no silence inside the stream.
    co_await drainChunks();
    auto const chunk = static_cast<std::size_t>(config().chunkSamples());
    std::vector<float> rest;
    {
        std::lock_guard const lock(fieldMutex_);
        rest.assign(audioBuffer_.begin() + static_cast<std::ptrdiff_t>(audioBufferOffset_), audioBuffer_.end());
    }
    // When the audio ended exactly on a chunk boundary, no chunk of pure padding is run.
    if (!rest.empty()) {
        rest.resize(chunk, 0.0F);
        co_await processChunk(std::move(rest), std::nullopt);
        std::lock_guard const lock(fieldMutex_);
        audioBuffer_.clear();
        audioBufferOffset_ = 0;
    }

    // Held until the return, so no token is added between decoding and clearing. The punctuation
    // flag is therefore read directly; its getter would lock the same mutex again.
    std::lock_guard const lock(fieldMutex_);
    auto decoded = tokenizer_->decode(accumulatedTokenIds_);
    if (!firstDetectedLanguage_) {
        firstDetectedLanguage_ = decoded.detectedLanguage;
    }
    // Taken before the ids are cleared, as it records how many there were.
    lastFinish_ = DecodeStats { static_cast<std::int64_t>(accumulatedTokenIds_.size()), firstDetectedLanguage_,
        processedChunks_ };
    lastFinishTokenTimings_ = std::move(accumulatedTokenTimings_);
    accumulatedTokenIds_.clear();
    // A moved-from vector has unspecified contents, so it is cleared explicitly.
    accumulatedTokenTimings_.clear();
    auto text = appendTerminalPunctuation_ ? applyTerminalPunctuation(decoded.text, lastFinish_.detectedLanguage)
                                           : std::move(decoded.text);
    co_return FinishedUtterance { std::move(text), lastFinishTokenTimings_ };
}

// Describes the last finished utterance. A reset leaves it in place.
StreamingNemotronMultilingualAsrManager::DecodeStats StreamingNemotronMultilingualAsrManager::lastDecodeStats() const
{
    std::lock_guard const lock(fieldMutex_);
    return lastFinish_;
}

// Decodes all tokens of the current utterance again at each call. It also settles the detected
// language if none is known yet, which is why it is not const.
std::string StreamingNemotronMultilingualAsrManager::getPartialTranscript()
{
    std::lock_guard const lock(fieldMutex_);
    if (!tokenizer_) {
        return {};
    }
    auto decoded = tokenizer_->decode(accumulatedTokenIds_);
    if (!firstDetectedLanguage_) {
        firstDetectedLanguage_ = decoded.detectedLanguage;
    }
    return std::move(decoded.text);
}

// Timings of the current utterance; finishing empties them and hands them over in its result.
std::vector<TokenTiming> StreamingNemotronMultilingualAsrManager::getTokenTimings() const
{
    std::lock_guard const lock(fieldMutex_);
    return accumulatedTokenTimings_;
}

// Drops audio, tokens, timings and the detected language, and starts the stream again at frame 0.
// The prompt, the language code, the statistics and the last decode statistics stay. The caller
// holds operationLock_.
void StreamingNemotronMultilingualAsrManager::resetStream()
{
    {
        std::lock_guard const lock(fieldMutex_);
        audioBuffer_.clear();
        audioBufferOffset_ = 0;
        accumulatedTokenIds_.clear();
        accumulatedTokenTimings_.clear();
        lastFinishTokenTimings_.clear();
        firstDetectedLanguage_.reset();
    }
    processedChunks_ = 0;
    absoluteFrameBase_ = 0;
    try {
        resetStates();
    } catch (std::exception const& error) {
        // The error goes no further, so the caller's reset completes; the old caches and decoder
        // state are then still in place.
        logger_.error(std::string("Failed to reset states: ") + error.what());
    }
}

// Seeding comes after the reset, which would otherwise overwrite the seeded decoder state.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::reset()
{
    auto guard = co_await operationLock_.acquire();
    resetStream();
    co_await seedForcedPrefixLogged();
}

// Releases the models, stream state and vocabulary. Processing then throws notInitialized until a
// set is adopted again; the configurations stay, so loadModels() can be called with the same
// settings.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::cleanup()
{
    auto guard = co_await operationLock_.acquire();
    resetStream();
    // Carried across the clearing, so that the other-width warning is not repeated after a reload.
    auto const otherWidthReported = models_.batched.otherWidthReported;
    models_ = {};
    models_.batched.otherWidthReported = otherWidthReported;
    stream_ = {};
    decoder_ = Decoder { nullptr, nullptr, static_cast<std::int32_t>(config().blankIdx) };
    {
        std::lock_guard const lock(fieldMutex_);
        tokenizer_.reset();
    }
    logger_.info("StreamingNemotronMultilingualAsrManager resources cleaned up");
}

} // namespace velquor
