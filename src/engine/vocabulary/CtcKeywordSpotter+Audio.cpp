/*
 * Runs a mel-spectrogram model and an encoder over audio, turns the encoder's CTC head into
 * log-probability rows per frame, and hands these to the keyword search. Audio that fits one model
 * window goes through computeLogProbs: fixed-size input, mel features, encoder, rows, then removal
 * of the frames past the real samples. Longer audio is cut into overlapping windows that take the
 * same path one after another, and their rows are joined with the overlap averaged. The two head
 * layouts and the two head outputs, logits or probabilities, are brought to one form on the way. A
 * missing model output or an unusable mel length ends the run with an ASRError.
 */
#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/foundation/MLModel+Velquor.hpp"
#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

constexpr float spotterLogZero = -std::numeric_limits<float>::infinity();

// Null when the provider has no feature of that name; the callers test for it to fall back or to
// throw.
std::shared_ptr<MLMultiArray> spotterArrayNamed(MLFeatureProvider const& features, std::string const& name)
{
    auto const value = features.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// The average of two probabilities, in logarithms: ln((e^a + e^b) / 2).
float averageInProbability(float a, float b)
{
    float const m = std::max(a, b);
    // With both at -infinity, a - m would be NaN. With just one, its exponential is 0 and the
    // result is the other less ln 2.
    if (m == spotterLogZero) {
        return spotterLogZero;
    }
    // The constant is ln 2, the division by two. For ln 0.2 and ln 0.4 the result is ln 0.3.
    return m + std::log(std::exp(a - m) + std::exp(b - m)) - 0.6931472F;
}

// Element (t, v) of a CTC head laid out [1, frames, vocabulary] or [1, vocabulary, 1, frames], read through its
// strides; float32 straight from memory, other types through the element access.
class CtcHeadView {
public:
    // Keeps a reference, so the array must outlive the view. The rank must already be known to be
    // 3 or 4, because the shape and strides are indexed without a check.
    explicit CtcHeadView(MLMultiArray const& head)
        : head_(head)
        , rank4_(head.shape().size() == 4)
    {
        auto const& shape = head.shape();
        frames_ = rank4_ ? shape[3] : shape[1];
        vocabulary_ = rank4_ ? shape[1] : shape[2];
        auto const& strides = head.strides();
        frameStride_ = rank4_ ? strides[3] : strides[1];
        tokenStride_ = rank4_ ? strides[1] : strides[2];
    }

    std::int64_t frames() const { return frames_; }
    std::int64_t vocabulary() const { return vocabulary_; }

    std::vector<float> row(std::int64_t t) const
    {
        std::vector<float> values(static_cast<std::size_t>(vocabulary_));
        if (head_.dataType() == MLMultiArrayDataType::float32) {
            // Strides count elements, not bytes, as the pointer is already typed. In a dense [1,
            // 4, 1, 10] head the token stride is 10 and the frame stride 1, so frame 3 of token 2
            // lies at 3 + 20 = 23.
            auto const* data = static_cast<float const*>(head_.dataPointer()) + t * frameStride_;
            for (std::int64_t v = 0; v < vocabulary_; ++v) {
                values[static_cast<std::size_t>(v)] = data[v * tokenStride_];
            }
            return values;
        }
        // Dimensions not set below stay 0: the batch, and the third one of a rank-4 head.
        std::vector<std::int64_t> index(head_.shape().size(), 0);
        for (std::int64_t v = 0; v < vocabulary_; ++v) {
            index[1] = rank4_ ? v : t;
            index[rank4_ ? 3 : 2] = rank4_ ? t : v;
            values[static_cast<std::size_t>(v)] = static_cast<float>(head_.value(index));
        }
        return values;
    }

private:
    MLMultiArray const& head_;
    bool rank4_;
    std::int64_t frames_ = 0;
    std::int64_t vocabulary_ = 0;
    std::int64_t frameStride_ = 0;
    std::int64_t tokenStride_ = 0;
};

// Picks the number of mel frames in order: the third dimension of rank-4 features, then the
// model's own mel_length, then the last dimension. No value means the length cannot be used, and
// computeLogProbs throws.
std::optional<std::int64_t> melLengthOf(MLFeatureProvider const& melOutput, MLMultiArray const& features)
{
    auto const& shape = features.shape();
    if (shape.size() == 4) {
        return shape[2];
    }
    if (auto const length = spotterArrayNamed(melOutput, "mel_length"); length && length->count() > 0) {
        double const value = length->value(0);
        // Converting a double that is not finite or does not fit the integer is undefined, so such
        // values are refused before the cast. The fraction is then cut off: 0.5 becomes 0, which
        // makeEncoderInput rejects.
        if (!std::isfinite(value) || std::abs(value) > 1e15) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (shape.empty()) {
        return std::nullopt;
    }
    return shape.back();
}

} // namespace

std::vector<float> CtcKeywordSpotter::logSoftmax(std::vector<float> row, float temperature)
{
    if (row.empty()) {
        return row;
    }
    float mx = spotterLogZero;
    for (auto& x : row) {
        // NaN becomes an impossible entry, so one bad value does not spoil the maximum and the sum
        // for the whole row.
        if (std::isnan(x)) {
            x = spotterLogZero;
        } else if (temperature != 1.0F) {
            // A temperature above 1 flattens the distribution and one between 0 and 1 sharpens it.
            x /= temperature;
        }
        mx = std::max(mx, x);
    }
    // Subtracting an infinite maximum would give NaN. A row of [+infinity, 2, +infinity] becomes
    // [0, -infinity, 0], and a row with nothing above -infinity stays at -infinity.
    if (mx == spotterLogZero || !std::isfinite(mx)) {
        // Nothing finite to normalise by: the largest entries share the probability, the rest have none.
        for (auto& x : row) {
            x = x == mx && mx != spotterLogZero ? 0.0F : spotterLogZero;
        }
        return row;
    }
    double sum = 0;
    for (auto const x : row) {
        // With the maximum taken off, the largest term is 1, so large logits cannot overflow. For
        // [2, 2] the sum is 2 and both entries become -ln 2, a probability of one half.
        sum += std::exp(static_cast<double>(x - mx));
    }
    auto const logSum = static_cast<float>(std::log(sum));
    for (auto& x : row) {
        x = x - mx - logSum;
    }
    return row;
}

CtcDPAlgorithm::Rows CtcKeywordSpotter::applyLogSoftmax(
    CtcDPAlgorithm::Rows rawLogits, std::int64_t blankId, float temperature, float blankBias)
{
    for (auto& row : rawLogits) {
        row = logSoftmax(std::move(row), temperature);
        // The bias comes after the normalisation and the row is not normalised again, so a
        // positive bias lowers the blank and leaves the token scores as they were. A blank id
        // outside the row changes nothing.
        if (blankBias != 0.0F && blankId >= 0 && static_cast<std::size_t>(blankId) < row.size()) {
            row[static_cast<std::size_t>(blankId)] -= blankBias;
        }
    }
    return rawLogits;
}

std::pair<std::shared_ptr<MLMultiArray>, std::int64_t> CtcKeywordSpotter::makeAudioInput(
    std::span<float const> audioSamples) const
{
    // Samples past one window are left out here; computeLogProbsChunked cuts longer audio
    // beforehand.
    auto const valid = std::min<std::int64_t>(static_cast<std::int64_t>(audioSamples.size()), maxModelSamples);
    auto const* declared = models_.melSpectrogram->modelDescription().input("audio");
    // A model that declares two dimensions gets [1, samples]; any other declaration, or none, gets
    // a flat array.
    bool const batched = declared != nullptr && declared->shape.size() == 2;
    auto const type = declared != nullptr && declared->dataType == MLMultiArrayDataType::float16
        ? MLMultiArrayDataType::float16
        : MLMultiArrayDataType::float32;
    // The array has the full window size however short the audio is. The valid count travels with
    // it, for the mel model's audio_length and for trimToValidFrames.
    auto audio = MLMultiArray::make(
        batched ? std::vector<std::int64_t> { 1, maxModelSamples } : std::vector<std::int64_t> { maxModelSamples },
        type);
    // Float samples can be copied straight into float32 memory; for float16 they go through
    // setValue, one element at a time.
    if (type == MLMultiArrayDataType::float32) {
        std::copy_n(audioSamples.begin(), valid, static_cast<float*>(audio->dataPointer()));
    } else {
        for (std::int64_t i = 0; i < valid; ++i) {
            audio->setValue(i, audioSamples[static_cast<std::size_t>(i)]);
        }
    }
    return { std::move(audio), valid };
}

std::shared_ptr<MLFeatureProvider> CtcKeywordSpotter::makeMelInput(
    std::shared_ptr<MLMultiArray> audio, std::int64_t validSampleCount) const
{
    auto length = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    length->setValue(0, static_cast<double>(validSampleCount));
    return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
        { "audio", MLFeatureValue::make(std::move(audio)) }, { "audio_length", MLFeatureValue::make(length) } });
}

std::shared_ptr<MLFeatureProvider> CtcKeywordSpotter::makeEncoderInput(
    std::shared_ptr<MLMultiArray> melFeatures, std::int64_t melLength)
{
    // The length goes into an int32 array below, so a value that does not fit is refused here, as
    // is a length with no frame.
    if (melLength < 1 || !detail::fitsInt32(melLength)) {
        throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");
    }
    auto length = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    length->setValue(0, static_cast<double>(melLength));
    // The encoder input input_1 is fed the constant 1 on each call.
    auto one = MLMultiArray::make({ 1, 1, 1, 1 }, MLMultiArrayDataType::float16);
    one->setValue(0, 1.0);
    return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
        { "melspectrogram_features", MLFeatureValue::make(std::move(melFeatures)) },
        { "mel_length", MLFeatureValue::make(length) }, { "input_1", MLFeatureValue::make(one) } });
}

CtcDPAlgorithm::Rows CtcKeywordSpotter::extractLogProbs(
    MLFeatureProvider const& encoderOutput, float temperature, float blankBias) const
{
    // The output that is present decides how the values are read. The raw output holds logits,
    // which get the softmax, temperature and blank bias; the other holds probabilities, to which
    // neither setting is applied.
    auto head = spotterArrayNamed(encoderOutput, "ctc_head_raw_output");
    bool const logits = head != nullptr;
    if (!head) {
        head = spotterArrayNamed(encoderOutput, "ctc_head_output");
    }
    if (!head) {
        throw ASRError::processingFailed(
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");
    }
    auto const& shape = head->shape();
    // Must come before the view is built, which reads the third or fourth dimension unchecked.
    if (shape.size() != 3 && shape.size() != 4) {
        throw ASRError::processingFailed("Unexpected CTC output rank: " + detail::shapeList(shape));
    }
    CtcHeadView const view(*head);
    CtcDPAlgorithm::Rows rows;
    // With an empty dimension there is no element to read, so the result has no rows and
    // trimToValidFrames reports a duration of 0.
    if (view.frames() < 1 || view.vocabulary() < 1 || shape[0] < 1 || (shape.size() == 4 && shape[2] < 1)) {
        return rows;
    }
    rows.reserve(static_cast<std::size_t>(view.frames()));
    for (std::int64_t t = 0; t < view.frames(); ++t) {
        auto row = view.row(t);
        if (logits) {
            row = logSoftmax(std::move(row), temperature);
            if (blankBias != 0.0F && blankId_ >= 0 && static_cast<std::size_t>(blankId_) < row.size()) {
                row[static_cast<std::size_t>(blankId_)] -= blankBias;
            }
        } else {
            // Probabilities already: their natural logarithms, an impossible entry -infinity.
            for (auto& x : row) {
                x = std::isnan(x) || x <= 0.0F ? spotterLogZero : std::log(x);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::trimToValidFrames(
    CtcDPAlgorithm::Rows rows, std::int64_t validSampleCount)
{
    auto const frames = static_cast<std::int64_t>(rows.size());
    std::int64_t kept = frames;
    if (frames > 0 && validSampleCount < maxModelSamples) {
        // The frames cover the whole window, so the share that belongs to real samples is worked
        // out by proportion. If a window of 1000 samples gave 100 frames, 255 valid samples would
        // keep ceil(25.5) = 26 of them.
        double const samplesPerFrame = static_cast<double>(maxModelSamples) / static_cast<double>(frames);
        auto const validFrames
            = static_cast<std::int64_t>(std::ceil(static_cast<double>(validSampleCount) / samplesPerFrame));
        // At least one frame is kept, even for zero samples.
        kept = validFrames >= 1 ? std::min(frames, validFrames) : 1;
        rows.resize(static_cast<std::size_t>(kept));
    }
    CtcLogProbResult result;
    result.logProbs = std::move(rows);
    // The valid samples are spread over the frames kept, so a trimmed result can have slightly
    // shorter frames than a full window. In the example above they last 255 / 26 = 9.8 samples
    // instead of 10.
    result.frameDuration = kept > 0
        ? static_cast<double>(validSampleCount) / static_cast<double>(kept) / static_cast<double>(sampleRate)
        : 0.0;
    result.totalFrames = kept;
    result.audioSamplesUsed = validSampleCount;
    return result;
}

lumora::Task<CtcKeywordSpotter::CtcLogProbResult> CtcKeywordSpotter::computeLogProbs(
    std::span<float const> audioSamples) const
{
    auto [audio, valid] = makeAudioInput(audioSamples);
    auto const melOutput = co_await compatPrediction(*models_.melSpectrogram, makeMelInput(std::move(audio), valid));
    auto features = spotterArrayNamed(*melOutput, "melspectrogram_features");
    if (!features) {
        throw ASRError::processingFailed("Missing melspectrogram_features from CTC MelSpectrogram model");
    }
    // The length is read before the features are moved into the encoder input below.
    auto const melLength = melLengthOf(*melOutput, *features);
    if (!melLength) {
        throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");
    }
    auto const encoderOutput
        = co_await compatPrediction(*models_.encoder, makeEncoderInput(std::move(features), *melLength));
    co_return trimToValidFrames(extractLogProbs(*encoderOutput, temperature, blankBias), valid);
}

// The span is read again after each suspension, so the samples behind it must stay alive until the
// task has finished.
lumora::Task<CtcKeywordSpotter::CtcLogProbResult> CtcKeywordSpotter::computeLogProbsChunked(
    std::span<float const> audioSamples) const
{
    auto const n = static_cast<std::int64_t>(audioSamples.size());
    // Neighbouring windows share chunkOverlapSamples. The overlap must be smaller than the window,
    // or the start would not advance and the loop below would not end.
    constexpr std::int64_t stride = maxModelSamples - chunkOverlapSamples;
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    for (std::int64_t start = 0;;) {
        chunks.emplace_back(start, std::min(start + maxModelSamples, n));
        // Stops at the window that reaches the end, so no further one is made from samples already
        // covered. With a window of 100, an overlap of 20 and 250 samples, the chunks are 0-100,
        // 80-180 and 160-250.
        if (start + maxModelSamples >= n) {
            break;
        }
        start += stride;
        if (start >= n) {
            break;
        }
    }
    CtcDPAlgorithm::Rows merged;
    std::optional<double> frameDuration;
    std::int64_t overlapFrames = 0;
    for (auto const& [begin, end] : chunks) {
        auto chunk = co_await computeLogProbs(
            audioSamples.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
        // The first chunk sets the frame duration for the whole result and for the overlap. A
        // duration of 0 means it gave no frames, and the result is empty.
        if (!frameDuration) {
            frameDuration = chunk.frameDuration;
            if (*frameDuration <= 0) {
                co_return CtcLogProbResult {};
            }
            // Rounded down to whole frames: an overlap of 2 s with frames of 0.3 s is 6.67, so 6
            // frames are shared.
            overlapFrames = static_cast<std::int64_t>(
                static_cast<double>(chunkOverlapSamples) / static_cast<double>(sampleRate) / *frameDuration);
        }
        auto& rows = chunk.logProbs;
        if (rows.empty()) {
            continue;
        }
        if (merged.empty()) {
            merged = std::move(rows);
            continue;
        }
        // The tail of the merged rows and the head of the new ones describe the same audio. With
        // 100 merged rows, 100 new ones and 6 shared, rows 94 to 99 are averaged with new rows 0
        // to 5, then new rows 6 to 99 are appended, 194 in all.
        auto const shared = std::min<std::size_t>(merged.size(), static_cast<std::size_t>(overlapFrames));
        auto const averaged = std::min(rows.size(), shared);
        for (std::size_t k = 0; k < averaged; ++k) {
            auto& into = merged[merged.size() - averaged + k];
            auto const count = std::min(into.size(), rows[k].size());
            for (std::size_t v = 0; v < count; ++v) {
                // Averaged as probabilities, because a mean of logarithms would let a single
                // -infinity wipe out what the other window heard.
                into[v] = averageInProbability(into[v], rows[k][v]);
            }
        }
        // Starts after the shared rows, so the overlap does not appear twice in the timeline.
        for (auto k = shared; k < rows.size(); ++k) {
            merged.push_back(std::move(rows[k]));
        }
    }
    CtcLogProbResult result;
    result.totalFrames = static_cast<std::int64_t>(merged.size());
    result.logProbs = std::move(merged);
    result.frameDuration = frameDuration.value_or(0);
    result.audioSamplesUsed = n;
    co_return result;
}

// The samples are taken by value and so live in the coroutine itself, which keeps the spans given
// to the two compute methods valid while it is suspended. Audio of exactly one window still takes
// the single path.
lumora::Task<CtcKeywordSpotter::SpotKeywordsResult> CtcKeywordSpotter::spotKeywordsWithLogProbs(
    std::vector<float> audioSamples, CustomVocabularyContext customVocabulary, std::optional<float> minScore) const
{
    // Without this exit, empty audio would still run both models, and trimToValidFrames would keep
    // one frame of no real sound.
    if (audioSamples.empty()) {
        co_return SpotKeywordsResult {};
    }
    CtcLogProbResult computed;
    if (static_cast<std::int64_t>(audioSamples.size()) <= maxModelSamples) {
        computed = co_await computeLogProbs(audioSamples);
    } else {
        computed = co_await computeLogProbsChunked(audioSamples);
    }
    co_return spotKeywordsFromLogProbs(
        std::move(computed.logProbs), computed.frameDuration, customVocabulary, minScore);
}

} // namespace velquor
