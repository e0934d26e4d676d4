/*
 * Transcribes one window of audio with an encoder and a decoder whose caches are passed in and out
 * of every call. loadModels supplies both models and the vocabulary; transcribe calls
 * transcribeWindow and turns the resulting ids into text. Inside a window the samples become a
 * spectrogram of fixed size, runEncoder makes hidden states from it, and decodeTokens feeds the
 * decoder one token at a time, giving it back the caches from the step before. The best score left
 * after the repetition rules decides each new token.
 */
#include "engine/asr/cohere/CoherePipeline.hpp"

#include "engine/asr/cohere/CohereAsrError.hpp"
#include "engine/asr/cohere/CoherePipelineLogger.hpp"
#include "engine/asr/detail/BundlePaths.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "platform/coreml/Float16.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_set>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

constexpr int melFrames = 3500; // per encoder call, 35 s at 100 frames per second
constexpr int encoderFrames = 438; // for 3500 mel frames
// Small enough in magnitude for a 16-bit float, whose largest finite value is 65504, so the mask
// does not turn into infinity there.
constexpr float maskValue = -10000.0f;
// A finite number, so scores stay comparable: if all of them were banned, bestToken would return
// the first.
constexpr float bannedScore = -1e9f;
constexpr int promptLength = int(CohereAsrConfig::promptLength);

std::shared_ptr<MLMultiArray> int32Scalar(std::int32_t value)
{
    auto array = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::int32);
    *static_cast<std::int32_t*>(array->dataPointer()) = value;
    return array;
}

// Elements [from, to) of a fresh contiguous array set to -10000 in its own type.
void fillMask(MLMultiArray& array, std::int64_t from, std::int64_t to)
{
    switch (array.dataType()) {
    case MLMultiArrayDataType::float16:
        std::fill_n(
            static_cast<std::uint16_t*>(array.dataPointer()) + from, to - from, lumora::coreml::floatToHalf(maskValue));
        return;
    case MLMultiArrayDataType::float32:
        std::fill_n(static_cast<float*>(array.dataPointer()) + from, to - from, maskValue);
        return;
    default:
        for (auto j = from; j < to; ++j) {
            array.setValue(j, double(maskValue));
        }
    }
}

// Brings every element type to float32 in one flat vector, so the penalty, the ban and the choice
// of token need only one version.
std::vector<float> scoresOf(MLMultiArray const& logits)
{
    std::vector<float> scores(std::size_t(logits.count()));
    switch (logits.dataType()) {
    case MLMultiArrayDataType::float32:
        logits.copyToContiguous(scores.data());
        break;
    case MLMultiArrayDataType::float16: {
        std::vector<std::uint16_t> halves(scores.size());
        logits.copyToContiguous(halves.data());
        std::transform(halves.begin(), halves.end(), scores.begin(), lumora::coreml::halfToFloat);
        break;
    }
    default:
        for (std::int64_t i = 0; i < logits.count(); ++i) {
            scores[std::size_t(i)] = float(logits.value(i));
        }
    }
    return scores;
}

// The multi-array under `name`, or null when it is absent or of another kind.
std::shared_ptr<MLMultiArray> outputArray(lumora::coreml::MLFeatureProvider const& outputs, std::string const& name)
{
    auto const value = outputs.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// Layer 0 has the inputs k_cache_0 and v_cache_0; replaceFrom adds _out to get the names of the
// matching outputs.
std::string cacheName(char kind, int layer) { return std::string(1, kind) + "_cache_" + std::to_string(layer); }

// The key and value caches of every decoder layer: zeroed at first, then each call's outputs as they are.
class DecoderCaches {
public:
    // Each array has the shape 1 x 8 x 108 x 128. The type has to be the one the decoder declares
    // for its cache inputs, which is why decodeTokens looks it up first.
    explicit DecoderCaches(MLMultiArrayDataType type)
    {
        std::vector<std::int64_t> const shape { 1, CohereAsrConfig::numDecoderHeads, CohereAsrConfig::maxSeqLen,
            CohereAsrConfig::headDim };
        for (int i = 0; i < CohereAsrConfig::numDecoderLayers; ++i) {
            keys_.push_back(MLMultiArray::make(shape, type));
            values_.push_back(MLMultiArray::make(shape, type));
        }
    }

    void addTo(std::map<std::string, std::shared_ptr<MLFeatureValue>>& features) const
    {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            features.emplace(cacheName('k', int(i)), MLFeatureValue::make(keys_[i]));
            features.emplace(cacheName('v', int(i)), MLFeatureValue::make(values_[i]));
        }
    }

    // Takes over the decoder's output arrays without copying their contents. A layer is replaced
    // only when both its arrays are present; on a missing one the exception ends the decoding, so
    // a mix of old and new layers is not used again.
    void replaceFrom(lumora::coreml::MLFeatureProvider const& outputs)
    {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            auto key = outputArray(outputs, cacheName('k', int(i)) + "_out");
            auto value = outputArray(outputs, cacheName('v', int(i)) + "_out");
            if (!key || !value) {
                throw CohereAsrError::decodingFailed("Missing updated cache for layer " + std::to_string(i));
            }
            keys_[i] = std::move(key);
            values_[i] = std::move(value);
        }
    }

private:
    std::vector<std::shared_ptr<MLMultiArray>> keys_;
    std::vector<std::shared_ptr<MLMultiArray>> values_;
};

// v2: all 108 positions, those after p hidden; v1: the p + 1 positions so far.
std::shared_ptr<MLMultiArray> selfAttentionMask(std::int64_t p, bool staticMask, MLMultiArrayDataType type)
{
    // The variable mask has nothing to hide, as it covers only the positions so far: at p = 9 it
    // has 10 elements. The fixed mask at p = 9 hides positions 10 to 107 and leaves 0 to 9 as the
    // new array holds them.
    if (!staticMask) {
        return MLMultiArray::make({ 1, 1, 1, p + 1 }, type);
    }
    auto mask = MLMultiArray::make({ 1, 1, 1, CohereAsrConfig::maxSeqLen }, type);
    fillMask(*mask, p + 1, CohereAsrConfig::maxSeqLen);
    return mask;
}

std::vector<float> decoderScores(lumora::coreml::MLFeatureProvider const& outputs)
{
    auto const logits = outputArray(outputs, "logits");
    if (!logits) {
        throw CohereAsrError::decodingFailed("Decoder output missing 'logits'");
    }
    // An empty array is refused here because bestToken would answer it with id 0, which looks like
    // a real token.
    if (logits->count() == 0) {
        throw CohereAsrError::decodingFailed(
            "Decoder output 'logits' of shape " + detail::shapeList(logits->shape()) + " holds no score");
    }
    return scoresOf(*logits);
}

} // namespace

std::string_view CoherePipeline::name(DecoderVariant variant) { return variant == DecoderVariant::v2 ? "v2" : "v1"; }

std::string_view CoherePipeline::compiledFileName(DecoderVariant variant)
{
    return variant == DecoderVariant::v2 ? "cohere_decoder_cache_external_v2.mlmodelc"
                                         : "cohere_decoder_cache_external.mlmodelc";
}

// Must agree with the model file chosen in compiledFileName, since it decides the length of the
// self-attention mask the decoder is given.
bool CoherePipeline::usesStaticSelfMask(DecoderVariant variant) { return variant == DecoderVariant::v2; }

// Only the clock's address is kept, so the clock must outlive the pipeline; the mel extractor is
// shared and must not be null, as transcribeWindow dereferences it.
CoherePipeline::CoherePipeline(std::shared_ptr<CohereMelSpectrogram const> mel, lumora::Clock const& clock)
    : melExtractor_(std::move(mel))
    , clock_(&clock)
{
}

// Callers use only differences between two readings, so the starting point of the uptime does not
// matter.
double CoherePipeline::seconds() const { return std::chrono::duration<double>(clock_->uptime()).count(); }

lumora::Task<CoherePipeline::LoadedModels> CoherePipeline::loadModels(std::filesystem::path encoderDir,
    std::filesystem::path decoderDir, std::filesystem::path vocabDir, DecoderVariant decoderVariant,
    lumora::coreml::MLComputeUnits computeUnits)
{
    lumora::coreml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    auto const encoderPath = encoderDir / "cohere_encoder.mlmodelc";
    auto const decoderPath = decoderDir / compiledFileName(decoderVariant);
    // Checked before either model is loaded, so a wrong directory or variant fails without first
    // loading the encoder.
    if (!detail::somethingAt(decoderPath)) {
        throw CohereAsrError::modelNotFound(
            "Decoder not found at " + decoderPath.string() + " (variant: " + std::string(name(decoderVariant)) + ").");
    }
    auto const& logger = coherePipelineLogger();
    logger.info("Loading encoder from " + encoderPath.string());
    auto encoder = MLModel::load(encoderPath, configuration);
    logger.info("Loading decoder from " + decoderPath.string());
    auto decoder = MLModel::load(decoderPath, configuration);
    // decodeTokens passes the caches as inputs under these names. A decoder without the first of
    // them is turned away here, not in the middle of a transcription.
    if (decoder->modelDescription().input("k_cache_0") == nullptr) {
        throw CohereAsrError::decodingFailed(
            "Decoder at " + decoderPath.string() + " is not cache-external (missing k_cache_0).");
    }
    co_return LoadedModels { std::move(encoder), std::move(decoder), loadCohereVocabulary(vocabDir), decoderVariant };
}

// Scales the valid mel frames to encoder frames and rounds up, so a partly covered frame counts.
// 100 of 3500 mel frames at 438 encoder frames give 12.51, hence 13. The result stays between 1
// and the real sequence length, and the limit is applied before the conversion to int so that the
// value fits. melFrameCount must not be zero.
int CoherePipeline::encoderValidFrames(int featureLength, int encoderSeqLen, int melFrameCount, int encoderFrameCount)
{
    auto const scaled = std::ceil(double(featureLength) * double(encoderFrameCount) / double(melFrameCount));
    return std::max(1, int(std::min(double(encoderSeqLen), scaled)));
}

// audio is taken by value and lives in the coroutine frame, so the span given to transcribeWindow
// stays valid across the await. models is only a reference and must be kept alive by the caller
// until the task ends.
lumora::Task<CoherePipeline::TranscriptionResult> CoherePipeline::transcribe(std::vector<float> audio,
    LoadedModels const& models, Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const
{
    double const t0 = seconds();
    auto window = co_await transcribeWindow(audio, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
    auto text = cohereDetokenize(window.tokenIds, models.vocabulary);
    co_return TranscriptionResult { std::move(text), std::move(window.tokenIds), window.encoderSeconds,
        window.decoderSeconds, seconds() - t0 };
}

lumora::Task<CoherePipeline::WindowTokens> CoherePipeline::transcribeWindow(std::span<float const> audio,
    LoadedModels const& models, Language language, int maxNewTokens, float repetitionPenalty, int noRepeatNgram) const
{
    auto output = melExtractor_->compute(audio);
    // Every window gets exactly 3500 frames, the size runEncoder requires. Shorter audio is filled
    // with zeros, and anything past 35 s is cut off, which is why transcribeLong splits its input
    // first.
    auto [mel, featureLength]
        = CohereMelSpectrogram::padOrTruncate(std::move(output.mel), output.validFrames, melFrames);
    // Audio shorter than one hop has no valid frame: at a hop of 160, 159 samples fail here and
    // 160 pass.
    if (featureLength < 1) {
        throw CohereAsrError::invalidInput("Audio too short to extract mel features");
    }
    // Read after the spectrogram is done, so encoderSeconds leaves out its cost; only the total
    // time of the callers includes it.
    double const t1 = seconds();
    auto encoded = co_await runEncoder(mel, featureLength, *models.encoder);
    double const t2 = seconds();
    double const t3 = seconds();
    auto tokens = co_await decodeTokens(std::move(encoded.hiddenStates), encoded.validEncoderFrames, language,
        maxNewTokens, noRepeatNgram, *models.decoder, repetitionPenalty, usesStaticSelfMask(models.decoderVariant));
    double const t4 = seconds();
    co_return WindowTokens { std::move(tokens), t2 - t1, t4 - t3 };
}

// Copies the mel rows into the encoder's input, passes the number of real frames beside them, and
// returns the hidden states with the count of encoder frames that lie on real audio.
lumora::Task<CoherePipeline::EncoderOutput> CoherePipeline::runEncoder(
    std::vector<std::vector<float>> const& mel, int featureLength, MLModel const& encoder) const
{
    int const bins = CohereAsrConfig::numMelBins;
    // The row count is tested first, because the search over the first 128 rows would otherwise
    // run past the end. Surplus rows or frames are accepted and ignored.
    if (std::ssize(mel) < bins
        || std::any_of(mel.begin(), mel.begin() + bins, [](auto const& row) { return std::ssize(row) < melFrames; })) {
        throw CohereAsrError::invalidInput("The spectrogram needs " + std::to_string(bins) + " bins of "
            + std::to_string(melFrames) + " frames, got " + std::to_string(mel.size()) + " bins");
    }
    auto features = MLMultiArray::make({ 1, bins, melFrames }, MLMultiArrayDataType::float32);
    auto* out = static_cast<float*>(features->dataPointer());
    for (int b = 0; b < bins; ++b) {
        // Rows lie one after another in the array, so frame 0 of bin 1 is element 3500.
        std::copy_n(mel[std::size_t(b)].begin(), melFrames, out + std::ptrdiff_t(b) * melFrames);
    }
    auto length = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    *static_cast<std::int32_t*>(length->dataPointer()) = featureLength;
    auto input = std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
        { "input_features", MLFeatureValue::make(features) }, { "feature_length", MLFeatureValue::make(length) } });
    auto const outputs = co_await encoder.predictionAsync(std::move(input));
    auto hidden = outputArray(*outputs, "hidden_states");
    if (!hidden) {
        throw CohereAsrError::encodingFailed("Encoder output missing 'hidden_states'");
    }
    // Dimension 1 is the encoder's time axis. decodeTokens reads it again to size the
    // cross-attention mask, so its presence is settled here.
    if (hidden->shape().size() < 2 || hidden->shape()[1] < 1) {
        throw CohereAsrError::encodingFailed("Encoder output 'hidden_states' of shape "
            + detail::shapeList(hidden->shape()) + " has no sequence in its dimension 1");
    }
    int const sequence = int(std::min<std::int64_t>(hidden->shape()[1], INT32_MAX));
    co_return EncoderOutput { hidden, encoderValidFrames(featureLength, sequence, melFrames, encoderFrames) };
}

// Greedy decoding: position by position, one token goes in and the scores for the next come out.
// The ten prompt ids are fed first, then the decoder's own choices, until the end token or the
// last position. The cache holds 108 positions, and the first choice counts at position 9, so one
// window yields at most 99 tokens. decoder is held by reference and must stay alive until the task
// ends.
lumora::Task<std::vector<std::int64_t>> CoherePipeline::decodeTokens(std::shared_ptr<MLMultiArray> hiddenStates,
    int validEncoderFrames, Language language, int maxNewTokens, int noRepeatNgram, MLModel const& decoder,
    float repetitionPenalty, bool staticSelfMask) const
{
    // The number of positions comes first: with none to run, nothing is made and the decoder is never called.
    std::int64_t const positions
        = std::min<std::int64_t>(std::int64_t(promptLength) + maxNewTokens, CohereAsrConfig::maxSeqLen);
    if (positions <= 0) {
        co_return std::vector<std::int64_t> {};
    }
    // The model stand-in types every input, so a decoder with "k_cache_0" always names its cache type.
    auto const* cacheInput = decoder.modelDescription().input("k_cache_0");
    // The caches and both masks share this type.
    auto const cacheType = cacheInput ? cacheInput->dataType : MLMultiArrayDataType::float16;
    DecoderCaches caches(cacheType);
    std::int64_t const sequence = hiddenStates->shape()[1];
    auto crossMask = MLMultiArray::make({ 1, 1, 1, sequence }, cacheType);
    // Hides the encoder frames that come from padding. With 13 valid frames out of 438, elements
    // 13 to 437 are masked, so the decoder does not attend to silence that was never recorded.
    if (validEncoderFrames < sequence) {
        fillMask(*crossMask, validEncoderFrames, sequence);
    }
    // The hidden states and the cross mask are the same at each position, so they are wrapped once
    // and reused.
    auto const hiddenValue = MLFeatureValue::make(hiddenStates);
    auto const crossValue = MLFeatureValue::make(crossMask);
    auto const prompt = CohereAsrConfig::promptSequence(language);

    // history collects the ids fed to the decoder, prompt included, and serves the repetition
    // rules; generated holds only the ids that are returned.
    std::vector<std::int64_t> history;
    std::vector<std::int64_t> generated;
    std::int64_t input = prompt[0];
    for (std::int64_t p = 0; p < positions; ++p) {
        std::map<std::string, std::shared_ptr<MLFeatureValue>> features {
            { "input_id", MLFeatureValue::make(int32Scalar(std::int32_t(input))) },
            { "position_id", MLFeatureValue::make(int32Scalar(std::int32_t(p))) },
            { "encoder_hidden_states", hiddenValue },
            { "cross_attention_mask", crossValue },
            { "attention_mask", MLFeatureValue::make(selfAttentionMask(p, staticSelfMask, cacheType)) },
        };
        // The caches carry all earlier positions, so the decoder needs just the one new token and
        // its position.
        caches.addTo(features);
        auto const outputs
            = co_await decoder.predictionAsync(std::make_shared<MLDictionaryFeatureProvider>(std::move(features)));
        auto scores = decoderScores(*outputs);
        applyRepetitionPenalty(scores, history, repetitionPenalty);
        banRepeatedNgrams(scores, history, noRepeatNgram);
        auto const best = bestToken(scores);
        history.push_back(input);
        // While prompt ids remain, the next input is already fixed and the decoder's choice is
        // ignored. Position 9 feeds the last prompt id, so its scores give the first real token.
        // The end token stops the loop and is not returned.
        if (p >= promptLength - 1) {
            if (best == CohereAsrConfig::SpecialTokens::eosToken) {
                co_return generated;
            }
            generated.push_back(best);
        }
        // Without this step the next call would see the caches of an earlier position and lose the
        // token just processed.
        caches.replaceFrom(*outputs);
        input = p + 1 < promptLength ? prompt[std::size_t(p + 1)] : best;
    }
    // Reached when the positions run out before an end token; the tokens so far are still a valid
    // result.
    co_return generated;
}

// Makes ids from history less likely when penalty is above 1. With 1.2 a score of 6 becomes 5 and
// a score of -5 becomes -6: dividing a negative score would raise it, so the sign chooses the
// operation. A penalty of 1 changes nothing and returns early.
void CoherePipeline::applyRepetitionPenalty(
    std::span<float> scores, std::span<std::int64_t const> history, float penalty)
{
    if (penalty == 1.0f || history.empty()) {
        return;
    }
    // The set makes an id count once, however often it occurs; otherwise the penalty would grow
    // with each repeat.
    std::unordered_set<std::int64_t> const distinct(history.begin(), history.end());
    for (auto const id : distinct) {
        if (id < 0 || id >= std::ssize(scores)) {
            continue;
        }
        auto& score = scores[std::size_t(id)];
        score = score >= 0 ? score / penalty : score * penalty;
    }
}

// Bans each id that would complete a sequence of noRepeatNgram ids already present in history. For
// 3 and the history 7 8 9 7 8, the last two ids 7 8 also occur at the start, where 9 followed, so
// 9 is banned. Values below 1 switch the rule off.
void CoherePipeline::banRepeatedNgrams(
    std::span<float> scores, std::span<std::int64_t const> history, int noRepeatNgram)
{
    auto const ban = [&](std::int64_t id) {
        if (id >= 0 && id < std::ssize(scores)) {
            scores[std::size_t(id)] = bannedScore;
        }
    };
    if (noRepeatNgram < 1 || std::ssize(history) < std::int64_t(noRepeatNgram) - 1) {
        return;
    }
    // Sequences of length one have no prefix to compare, so every id in history is banned.
    if (noRepeatNgram == 1) {
        std::for_each(history.begin(), history.end(), ban);
        return;
    }
    std::size_t const m = std::size_t(noRepeatNgram - 1);
    auto const suffix = history.last(m);
    // The bound leaves out the suffix itself, which would match but has no following id to ban;
    // history[i + m] therefore stays in range.
    for (std::size_t i = 0; i + m < history.size(); ++i) {
        if (std::equal(suffix.begin(), suffix.end(), history.begin() + std::ptrdiff_t(i))) {
            ban(history[i + m]);
        }
    }
}

// Returns the index of the highest score, which is the token id. The strict comparison lets the
// lowest id win a tie.
std::int64_t CoherePipeline::bestToken(std::span<float const> scores)
{
    std::int64_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // NaN scores are passed over, since a NaN taken as the first best would make each later
        // comparison false. If no score is usable, the result is 0.
        if (!std::isnan(scores[i]) && (!found || scores[i] > scores[std::size_t(best)])) {
            best = std::int64_t(i);
            found = true;
        }
    }
    return best;
}

} // namespace velquor
