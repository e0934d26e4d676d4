/*
 * Runs a window of audio through the preprocessor, a separate encoder if there is one, and the
 * token decoder, and turns decoded tokens into text, timings and a confidence. runInference drives
 * the model stages and picks the decoder settings for the loaded model version. It copies the
 * shared model pointers out under mutex_, so predictions run without holding that lock. The other
 * token methods work on ids the caller passes in: dropRepeatedTokens trims what two neighbouring
 * windows both produced, and textFromTokens and buildTokenTimings look ids up in the vocabulary.
 */
#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrManager.hpp"
#include "engine/asr/SequenceMatch.hpp"
#include "engine/asr/TdtDecoderV2.hpp"
#include "engine/asr/TdtDecoderV3.hpp"
#include "engine/asr/detail/WordMarks.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/MLArrayCache.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Gives the pooled audio array back on every path out of a window.
class PooledArray {
public:
    explicit PooledArray(std::shared_ptr<MLMultiArray> array)
        : array_(std::move(array))
    {
    }
    ~PooledArray()
    {
        if (array_) {
            MLArrayCache::shared().returnArray(std::move(array_));
        }
    }
    // Copying is ruled out because two owners would return the same array to the cache twice.
    PooledArray(PooledArray const&) = delete;
    PooledArray& operator=(PooledArray const&) = delete;

private:
    std::shared_ptr<MLMultiArray> array_;
};

std::string_view caseName(AsrModelVersion version)
{
    switch (version) {
    case AsrModelVersion::v2:
        return "v2";
    case AsrModelVersion::v3:
        return "v3";
    case AsrModelVersion::tdtCtc110m:
        return "tdtCtc110m";
    case AsrModelVersion::tdtJa:
        return "tdtJa";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

std::string sortedNames(MLFeatureProvider const& provider)
{
    std::string joined;
    for (auto const& name : provider.featureNames()) { // a std::set: already ascending
        joined += joined.empty() ? name : ", " + name;
    }
    return joined;
}

// The delay in frames: "TDT_EMISSION_DELAY_FRAMES" when it is a decimal integer within 64 bits, else 1.
std::int64_t emissionDelayFrames()
{
    char const* raw = std::getenv("TDT_EMISSION_DELAY_FRAMES");
    if (raw == nullptr || *raw == '\0') {
        return 1;
    }
    std::string_view text(raw);
    auto digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        digits.remove_prefix(1);
    }
    // Checked by hand because strtoll would skip leading white space and stop at a stray letter: "
    // 2" and "2ms" both give 1 here, as does a lone sign.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 1;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good value.
    errno = 0;
    char* end = nullptr;
    auto const value = std::strtoll(raw, &end, 10);
    if (errno == ERANGE || end != raw + text.size()) {
        return 1;
    }
    return value;
}

} // namespace

std::shared_ptr<MLDictionaryFeatureProvider> AsrManager::preparePreprocessorInput(
    std::span<float const> samples, std::optional<std::int64_t> validSampleCount) const
{
    auto const count = static_cast<std::int64_t>(samples.size());
    auto audio = MLArrayCache::shared().getArray({ 1, count }, MLMultiArrayDataType::float32);
    // The array was requested with exactly this many floats. Padding in `samples` is copied along
    // with the audio.
    std::memcpy(audio->dataPointer(), samples.data(), samples.size_bytes());
    auto length = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    // Tells the model how many of the samples are real audio; without a given count the whole
    // buffer is taken as valid.
    length->setValue(0, static_cast<double>(validSampleCount.value_or(count)));
    return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
        { "audio_signal", MLFeatureValue::make(std::move(audio)) },
        { "audio_length", MLFeatureValue::make(std::move(length)) } });
}

// Collects the inputs the encoder declares, looking for each name in the preprocessor's output
// first and in `fallback` second. runInference passes the preprocessor's own input as the
// fallback, so an encoder may also ask for "audio_signal" or "audio_length".
std::shared_ptr<MLFeatureProvider> AsrManager::prepareEncoderInput(
    MLModel const& encoder, std::shared_ptr<MLFeatureProvider> preprocessorOutput, MLFeatureProvider const& fallback)
{
    auto const& inputs = encoder.modelDescription().inputs;
    bool const complete = std::all_of(inputs.begin(), inputs.end(),
        [&](auto const& input) { return preprocessorOutput->featureValue(input.name) != nullptr; });
    // Nothing is missing, so the output is passed on as it is, without building a new dictionary.
    if (complete) {
        return preprocessorOutput;
    }
    std::map<std::string, std::shared_ptr<MLFeatureValue>> gathered;
    for (auto const& input : inputs) {
        auto value = preprocessorOutput->featureValue(input.name);
        if (!value) {
            value = fallback.featureValue(input.name);
        }
        if (!value) {
            // The message lists the names on both sides, which shows a mismatch between the two
            // models directly.
            throw ASRError::processingFailed("Missing required encoder input: " + input.name + ". Available inputs: "
                + sortedNames(*preprocessorOutput) + ", " + "fallback inputs: " + sortedNames(fallback));
        }
        gathered.emplace(input.name, std::move(value));
    }
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(gathered));
}

std::pair<TdtHypothesis, std::int64_t> AsrManager::runInference(std::span<float const> audio,
    TdtDecoderState& decoderState, InferenceRequest const& request, std::stop_token stopToken) const
{
    auto input = preparePreprocessorInput(audio, request.validSampleCount);
    // Declared ahead of the model checks and predictions so that a throw or a cancellation still
    // returns the array. It lives until the function ends because the encoder may read the audio
    // through the fallback.
    PooledArray const pooled(input->featureValue("audio_signal")->multiArrayValue());

    std::shared_ptr<MLModel> preprocessor;
    {
        // The lock covers only the pointer copy. The local shared_ptr keeps the model alive even
        // if the member is replaced during the prediction.
        std::lock_guard lock(mutex_);
        preprocessor = preprocessorModel_;
    }
    if (!preprocessor) {
        throw ASRError::notInitialized();
    }
    lumora::throwIfCancelled(stopToken);
    std::shared_ptr<MLFeatureProvider> encoderOutput
        = preprocessor->prediction(*input, predictionOptions_, nullptr, stopToken);

    std::shared_ptr<MLModel> encoder;
    {
        std::lock_guard lock(mutex_);
        encoder = encoderModel_;
    }
    // Without a separate encoder, the preprocessor's output itself has to carry "encoder" and
    // "encoder_length".
    if (encoder) {
        auto encoderInput = prepareEncoderInput(*encoder, encoderOutput, *input);
        lumora::throwIfCancelled(stopToken);
        encoderOutput = encoder->prediction(*encoderInput, predictionOptions_, nullptr, stopToken);
    }

    auto const frames = encoderOutput->featureValue("encoder");
    if (!frames || !frames->multiArrayValue()) {
        throw ASRError::processingFailed("Invalid encoder output");
    }
    auto const length = encoderOutput->featureValue("encoder_length");
    // The count test guards the read of element 0 below.
    if (!length || !length->multiArrayValue() || length->multiArrayValue()->count() < 1) {
        throw ASRError::processingFailed("Invalid encoder output length");
    }
    auto const encoderLength = static_cast<std::int64_t>(length->multiArrayValue()->value(0));
    auto const validSamples = request.validSampleCount.value_or(static_cast<std::int64_t>(audio.size()));
    // Rounds up so that a partly filled frame counts: if a frame held 1000 samples, 2500 would
    // make 3 frames. The cast to double keeps the division from truncating before ceil sees it.
    auto const audioFrames = request.actualAudioFrames.value_or(
        static_cast<std::int64_t>(std::ceil(static_cast<double>(validSamples) / ASRConstants::samplesPerEncoderFrame)));

    std::optional<AsrModels> bundle;
    std::shared_ptr<MLModel> decoderModel;
    std::shared_ptr<MLModel> jointModel;
    std::shared_ptr<TokenVocabulary const> vocabulary;
    {
        // Taken under one lock so that the version, both models and the vocabulary belong to the
        // same moment.
        std::lock_guard lock(mutex_);
        bundle = asrModels_;
        decoderModel = decoderModel_;
        jointModel = jointModel_;
        vocabulary = vocabulary_;
    }
    if (!bundle || !decoderModel || !jointModel) {
        throw ASRError::notInitialized();
    }

    // A copy is adjusted because the method is const and config_ stays as configured. The blank id
    // and the hidden size follow the loaded model version, whatever the configuration says.
    auto adapted = config_;
    if (adapted.tdtConfig.blankId != blankId(bundle->version)) {
        adapted.tdtConfig.blankId = blankId(bundle->version);
    }
    if (adapted.encoderHiddenSize != encoderHiddenSize(bundle->version)) {
        adapted.encoderHiddenSize = encoderHiddenSize(bundle->version);
    }

    auto const frameArray = frames->multiArrayValue();
    // Each version decodes through TdtDecoderV3. With `hinted` false, the language, the
    // vocabulary, the emission start and the start frame override are withheld, so those request
    // fields have no effect.
    auto const decode = [&](ASRConfig const& decoderConfig, bool hinted) {
        TdtDecoderV3 decoder(AppLogger("TDT"), decoderConfig);
        if (hinted) {
            return decoder.decode(frameArray, encoderLength, audioFrames, *decoderModel, *jointModel, decoderState,
                request.contextFrameAdjustment, request.isLastChunk, request.globalFrameOffset, request.language,
                vocabulary.get(), request.emitFromGlobalFrame, request.startFrameOverride, stopToken);
        }
        return decoder.decode(frameArray, encoderLength, audioFrames, *decoderModel, *jointModel, decoderState,
            request.contextFrameAdjustment, request.isLastChunk, request.globalFrameOffset, std::nullopt, nullptr,
            std::nullopt, std::nullopt, stopToken);
    };
    switch (bundle->version) {
    case AsrModelVersion::v3:
        return { decode(adapted, true), encoderLength };
    case AsrModelVersion::v2:
    case AsrModelVersion::tdtCtc110m:
        if (request.language) {
            logger_.debug("Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is "
                + std::string(caseName(bundle->version)) + ".");
        }
        // TdtDecoderV2 only supplies its configuration here; the decoding still runs in the
        // lambda's decoder.
        return { decode(TdtDecoderV2(adapted).config, false), encoderLength };
    case AsrModelVersion::tdtJa:
        if (request.language) {
            logger_.debug("Ignoring `language` hint for tdtJa: TokenLanguageFilter currently supports Latin/Cyrillic "
                          "only; Japanese output is always kept.");
        }
        return { decode(adapted, false), encoderLength };
    }
    // Reached only for a version outside the enumerators.
    throw ASRError::notInitialized();
}

std::string AsrManager::textFromTokens(std::span<std::int64_t const> tokenIds) const
{
    if (tokenIds.empty()) {
        return {};
    }
    auto const pieces = vocabulary();
    std::string text;
    for (auto const id : tokenIds) {
        // Ids without a vocabulary entry are left out of the text, whereas buildTokenTimings gives
        // them a placeholder name.
        if (auto found = pieces->find(id); found != pieces->end()) {
            text += found->second;
        }
    }
    // Done on the joined text and before the trim, so that a blank left at either end is cut as
    // well.
    detail::replaceWordMarks(text);
    // Only spaces and tabs are trimmed. Text made of nothing else comes back empty, which also
    // keeps npos out of the substr below.
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<TokenTiming> AsrManager::buildTokenTimings(std::span<std::int64_t const> tokenIds,
    std::span<std::int64_t const> frames, std::span<float const> confidences,
    std::span<std::int64_t const> durations) const
{
    // Frames and confidences must match the ids one to one; otherwise there are no timings at all
    // rather than misaligned ones.
    if (tokenIds.empty() || frames.size() != tokenIds.size() || confidences.size() != tokenIds.size()) {
        return {};
    }
    bool const haveDurations = !durations.empty();
    struct Entry {
        std::int64_t id;
        std::int64_t frame;
        float confidence;
        std::int64_t duration;
    };
    std::vector<Entry> entries;
    // Durations may differ in number, and the shorter list wins: five tokens with three durations
    // give three timings.
    auto const count = haveDurations ? std::min(tokenIds.size(), durations.size()) : tokenIds.size();
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back({ tokenIds[i], frames[i], confidences[i], haveDurations ? durations[i] : 0 });
    }
    // The sort is stable so that tokens on the same frame keep their emission order. The end times
    // below rely on the next entry not starting earlier.
    std::stable_sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.frame < b.frame; });

    auto const delay = emissionDelayFrames();
    auto const seconds = ASRConstants::secondsPerEncoderFrame;
    auto const startOf = [&](Entry const& entry) {
        // With a delay of 1, a token at frame 5 starts at frame 4, and one at frame 0 stays at 0.
        // A negative delay moves starts later.
        return static_cast<double>(std::max<std::int64_t>(entry.frame - delay, 0)) * seconds;
    };
    auto const pieces = vocabulary();
    std::vector<TokenTiming> timings;
    timings.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const& entry = entries[i];
        auto const start = startOf(entry);
        double end = 0;
        if (haveDurations && entry.duration > 0) {
            // The token's own duration takes precedence: 3 ends it three frames after its start.
            end = start + std::max(seconds, static_cast<double>(entry.duration) * seconds);
        } else if (i + 1 < entries.size()) {
            // Otherwise the token lasts until the next one starts, but at least one frame. Frames
            // 10 and 14 with a delay of 1 start at 9 and 13, so the first ends at 13; two tokens
            // on one frame overlap.
            end = std::max(startOf(entries[i + 1]), start + seconds);
        } else {
            end = start + seconds;
        }
        // Keeps each token at least a millisecond long, so that the end lies after the start.
        if (end <= start + 0.001) {
            end = start + 0.001;
        }
        auto found = pieces->find(entry.id);
        auto text = found != pieces->end() ? found->second : "token_" + std::to_string(entry.id);
        detail::replaceWordMarks(text);
        timings.push_back({ std::move(text), entry.id, start, end, entry.confidence });
    }
    return timings;
}

float AsrManager::averageConfidence(std::int64_t tokenCount, bool textIsEmpty, std::span<float const> confidences) const
{
    // Empty text takes the lowest confidence without looking at the tokens.
    if (textIsEmpty) {
        return ASRConstants::minConfidence;
    }
    // Also rules out a zero token count for the division below, since a non-empty list has to
    // match it.
    if (confidences.empty() || static_cast<std::int64_t>(confidences.size()) != tokenCount) {
        logger_.warning("Expected token confidences but got none - this should not happen");
        return 0.5F;
    }
    float sum = 0;
    for (auto const confidence : confidences) {
        sum += confidence;
    }
    auto average = sum / static_cast<float>(tokenCount);
    // NaN fails every ordered comparison, so it needs its own test; it ends at the upper bound
    // like any average above it.
    if (std::isnan(average) || average > ASRConstants::maxConfidence) {
        average = ASRConstants::maxConfidence;
    }
    return std::max(average, ASRConstants::minConfidence);
}

// Returns the tokens of `current` left after the cut and how many were removed from its front, so
// the caller can cut parallel lists equally. The tests run from narrow to wide: a repeated
// punctuation token, an exact overlap, then a run near the boundary.
std::pair<std::vector<std::int64_t>, std::int64_t> AsrManager::dropRepeatedTokens(
    std::span<std::int64_t const> previous, std::span<std::int64_t const> current, std::int64_t maxOverlap) const
{
    auto const previousCount = static_cast<std::int64_t>(previous.size());
    std::int64_t removed = 0;
    auto const& punctuation = ASRConstants::punctuationTokens;
    if (!previous.empty() && !current.empty() && previous.back() == current.front()
        && std::find(punctuation.begin(), punctuation.end(), current.front()) != punctuation.end()) {
        // Narrows the view only, so the searches below and `rest` both work on the shortened
        // sequence while `removed` remembers the token.
        current = current.subspan(1);
        removed = 1;
    }
    auto const rest
        = [&](std::int64_t drop) { return std::vector<std::int64_t>(current.begin() + drop, current.end()); };
    // If `previous` ends in 7 8 and `current` begins 7 8 9, an overlap of 2 leaves the tokens from
    // 9 on.
    if (auto const overlap = findExactOverlap(previous, current, maxOverlap)) {
        logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(overlap->length));
        return { rest(overlap->length), removed + overlap->length };
    }
    if (previous.size() >= 2 && current.size() >= 2) {
        auto const width = config_.tdtConfig.boundarySearchFrames;
        if (auto const run
            = findBoundaryDuplicate(previous, current, std::min<std::int64_t>(previousCount, 15), width)) {
            // The cut also takes the tokens ahead of the run: a run of 3 starting at index 1 drops
            // 4. After a dropped punctuation token the count returned is 5.
            auto const drop = run->rightStartIndex + run->length;
            logger_.debug("Found duplicate sequence length=" + std::to_string(run->length) + " at currStart="
                + std::to_string(run->rightStartIndex) + " (boundarySearch=" + std::to_string(width) + ")");
            return { rest(drop), removed + drop };
        }
    }
    return { rest(0), removed };
}

std::pair<std::vector<float>, std::int64_t> AsrManager::padToEncoderFrames(std::vector<float> samples, bool enabled)
{
    auto const count = static_cast<std::int64_t>(samples.size());
    if (enabled) {
        auto const frame = ASRConstants::samplesPerEncoderFrame;
        // Integer rounding up to whole frames: with a frame of 1000, 2500 becomes 3499 / 1000 *
        // 1000 = 3000, and 3000 stays 3000.
        auto const padded = (count + frame - 1) / frame * frame;
        // Audio that already fills whole frames, or would outgrow the model's limit, is returned
        // at its own length; an empty buffer stays empty.
        if (count < padded && padded <= ASRConstants::maxModelSamples) {
            samples.resize(static_cast<std::size_t>(padded), 0.0F);
            return { std::move(samples), padded };
        }
    }
    return { std::move(samples), count };
}

} // namespace velquor
