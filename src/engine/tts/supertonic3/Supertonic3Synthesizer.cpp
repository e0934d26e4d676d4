/*
 * Turns one chunk of text into audio samples by running four models in a fixed order. The text
 * becomes an id row and mask, the duration predictor gives the length in seconds, and that length
 * sizes a block of Gaussian noise. The vector estimator refines the noise step by step, and the
 * vocoder renders the result. Each stage's tensors feed a later one, so the order can't change:
 * the estimator, for instance, is picked by a latent length that needs the durations and the
 * configuration first. Failures in building tensors or running models are rethrown as
 * Supertonic3Error.
 */
#include "engine/tts/supertonic3/Supertonic3Synthesizer.hpp"

#include "platform/coreml/MLFeatureProvider.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using FeatureInputs = std::map<std::string, std::shared_ptr<MLFeatureValue>>;

// Caps both the samples of a duration and the channels x frames of a latent, so sizes are refused
// before memory is reserved for them.
constexpr std::int64_t latentValueLimit = std::numeric_limits<std::int32_t>::max();

// Whatever the builder throws becomes invalidTensorShape, with the wanted shape as "expected" and
// the value count as "got". If it refuses 3 values for shape {1, 4}, the message reads "expected
// [1, 4], got len=3" with the builder's own text in brackets.
template <typename Value, typename Builder>
std::shared_ptr<MLFeatureValue> makeInputTensor(
    std::vector<Value> const& values, std::vector<std::int64_t> const& shape, Builder builder)
{
    try {
        return MLFeatureValue::make(builder(values, shape));
    } catch (std::exception const& error) {
        throw Supertonic3Error::invalidTensorShape(
            "tensor", bracketedList(shape), "len=" + std::to_string(values.size()) + " (" + error.what() + ")");
    }
}

std::shared_ptr<MLFeatureValue> floatInputTensor(
    std::vector<float> const& values, std::vector<std::int64_t> const& shape)
{
    return makeInputTensor(values, shape, Supertonic3MultiArray::makeFloat32);
}

std::shared_ptr<lumora::coreml::MLFeatureProvider> predictStage(
    std::string const& stage, MLModel const& model, FeatureInputs inputs)
{
    std::shared_ptr<MLDictionaryFeatureProvider> provider;
    // Building the inputs and running the model are caught apart, so the "feature provider: "
    // prefix tells a rejected input set from a failed prediction.
    try {
        provider = std::make_shared<MLDictionaryFeatureProvider>(std::move(inputs));
    } catch (std::exception const& error) {
        throw Supertonic3Error::inferenceFailed(stage, std::string("feature provider: ") + error.what());
    }
    try {
        return model.prediction(*provider);
    } catch (std::exception const& error) {
        throw Supertonic3Error::inferenceFailed(stage, error.what());
    }
}

std::shared_ptr<MLMultiArray> stageOutput(
    lumora::coreml::MLFeatureProvider const& outputs, std::string const& name, std::string const& stage)
{
    auto const value = outputs.featureValue(name);
    // A missing feature and one that holds no array are reported alike, so callers can dereference
    // the result without a check.
    if (!value || !value->multiArrayValue()) {
        throw Supertonic3Error::inferenceFailed(stage, "missing '" + name + "' output");
    }
    return value->multiArrayValue();
}

// Gives the latent the exact shape and type that the next estimator step is fed. For shape {1, 4,
// 6}, which holds 24 values, an array shaped {4, 6} is rebuilt with the same values in order,
// while one of 20 values throws because no reshaping can fit it.
std::shared_ptr<MLMultiArray> conformLatent(
    std::shared_ptr<MLMultiArray> latent, std::vector<std::int64_t> const& shape)
{
    std::int64_t count = 1;
    for (auto const dimension : shape) {
        count *= dimension;
    }
    if (latent->count() != count) {
        throw Supertonic3Error::invalidTensorShape(
            "vector_estimator", bracketedList(shape), "count=" + std::to_string(latent->count()));
    }
    if (latent->shape() == shape && latent->dataType() == MLMultiArrayDataType::float32) {
        return latent;
    }
    return Supertonic3MultiArray::makeFloat32(Supertonic3MultiArray::extractFloats(*latent), shape);
}

// Keeps the style's own dimensions but forces the leading one to 1, the batch of a single text:
// {3, 8, 16} becomes {1, 8, 16}, and an empty list becomes {1}.
std::vector<std::int64_t> styleTensorShape(std::vector<std::int64_t> const& dims)
{
    std::vector<std::int64_t> shape { 1 };
    if (!dims.empty()) {
        shape.insert(shape.end(), dims.begin() + 1, dims.end());
    }
    return shape;
}

// The estimator's latent input: the 12-character name beginning "noisy_la" that the model declares.
std::string latentInputName(MLModel const& model)
{
    for (auto const& input : model.modelDescription().inputs) {
        if (input.name.size() == 12 && input.name.starts_with("noisy_la")) {
            return input.name;
        }
    }
    // Used when no declared input matches; a model that doesn't know this name then fails at
    // prediction, under its stage name.
    return "noisy_latent";
}

// Samples of a duration as the pipeline counts them: a 32-bit product, truncated.
std::int64_t durationSamples(float duration, std::int64_t sampleRate)
{
    // The duration must be finite and in range beforehand, since casting a NaN or an oversized
    // float to an integer is undefined. For example, 1.5 s at 1000 Hz gives 1500.
    return static_cast<std::int64_t>(duration * static_cast<float>(sampleRate));
}

} // namespace

// Each thread draws from its own buffer of 256 words, so no lock is needed and the system call is
// made once per 256 draws. The index starts at the end to force a fill on a thread's first draw.
Supertonic3RandomBits systemRandomBits()
{
    return [] {
        thread_local std::array<std::uint32_t, 256> buffer {};
        thread_local std::size_t next = buffer.size();
        if (next == buffer.size()) {
            auto* bytes = reinterpret_cast<char*>(buffer.data());
            std::size_t filled = 0;
            // getrandom may return fewer bytes than asked or be interrupted by a signal, so the
            // loop goes on until the buffer is full. If it throws, `next` still stands at the end
            // and the following call fills afresh.
            while (filled < sizeof buffer) {
                auto const got = getrandom(bytes + filled, sizeof buffer - filled, 0);
                if (got < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    throw std::system_error(errno, std::generic_category(), "getrandom");
                }
                filled += static_cast<std::size_t>(got);
            }
            next = 0;
        }
        return buffer[next++];
    };
}

Supertonic3Synthesizer::Supertonic3Synthesizer(AppLogger logger, std::shared_ptr<Supertonic3ModelStore> store,
    Supertonic3UnicodeProcessor processor, Supertonic3RandomBits randomBits)
    : logger_(std::move(logger))
    , store_(std::move(store))
    , processor_(std::move(processor))
    , randomBits_(std::move(randomBits))
{
}

// Same layout as the text mask: one flat vector, a row per length. Lengths 2 and 3 with a maximum
// of 3 give 1 1 0 1 1 1.
std::vector<float> Supertonic3Synthesizer::lengthToMask(
    std::vector<std::int64_t> const& lengths, std::int64_t maxLength)
{
    return Supertonic3UnicodeProcessor::textMask(lengths, maxLength);
}

// Makes noise laid out as batch, channel, frame, wide enough for the longest duration, with a mask
// of each item's real frames. Frame counts round up so a partly filled last frame is kept: with
// 400 samples per frame, 1000 samples need (1000 + 399) / 400 = 3 frames. Both size factors must
// be above zero, as their product is a divisor.
Supertonic3Synthesizer::NoisyLatent Supertonic3Synthesizer::sampleNoisyLatent(std::vector<float> const& durations,
    std::int64_t sampleRate, std::int64_t baseChunkSize, std::int64_t chunkCompressFactor, std::int64_t latentDim) const
{
    auto const batch = static_cast<std::int64_t>(durations.size());
    auto const frameSamples = baseChunkSize * chunkCompressFactor;
    auto const channels = chunkCompressFactor * latentDim;
    auto const longest = durations.empty() ? 0.0F : *std::max_element(durations.begin(), durations.end());
    auto const widest = durationSamples(longest, sampleRate);
    auto const length = widest == 0 ? 0 : (widest + frameSamples - 1) / frameSamples;
    NoisyLatent latent { {}, {}, batch, channels, length };
    latent.noise.resize(static_cast<std::size_t>(batch * channels * length));
    // 24 bits fit a float's precision exactly, so the result lies in [0, 1) and can't round up to
    // 1.
    auto uniform = [this] { return static_cast<float>(randomBits_() & 0xFFFFFFU) * 0x1p-24F; };
    for (auto& value : latent.noise) {
        // Box-Muller transform, using just the cosine half, so each value costs two draws. The
        // floor keeps the logarithm finite at zero and bounds the noise to about 4.29 either way,
        // the square root of -2 ln 0.0001.
        auto const u1 = std::max(uniform(), 0.0001F);
        auto const u2 = uniform();
        value = std::sqrt(-2.0F * std::log(u1)) * std::cos(6.2831855F * u2);
    }
    std::vector<std::int64_t> lengths;
    for (auto const duration : durations) {
        lengths.push_back((durationSamples(duration, sampleRate) + frameSamples - 1) / frameSamples);
    }
    latent.mask = lengthToMask(lengths, length);
    // Shorter items in a batch get silence after their own last frame, in every channel, to agree
    // with the mask. Noise was drawn for those frames too, so the number of draws depends on the
    // block's size alone.
    for (std::int64_t item = 0; item < batch; ++item) {
        auto const own = lengths[static_cast<std::size_t>(item)];
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            auto const row = latent.noise.begin() + static_cast<std::ptrdiff_t>((item * channels + channel) * length);
            for (auto frame = own; frame < length; ++frame) {
                row[static_cast<std::ptrdiff_t>(frame)] = 0.0F;
            }
        }
    }
    return latent;
}

// Arguments are taken by value so that they live in the coroutine across its suspensions;
// references could dangle by the time it resumes.
lumora::Task<Supertonic3Synthesizer::Output> Supertonic3Synthesizer::synthesizeChunk(
    std::string text, std::string language, Supertonic3VoiceStyle style, std::int64_t totalSteps, float speed)
{
    // Zero steps is allowed: the refinement loop is skipped and the vocoder receives the plain
    // noise.
    if (totalSteps < 0) {
        throw Supertonic3Error::inferenceFailed(
            "vector_estimator", "step count " + std::to_string(totalSteps) + " is negative");
    }
    auto const rows = processor_.process({ text }, { language });
    auto const& idRow = rows.textIds.front();
    std::vector<std::int32_t> ids;
    ids.reserve(idRow.size());
    for (auto const id : idRow) {
        // Ids are stored as 64-bit but the model takes 32-bit, so an outsized one saturates
        // instead of wrapping to another id. The -1 for unknown scalars passes unchanged.
        ids.push_back(static_cast<std::int32_t>(std::clamp<std::int64_t>(
            id, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
    }
    auto const textLength = static_cast<std::int64_t>(ids.size());
    auto const textIds = makeInputTensor(ids, { 1, textLength }, Supertonic3MultiArray::makeInt32);
    auto const textMask = floatInputTensor(rows.textMask.front(), { 1, 1, textLength });
    auto const styleTtl = floatInputTensor(style.ttlValues, styleTensorShape(style.ttlDims));
    auto const styleDp = floatInputTensor(style.dpValues, styleTensorShape(style.dpDims));

    auto const durationPredictor = co_await store_->durationPredictor();
    auto const predicted = predictStage("duration_predictor", *durationPredictor,
        { { "text_ids", textIds }, { "text_mask", textMask }, { "style_dp", styleDp } });
    auto durations = Supertonic3MultiArray::extractFloats(*stageOutput(*predicted, "duration", "duration_predictor"));
    // A speed of zero or below counts as 0.05, so the division is defined: a predicted 2 s then
    // becomes 40 s.
    auto const divisor = std::max(speed, 0.05F);
    auto const config = co_await store_->config();
    for (auto& duration : durations) {
        // At speed 1.25 a predicted 2 s becomes 1.6 s. The argument order matters: std::max
        // returns its first argument when that is NaN, so the check below sees it; swapped, a NaN
        // would pass as 0.05.
        duration = std::max(duration / divisor, 0.05F);
        // NaN survives the floors; the sample count must be a finite 32-bit number before anything is sized by it.
        auto const samples = duration * static_cast<float>(config.ae.sampleRate);
        if (!std::isfinite(samples) || samples > static_cast<float>(latentValueLimit)) {
            throw Supertonic3Error::inferenceFailed(
                "duration_predictor", "duration " + std::to_string(duration) + " s does not fit in 32-bit samples");
        }
    }

    auto const textEncoder = co_await store_->textEncoder();
    auto const encoded = predictStage("text_encoder", *textEncoder,
        { { "text_ids", textIds }, { "text_mask", textMask }, { "style_ttl", styleTtl } });
    auto const textEmbedding = MLFeatureValue::make(stageOutput(*encoded, "text_emb", "text_encoder"));

    auto const& ae = config.ae;
    auto const& ttl = config.ttl;
    auto const frameSamples = ae.baseChunkSize * ttl.chunkCompressFactor;
    // Repeats the frame arithmetic of sampleNoisyLatent so the size can be refused before that
    // method allocates; the two must stay in step.
    auto const widest
        = durations.empty() ? 0 : durationSamples(*std::max_element(durations.begin(), durations.end()), ae.sampleRate);
    auto const frames = (widest + frameSamples - 1) / frameSamples;
    auto const channels = ttl.chunkCompressFactor * ttl.latentDim;
    // Counting at least one frame means the channel count is tested even when the duration comes
    // to no samples.
    if (channels * std::max<std::int64_t>(frames, 1) > latentValueLimit) {
        throw Supertonic3Error::inferenceFailed("vector_estimator",
            "latent of " + std::to_string(channels) + " x " + std::to_string(frames) + " passes 2^31 values");
    }
    auto latent = sampleNoisyLatent(durations, ae.sampleRate, ae.baseChunkSize, ttl.chunkCompressFactor, ttl.latentDim);
    auto const batch = latent.batch;
    auto const length = latent.length;

    auto const choice = co_await store_->vectorEstimator(length);
    auto const padded = choice.paddedLength;
    // The chosen estimator may want more frames than the audio has. Rows are copied one by one
    // because widening shifts where each channel starts: from 3 frames to 5, channel 1 moves from
    // offset 3 to offset 5. The added frames are zero in both noise and mask.
    if (padded > length) {
        std::vector<float> noise(static_cast<std::size_t>(channels * padded), 0.0F);
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            std::copy_n(latent.noise.begin() + static_cast<std::ptrdiff_t>(channel * length), length,
                noise.begin() + static_cast<std::ptrdiff_t>(channel * padded));
        }
        latent.noise = std::move(noise);
        latent.mask.resize(static_cast<std::size_t>(padded), 0.0F);
    }
    std::vector<std::int64_t> const latentShape { batch, channels, padded };
    auto current = floatInputTensor(latent.noise, latentShape)->multiArrayValue();
    auto const latentMask = floatInputTensor(latent.mask, { batch, 1, padded });
    auto const latentName = latentInputName(*choice.model);
    auto const total = floatInputTensor({ static_cast<float>(totalSteps) }, { 1 });
    // Each step's output is the next step's input, while the other tensors but the step number are
    // reused. Five steps send current_step 0 to 4 with total_step 5.
    for (std::int64_t step = 0; step < totalSteps; ++step) {
        auto const outputs = predictStage("vector_estimator", *choice.model,
            { { latentName, MLFeatureValue::make(current) }, { "text_emb", textEmbedding }, { "style_ttl", styleTtl },
                { "latent_mask", latentMask }, { "text_mask", textMask },
                { "current_step", floatInputTensor({ static_cast<float>(step) }, { 1 }) }, { "total_step", total } });
        current = conformLatent(stageOutput(*outputs, "denoised_latent", "vector_estimator"), latentShape);
    }
    // Undoes the padding row by row, so the vocoder renders just the frames the duration asked
    // for.
    if (padded != length) {
        auto const values = Supertonic3MultiArray::extractFloats(*current);
        std::vector<float> cropped(static_cast<std::size_t>(channels * length));
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(channel * padded), length,
                cropped.begin() + static_cast<std::ptrdiff_t>(channel * length));
        }
        current = floatInputTensor(cropped, { batch, channels, length })->multiArrayValue();
    }

    auto const vocoder = co_await store_->vocoder();
    auto const rendered = predictStage("vocoder", *vocoder, { { "latent", MLFeatureValue::make(current) } });
    auto wav = Supertonic3MultiArray::extractFloats(*stageOutput(*rendered, "wav", "vocoder"));
    auto const first = durations.empty() ? 0.0F : durations.front();
    // Whole frames usually run past the duration, so the tail is cut: of 1200 rendered samples, a
    // 1000-sample duration keeps 1000. A count of zero leaves the audio uncut.
    auto const kept = std::min(static_cast<std::int64_t>(wav.size()), durationSamples(first, ae.sampleRate));
    if (kept >= 1) {
        wav.resize(static_cast<std::size_t>(kept));
    }
    co_return Output { std::move(wav), first };
}

} // namespace velquor
