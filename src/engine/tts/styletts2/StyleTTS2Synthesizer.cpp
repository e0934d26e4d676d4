/*
 * Runs the stage models one after another and reshapes what passes between them. The text encoder
 * and BERT read the same tokens; the reference encoder and the diffusion sampler each give a style
 * vector, and the two are blended into one half for prosody and one for the decoder. Predicted
 * durations then stretch the per-token features to frames, from which the pitch stage and the two
 * decoder stages make the waveform. Each run method gets its model from the store, wraps flat
 * vectors as shaped inputs, goes through predict and flattens the result. Shapes are checked
 * between stages, so a mismatch is reported under the stage that caused it.
 */
#include "engine/tts/styletts2/StyleTTS2Synthesizer.hpp"

#include "engine/foundation/download/DownloadError.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2GlueOps.hpp"
#include "engine/tts/styletts2/StyleTTS2MultiArray.hpp"
#include "engine/tts/styletts2/StyleTTS2Noise.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>
#include <exception>
#include <set>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;

namespace {

// The decoder_pre output arrives as a flat vector, so this width serves both to check its size and
// to shape the decoder_upsample input.
constexpr int decoderChannels = 512;

// Sorting gives outputs a fixed position whatever order the model description lists them in.
// Callers pick results by that position, so renaming a model output can silently change which
// array they read.
std::vector<std::string> outputNamesInOrder(MLModel const& model)
{
    std::vector<std::string> names;
    for (auto const& output : model.modelDescription().outputs) {
        names.push_back(output.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<MLMultiArray> outputArrayNamed(
    lumora::coreml::MLFeatureProvider const& outputs, std::string const& name)
{
    auto const value = outputs.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// The first output in name order, as floats.
std::vector<float> singleOutput(
    MLModel const& model, lumora::coreml::MLFeatureProvider const& outputs, std::string const& stage)
{
    auto const names = outputNamesInOrder(model);
    auto const array = names.empty() ? nullptr : outputArrayNamed(outputs, names.front());
    if (!array) {
        throw StyleTTS2Error::inferenceFailed(stage, "no output value");
    }
    return StyleTTS2MultiArray::extractFloats(*array);
}

// The count must match exactly, because callers index the result directly and an additional output
// could shift the sorted positions. On success the vector holds `expected` non-null arrays.
std::vector<std::shared_ptr<MLMultiArray>> namedOutputs(MLModel const& model,
    lumora::coreml::MLFeatureProvider const& outputs, std::string const& stage, std::size_t expected)
{
    auto const names = outputNamesInOrder(model);
    if (names.size() != expected) {
        throw StyleTTS2Error::inferenceFailed(
            stage, "expected " + std::to_string(expected) + " outputs, got " + std::to_string(names.size()));
    }
    std::vector<std::shared_ptr<MLMultiArray>> arrays;
    for (auto const& name : names) {
        auto array = outputArrayNamed(outputs, name);
        if (!array) {
            throw StyleTTS2Error::inferenceFailed(stage, "missing output value(s)");
        }
        arrays.push_back(std::move(array));
    }
    return arrays;
}

std::shared_ptr<MLFeatureValue> floatInput(std::span<float const> values, std::vector<std::int64_t> shape)
{
    return MLFeatureValue::make(StyleTTS2MultiArray::makeFloat32(values, std::move(shape)));
}

std::shared_ptr<MLFeatureValue> intInput(std::span<std::int32_t const> values, std::vector<std::int64_t> shape)
{
    return MLFeatureValue::make(StyleTTS2MultiArray::makeInt32(values, std::move(shape)));
}

// Channels of a stage output of `values` values over `frames` positions; an output that does not divide fails.
int channelsOverPositions(std::size_t values, int frames, std::string const& stage)
{
    // `frames` is tested first, since the later terms divide by it. For example, 3584 values over
    // 7 positions give 512 channels, while 3585 leave a remainder and fail.
    if (frames <= 0 || values == 0 || values % static_cast<std::size_t>(frames) != 0
        || values / static_cast<std::size_t>(frames) > static_cast<std::size_t>(INT32_MAX)) {
        throw StyleTTS2Error::inferenceFailed(stage,
            "an output of " + std::to_string(values) + " values does not fit " + std::to_string(frames) + " positions");
    }
    return static_cast<int>(values / static_cast<std::size_t>(frames));
}

// The sampler input and the blend both count on this exact length, so a wrong one is stopped here
// under the name of the stage that produced it.
void requireStyleLength(std::vector<float> const& style, std::string const& stage)
{
    if (style.size() != static_cast<std::size_t>(StyleTTS2Constants::styleDim)) {
        throw StyleTTS2Error::inferenceFailed(stage,
            "expected " + std::to_string(StyleTTS2Constants::styleDim) + " style values, got "
                + std::to_string(style.size()));
    }
}

} // namespace

StyleTTS2Synthesizer::StyleTTS2Synthesizer(StyleTTS2ModelStore& store)
    : logger_(AppLogger::defaultSubsystem(), "StyleTTS2Synthesizer")
    , store_(store)
{
}

// Model, inputs and stage name are taken by value, so the coroutine owns them while it is
// suspended.
lumora::Task<StyleTTS2Synthesizer::Outputs> StyleTTS2Synthesizer::predict(
    std::shared_ptr<MLModel> model, Inputs inputs, std::string stage)
{
    auto provider = std::make_shared<MLDictionaryFeatureProvider>(std::move(inputs));
    std::exception_ptr failure;
    Outputs outputs;
    try {
        outputs = co_await model->predictionAsync(std::move(provider));
    } catch (lumora::CancelledError const&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw StyleTTS2Error::inferenceFailed(stage, describeError(failure));
    }
    if (!outputs) {
        throw StyleTTS2Error::inferenceFailed(stage, "no output value");
    }
    co_return outputs;
}

// The vectors are taken by value and live in this coroutine's frame. The run methods receive only
// spans into them and into the locals below, which stay valid because each call is awaited before
// the next step.
lumora::Task<std::vector<float>> StyleTTS2Synthesizer::synthesize(std::vector<std::int32_t> tokenIds,
    std::vector<float> referenceMel, int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed)
{
    auto const tokenCount = static_cast<std::int64_t>(tokenIds.size());
    // Texts up to the default length use the default bucket; longer ones ask the store. A resolved
    // bucket smaller than the text means it cannot fit: 300 tokens against a bucket of 256 throw
    // textTooLong(300, 256).
    int bucket = StyleTTS2Constants::defaultBertTokens;
    if (tokenCount > StyleTTS2Constants::defaultBertTokens) {
        // Clamped before narrowing, so a count beyond the int range cannot wrap to a small or
        // negative number.
        int const clamped = static_cast<int>(std::min<std::int64_t>(tokenCount, INT32_MAX));
        bucket = StyleTTS2ModelStore::resolveBucket(clamped);
        if (bucket < tokenCount) {
            throw StyleTTS2Error::textTooLong(clamped, bucket);
        }
    }
    // The count is at most `bucket` here, so the narrowing loses nothing.
    int const t = static_cast<int>(tokenCount);
    if (t == 0) {
        throw StyleTTS2Error::inferenceFailed("text_encoder", "no token ids");
    }
    // Checked before any model runs. With 80 mel rows, 100 frames need exactly 8000 values; a
    // non-positive frame count is rejected before it is cast to an unsigned type.
    if (referenceMelFrames <= 0
        || referenceMel.size()
            != static_cast<std::size_t>(StyleTTS2Constants::melNMels) * static_cast<std::size_t>(referenceMelFrames)) {
        throw StyleTTS2Error::inferenceFailed("ref_encoder",
            "the reference mel holds " + std::to_string(referenceMel.size()) + " values, not "
                + std::to_string(StyleTTS2Constants::melNMels) + " x " + std::to_string(referenceMelFrames));
    }

    auto const tEn = co_await runTextEncoder(tokenIds, t);
    int const ct = channelsOverPositions(tEn.size(), t, "text_encoder");
    auto const bert = co_await runBert(tokenIds, t, bucket);
    auto const refS = co_await runRefEncoder(referenceMel, referenceMelFrames);
    requireStyleLength(refS, "ref_encoder");
    // BERT's embedding covers the whole padded bucket, so its channels are counted over `bucket`,
    // while the text encoder's output is counted over the real tokens.
    int const e = channelsOverPositions(bert.embedding.size(), bucket, "bert");
    auto const sPred = co_await runDiffusionSampler(bert.embedding, e, bucket, refS, noiseSeed, t);
    requireStyleLength(sPred, "fused_diffusion_sampler");
    // From here on the two halves go separate ways: `s128` conditions the duration and pitch
    // stages, `ref128` the two decoder stages.
    auto const style = StyleTTS2GlueOps::blendStyle(sPred, refS, alpha, beta);

    auto const durationOutput = co_await runDurationPredictor(bert.dEn, bert.channels, t, style.s128);
    auto const durations = StyleTTS2GlueOps::roundDurations(*durationOutput.logits);
    // The alignment needs one duration per token, so logits that yield another number are rejected
    // with their actual shape.
    if (durations.size() != tokenIds.size()) {
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, " + std::to_string(t) + ", C]",
            StyleTTS2MultiArray::shapeText(durationOutput.logits->shape()));
    }
    auto const alignment = StyleTTS2GlueOps::buildAlignmentMatrix(durations);
    int const frames = alignment.totalFrames;
    logger_.info("StyleTTS2 alignment: " + std::to_string(t) + " tokens \u2192 " + std::to_string(frames) + " frames");

    int const cp = channelsOverPositions(durationOutput.d.size(), t, "duration_predictor");
    // The duration features come token first, t rows of cp values, and the product needs channels
    // first. `tEn` is already channels first and is used as it is.
    auto const dT = StyleTTS2GlueOps::transposeLast2D(durationOutput.d, t, cp);
    // A channels x tokens array times a tokens x frames alignment gives channels x frames: 512 x
    // 12 by 12 x 40 becomes 512 x 40. Both feature sets use the same matrix, so they stay in step.
    auto en = StyleTTS2GlueOps::matmulAligned(dT, cp, t, alignment.matrix, frames);
    auto asr = StyleTTS2GlueOps::matmulAligned(tEn, ct, t, alignment.matrix, frames);
    // Both arrays are shifted or neither is; shifting one alone would put pitch and content out of
    // step.
    if constexpr (StyleTTS2Constants::applyHifiganAsrShift) {
        en = StyleTTS2GlueOps::hifiganShift(en, cp, frames);
        asr = StyleTTS2GlueOps::hifiganShift(asr, ct, frames);
    }

    auto const f0 = co_await runF0nHarSource(en, cp, frames, style.s128);
    auto const xPre = co_await runDecoderPre(asr, ct, frames, f0.f0, f0.n, style.ref128);
    // The first decoder stage doubles the time axis, so 100 frames must give 512 x 200 = 102400
    // values. The next stage is therefore told 2 * frames.
    if (xPre.size() != static_cast<std::size_t>(decoderChannels) * 2U * static_cast<std::size_t>(frames)) {
        throw StyleTTS2Error::inferenceFailed("decoder_pre",
            "expected " + std::to_string(decoderChannels) + " x " + std::to_string(2 * frames) + " values, got "
                + std::to_string(xPre.size()));
    }
    auto waveform = co_await runDecoderUpsample(xPre, decoderChannels, 2 * frames, style.ref128, f0.harSource);
    auto const trim = static_cast<std::size_t>(StyleTTS2Constants::tailTrimSamples);
    // The comparison guards the unsigned subtraction: a waveform no longer than the trim becomes
    // empty instead of wrapping to a huge size.
    waveform.resize(waveform.size() > trim ? waveform.size() - trim : 0);
    co_return waveform;
}

lumora::Task<std::vector<float>> StyleTTS2Synthesizer::runTextEncoder(
    std::span<std::int32_t const> tokenIds, int tokenCount)
{
    auto model = co_await store_.textEncoder();
    std::int32_t const length = tokenCount;
    // Zero marks a real position in this mask, and all are real because the input is not padded.
    // The attention mask in runBert works the other way round, with 1 for a real token.
    std::vector<float> const mask(static_cast<std::size_t>(tokenCount), 0.0F);
    Inputs inputs { { "tokens", intInput(tokenIds, { 1, tokenCount }) },
        { "input_lengths", intInput(std::span(&length, 1), { 1 }) },
        { "text_mask", floatInput(mask, { 1, tokenCount }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "text_encoder");
    co_return singleOutput(*model, *outputs, "text_encoder");
}

lumora::Task<StyleTTS2Synthesizer::BertResult> StyleTTS2Synthesizer::runBert(
    std::span<std::int32_t const> tokenIds, int tokenCount, int bucket)
{
    // Ids and mask start as zeros, so everything after the real tokens is padding with id 0 and
    // mask 0. The copy requires the token count not to exceed `bucket`.
    std::vector<std::int32_t> ids(static_cast<std::size_t>(bucket), 0);
    std::vector<std::int32_t> mask(static_cast<std::size_t>(bucket), 0);
    std::copy(tokenIds.begin(), tokenIds.end(), ids.begin());
    std::fill_n(mask.begin(), tokenCount, 1);
    // The store chooses the model by token count; its input length has to equal the `bucket` that
    // synthesize derived from the same count.
    auto model = co_await store_.bertModel(tokenCount);
    Inputs inputs { { "tokens", intInput(ids, { 1, bucket }) }, { "attention_mask", intInput(mask, { 1, bucket }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "bert");
    auto const arrays = namedOutputs(*model, *outputs, "bert", 2);
    BertResult result;
    result.embedding = StyleTTS2MultiArray::extractFloats(*arrays[0]);
    auto const full = StyleTTS2MultiArray::extractFloats(*arrays[1]);
    auto const shape = StyleTTS2MultiArray::shape(*arrays[1]);
    // The rank is tested before the dimensions are read, and the product is compared with the real
    // number of values so that the row copies below stay within `full`.
    auto const fits = shape.size() == 3 && shape[2] == bucket && shape[1] >= 1 && shape[1] <= INT32_MAX
        && static_cast<std::size_t>(shape[1]) * static_cast<std::size_t>(bucket) <= full.size();
    if (!fits) {
        throw StyleTTS2Error::invalidTensorShape(
            "bert.d_en", "[1, C, " + std::to_string(bucket) + "]", StyleTTS2MultiArray::shapeText(shape));
    }
    result.channels = static_cast<int>(shape[1]);
    auto const width = static_cast<std::size_t>(tokenCount);
    result.dEn.resize(static_cast<std::size_t>(result.channels) * width);
    // Cuts the padding off each channel row. With a bucket of 64 and 10 tokens, row 2 is read from
    // offset 128 and written at offset 20. The embedding is left at full bucket width, as the
    // sampler expects.
    for (std::size_t c = 0; c < static_cast<std::size_t>(result.channels); ++c) {
        std::copy_n(full.begin() + static_cast<std::ptrdiff_t>(c * static_cast<std::size_t>(bucket)), width,
            result.dEn.begin() + static_cast<std::ptrdiff_t>(c * width));
    }
    co_return result;
}

lumora::Task<std::vector<float>> StyleTTS2Synthesizer::runRefEncoder(std::span<float const> referenceMel, int frames)
{
    auto model = co_await store_.refEncoder();
    // Batch, channel, mel row, frame: the frames of one row lie next to each other, matching the
    // layout synthesize asks for.
    Inputs inputs { { "mel", floatInput(referenceMel, { 1, 1, StyleTTS2Constants::melNMels, frames }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "ref_encoder");
    co_return singleOutput(*model, *outputs, "ref_encoder");
}

lumora::Task<std::vector<float>> StyleTTS2Synthesizer::runDiffusionSampler(std::span<float const> embedding,
    int embeddingDim, int bucket, std::span<float const> features, std::uint64_t noiseSeed, int tokenCount)
{
    std::string const stage = "fused_diffusion_sampler";
    auto model = co_await store_.samplerModel(tokenCount);
    std::set<std::string> const named { "noise_init", "embedding", "features" };
    std::vector<std::string> auxiliary;
    // The second noise input has no name the code can rely on, so it is found by elimination:
    // whatever is not one of the three known inputs. None or several would be ambiguous and fail.
    for (auto const& input : model->modelDescription().inputs) {
        if (!named.contains(input.name)) {
            auxiliary.push_back(input.name);
        }
    }
    if (auxiliary.size() != 1) {
        throw StyleTTS2Error::inferenceFailed(
            stage, "expected 1 auxiliary noise input, got " + std::to_string(auxiliary.size()));
    }
    constexpr int dim = StyleTTS2Constants::styleDim;
    // One seeded source supplies all the noise, the initial vector first and then four more. The
    // order of the draws is part of the result: changing it gives different audio for the same
    // seed.
    StyleTTS2NoiseSource noise(noiseSeed);
    auto const initial = noise.nextGaussianArray(dim);
    std::vector<float> extra;
    extra.reserve(4 * dim);
    for (int run = 0; run < 4; ++run) {
        auto const draws = noise.nextGaussianArray(dim);
        extra.insert(extra.end(), draws.begin(), draws.end());
    }
    Inputs inputs { { "noise_init", floatInput(initial, { 1, 1, dim }) },
        { auxiliary.front(), floatInput(extra, { 4, 1, 1, dim }) },
        { "embedding", floatInput(embedding, { 1, bucket, embeddingDim }) },
        { "features", floatInput(features, { 1, dim }) } };
    auto const outputs = co_await predict(model, std::move(inputs), stage);
    co_return singleOutput(*model, *outputs, stage);
}

lumora::Task<StyleTTS2Synthesizer::DurationResult> StyleTTS2Synthesizer::runDurationPredictor(
    std::span<float const> dEn, int channels, int tokenCount, std::span<float const> style)
{
    auto model = co_await store_.durationPredictor();
    std::vector<float> const mask(static_cast<std::size_t>(tokenCount), 0.0F);
    Inputs inputs { { "d_en", floatInput(dEn, { 1, channels, tokenCount }) },
        { "s", floatInput(style, { 1, StyleTTS2Constants::refSplit }) },
        { "text_mask", floatInput(mask, { 1, tokenCount }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "duration_predictor");
    auto const arrays = namedOutputs(*model, *outputs, "duration_predictor", 2);
    // The logits stay an array because synthesize hands them to roundDurations and reports their
    // shape on a mismatch; only the features are flattened.
    co_return DurationResult { StyleTTS2MultiArray::extractFloats(*arrays[0]), arrays[1] };
}

lumora::Task<StyleTTS2Synthesizer::F0Result> StyleTTS2Synthesizer::runF0nHarSource(
    std::span<float const> en, int channels, int frames, std::span<float const> style)
{
    auto model = co_await store_.fusedF0nHarSource();
    Inputs inputs { { "en", floatInput(en, { 1, channels, frames }) },
        { "s", floatInput(style, { 1, StyleTTS2Constants::refSplit }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "fused_f0n_har_source");
    auto const arrays = namedOutputs(*model, *outputs, "fused_f0n_har_source", 3);
    // The fields are filled by sorted output position, so their declaration order in F0Result
    // matters too.
    F0Result result { StyleTTS2MultiArray::extractFloats(*arrays[0]), StyleTTS2MultiArray::extractFloats(*arrays[1]),
        StyleTTS2MultiArray::extractFloats(*arrays[2]) };
    // The harmonic source must hold hopSamples samples for each frame. The other two curves need
    // only be non-empty, since runDecoderPre shapes them by their own length.
    auto const expected = static_cast<std::size_t>(frames) * StyleTTS2Constants::hopSamples;
    if (result.harSource.size() != expected || result.f0.empty() || result.n.empty()) {
        throw StyleTTS2Error::inferenceFailed("fused_f0n_har_source",
            "expected a harmonic source of " + std::to_string(expected) + " samples, got "
                + std::to_string(result.harSource.size()));
    }
    co_return result;
}

lumora::Task<std::vector<float>> StyleTTS2Synthesizer::runDecoderPre(std::span<float const> asr, int channels,
    int frames, std::span<float const> f0, std::span<float const> n, std::span<float const> ref)
{
    auto model = co_await store_.decoderPre();
    Inputs inputs { { "asr", floatInput(asr, { 1, channels, frames }) },
        { "f0_pred", floatInput(f0, { 1, static_cast<std::int64_t>(f0.size()) }) },
        { "n_pred", floatInput(n, { 1, static_cast<std::int64_t>(n.size()) }) },
        { "ref", floatInput(ref, { 1, StyleTTS2Constants::refSplit }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "decoder_pre");
    co_return singleOutput(*model, *outputs, "decoder_pre");
}

// `frames` here is the doubled count from the first decoder stage, while the harmonic source keeps
// its own length in samples.
lumora::Task<std::vector<float>> StyleTTS2Synthesizer::runDecoderUpsample(
    std::span<float const> xPre, int channels, int frames, std::span<float const> ref, std::span<float const> harSource)
{
    auto model = co_await store_.decoderUpsample();
    Inputs inputs { { "x_pre", floatInput(xPre, { 1, channels, frames }) },
        { "ref", floatInput(ref, { 1, StyleTTS2Constants::refSplit }) },
        { "har_source", floatInput(harSource, { 1, 1, static_cast<std::int64_t>(harSource.size()) }) } };
    auto const outputs = co_await predict(model, std::move(inputs), "decoder_upsample");
    co_return singleOutput(*model, *outputs, "decoder_upsample");
}

} // namespace velquor
