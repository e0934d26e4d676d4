/*
 * Runs greedy token decoding over one chunk of encoder output, frame by frame. decodeFrames copies
 * a frame out of the encoder array, then calls decodeStep until it gives the blank or the symbol
 * limit is reached, and emitToken folds each token into a working state that replaces the caller's
 * at the end. decodeStep picks one of four model paths and returns a token with the recurrent
 * state that belongs to it. The array helpers cut frames, pick the largest logit and join mel
 * features across chunks. Step buffers held with the models are overwritten from step to step, so
 * steps that share them must run one after another.
 */
#include "engine/asr/multilingual/NemotronMultilingualFrameDecode.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using lumora::coreml::MLPredictionOptions;
using Array = std::shared_ptr<MLMultiArray>;

constexpr auto noDecodePath = "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint";

// Every element of `into` (logical order) from `source` at the indexes `at` gives.
template <typename Index>
Array copyInto(
    MLMultiArray const& source, std::int64_t length, Array into, std::vector<std::int64_t> newShape, Index at)
{
    // Reuse depends on the element count alone; the kept array's shape and type are not compared,
    // so the holder of the buffer must have made it to fit the model's input.
    if (!into || into->count() != length) {
        into = MLMultiArray::make(std::move(newShape), MLMultiArrayDataType::float32);
    }
    std::array<std::int64_t, 3> index {};
    for (std::int64_t i = 0; i < length; ++i) {
        // The callback turns the flat target position i into a source index, which is what lets
        // one loop serve both the column and the row layout.
        at(i, index);
        into->setValue(i, source.value(index));
    }
    return into;
}

// Guards the indexes the frame copies build. frameDimension says which axis counts frames: 2 for
// [1, D, T], 1 for [1, T, P]. With T = 12, t = 11 passes and t = 12 throws.
void requireRank3(MLMultiArray const& array, std::int64_t t, std::int64_t frameDimension, char const* role)
{
    auto const& shape = array.shape();
    if (shape.size() != 3 || shape[0] < 1 || t < 0 || t >= shape[static_cast<std::size_t>(frameDimension)]) {
        throw ASRError::processingFailed(std::string(role) + " has no frame " + std::to_string(t));
    }
}

std::shared_ptr<MLFeatureValue> feature(Array array) { return MLFeatureValue::make(std::move(array)); }

// Holds on to the prediction's result so that its arrays can be looked up by name after the call
// returns.
struct StepProviderOutputs {
    std::shared_ptr<lumora::coreml::MLFeatureProvider> provider;
    Array get(std::string const& name) const { return detail::outputArray(*provider, name); }
};

// Runs one prediction on named arrays. Absent options become default ones, and whatever the
// prediction throws passes through to the awaiting caller.
lumora::Task<StepProviderOutputs> call(std::shared_ptr<MLModel const> model, std::optional<MLPredictionOptions> options,
    std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs)
{
    std::shared_ptr<MLDictionaryFeatureProvider const> provider
        = std::make_shared<MLDictionaryFeatureProvider const>(std::move(inputs));
    MLPredictionOptions chosen = options.value_or(MLPredictionOptions {});
    auto result = co_await model->predictionAsync(std::move(provider), std::move(chosen));
    co_return StepProviderOutputs { std::move(result) };
}

struct StepOutputs {
    Array read; // "logits", "token_id" or "decoder_out"
    Array hOut;
    Array cOut;
};

// Only the presence of the variable counts, so setting it to "0" also turns reuse off. decodeStep
// asks on each call.
bool tokenReuseOff() { return std::getenv("VELQUOR_DISABLE_TOKEN_PREALLOC") != nullptr; }

} // namespace

namespace NemotronMultilingualArrays {

std::int64_t argmaxIndex(MLMultiArray const& logits)
{
    auto const count = logits.count();
    if (count == 0) {
        throw ASRError::processingFailed("Empty \"logits\"");
    }
    // A negative index means no number has been seen yet. The first one that is not NaN is then
    // taken whatever its value, even minus infinity; later ones must be strictly larger. { NaN,
    // -3, 2, 2 } gives 2.
    std::int64_t best = -1;
    double bestValue = 0;
    auto const scan = [&](auto const& valueAt) {
        for (std::int64_t i = 0; i < count; ++i) {
            double const value = valueAt(i);
            if (!std::isnan(value) && (best < 0 || value > bestValue)) {
                best = i;
                bestValue = value;
            }
        }
    };
    // Reading the floats straight from memory needs both conditions: the cast needs float32, and i
    // equals the logical index only without gaps.
    if (logits.dataType() == MLMultiArrayDataType::float32 && logits.isContiguous()) {
        // The usual logits: one run of floats, read directly.
        auto const* values = static_cast<float const*>(logits.dataPointer());
        scan([values](std::int64_t i) { return values[i]; });
    } else {
        // Other types and strided layouts go through the array's own element access, with the same
        // rules for ties and NaN.
        scan([&logits](std::int64_t i) { return logits.value(i); });
    }
    if (best < 0) {
        throw ASRError::processingFailed("Every element of \"logits\" is NaN");
    }
    return best;
}

Array copyEncoderFrame(MLMultiArray const& encoded, std::int64_t t, Array const& into)
{
    // Must come before shape()[1] is read, as it proves the array has three dimensions.
    requireRank3(encoded, t, 2, "\"encoded\"");
    auto const channels = encoded.shape()[1];
    return copyInto(encoded, channels, into, { 1, channels, 1 }, [t](std::int64_t i, std::array<std::int64_t, 3>& at) {
        at = { 0, i, t };
    });
}

// With no target given, the frame lands in a new array that later steps do not overwrite.
Array encoderFrame(MLMultiArray const& encoded, std::int64_t t) { return copyEncoderFrame(encoded, t, nullptr); }

Array copyProjectedFrame(MLMultiArray const& projected, std::int64_t t, Array const& into)
{
    requireRank3(projected, t, 1, "\"encoder_proj\"");
    auto const width = projected.shape()[2];
    // Here the frame index is the middle one, so the values of one frame lie along the last axis.
    return copyInto(projected, width, into, { 1, 1, width }, [t](std::int64_t i, std::array<std::int64_t, 3>& at) {
        at = { 0, t, i };
    });
}

Array projectedFrame(MLMultiArray const& projected, std::int64_t t)
{
    return copyProjectedFrame(projected, t, nullptr);
}

Array firstDecoderStep(MLMultiArray const& decoderOut)
{
    auto const& shape = decoderOut.shape();
    // A count above zero means no dimension is empty, so index 0 exists on each axis after the
    // second.
    if (shape.size() < 2 || shape[0] < 1 || decoderOut.count() == 0) {
        throw ASRError::processingFailed("\"decoder_out\" has no first step");
    }
    auto const hidden = shape[1];
    auto step = MLMultiArray::make({ 1, hidden, 1 }, MLMultiArrayDataType::float32);
    // Only the second index moves and the rest stay 0, so the loop works for any rank from two up:
    // [1, H] and [1, H, T] both give H values.
    std::vector<std::int64_t> index(shape.size(), 0);
    for (std::int64_t h = 0; h < hidden; ++h) {
        index[1] = h;
        step->setValue(h, decoderOut.value(index));
    }
    return step;
}

// Joins two pieces at fixed places: cached frames from 0, the chunk's own from preEncodeCache.
// With a cache of 4 frames and preEncodeCache 9, frames 4 to 8 are written by neither copy. The
// zeros there come from the new array, not from a step here.
Array assembleEncoderMel(std::shared_ptr<MLMultiArray const> const& melCache, MLMultiArray const& mel,
    std::int64_t totalMelFrames, std::int64_t melFeatures, std::int64_t preEncodeCache)
{
    auto assembled = MLMultiArray::make({ 1, melFeatures, totalMelFrames }, MLMultiArrayDataType::float32);
    auto const copy = [&](MLMultiArray const& from, std::int64_t to, std::int64_t frames) {
        // Bands beyond melFeatures are dropped, and bands the source lacks are left unwritten.
        auto const bands = std::min(melFeatures, from.shape()[1]);
        for (std::int64_t i = 0; i < bands; ++i) {
            for (std::int64_t j = 0; j < frames; ++j) {
                assembled->setValue(
                    std::array<std::int64_t, 3> { 0, i, to + j }, from.value(std::array<std::int64_t, 3> { 0, i, j }));
            }
        }
    };
    if (melCache && melCache->shape().size() == 3) {
        // Bounded by what the cache holds, by the room in front of the chunk and by the whole
        // input, so the cache cannot run into the chunk's own frames.
        copy(*melCache, 0, std::min({ melCache->shape()[2], preEncodeCache, totalMelFrames }));
    }
    if (mel.shape().size() == 3) {
        // With a total of 30, preEncodeCache 9 and 25 mel frames, min(21, 25) copies 21 frames to
        // places 9 to 29 and the last 4 are left out. The outer max turns a cache longer than the
        // total into no copy.
        copy(mel, preEncodeCache, std::max<std::int64_t>(0, std::min(totalMelFrames - preEncodeCache, mel.shape()[2])));
    }
    return assembled;
}

Array melCacheTail(MLMultiArray const& mel, std::int64_t melFeatures, std::int64_t preEncodeCache)
{
    // An array that is not of rank three counts as having no frames, and the result is then a tail
    // of length 0.
    auto const frames = mel.shape().size() == 3 ? mel.shape()[2] : 0;
    auto const kept = std::max<std::int64_t>(0, std::min(frames, preEncodeCache));
    auto tail = MLMultiArray::make({ 1, melFeatures, kept }, MLMultiArrayDataType::float32);
    auto const bands = frames > 0 ? std::min(melFeatures, mel.shape()[1]) : 0;
    for (std::int64_t i = 0; i < bands; ++i) {
        for (std::int64_t j = 0; j < kept; ++j) {
            // Reading starts at frames - kept. For 20 frames and preEncodeCache 9 that is 11 to
            // 19; for 5 frames, kept is 5 and the whole chunk is carried over.
            tail->setValue(std::array<std::int64_t, 3> { 0, i, j },
                mel.value(std::array<std::int64_t, 3> { 0, i, frames - kept + j }));
        }
    }
    return tail;
}

} // namespace NemotronMultilingualArrays

namespace NemotronMultilingualFrameDecode {

// The models come by reference, so they must live until the task has finished. The order of the
// branches below is the order of preference, and each branch ends in a return or a throw, which is
// why each may move `inputs` away.
lumora::Task<NemotronMultilingualStepResult> decodeStep(NemotronMultilingualDecodeModels const& models,
    Array encoderStep, Array projectedStep, std::int32_t token, Array h, Array c,
    NemotronMultilingualStepMessages messages)
{
    auto const reuseOff = tokenReuseOff();
    Array tokenInput;
    if (models.tokenInputBuf && !reuseOff) {
        tokenInput = models.tokenInputBuf;
        // The kept array is rewritten for each step, so two steps using the same models must not
        // overlap.
        tokenInput->setValue(0, token);
    } else {
        tokenInput = detail::int32Array({ 1, 1 }, token);
    }
    // Each step feeds exactly one token. A kept length array is used as it stands and nothing here
    // writes it, so its holder must have set it to 1.
    auto const tokenLength = models.tokenLenBuf && !reuseOff ? models.tokenLenBuf : detail::int32Array({ 1 }, 1);
    // These four inputs are common to all paths. The fused models get one encoder input on top,
    // while the bare decoder takes them as they are.
    std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs { { "token", feature(tokenInput) },
        { "token_length", feature(tokenLength) }, { "h_in", feature(h) }, { "c_in", feature(c) } };

    // Collects the array a path reads its token from together with both state arrays. If one of
    // the three is absent the step fails with that path's message, so a token never goes on
    // without its state.
    auto const stateOf = [](StepProviderOutputs const& out, std::string const& first, char const* message) {
        auto firstArray = out.get(first);
        auto hOut = out.get("h_out");
        auto cOut = out.get("c_out");
        if (!firstArray || !hOut || !cOut) {
            throw ASRError::processingFailed(message);
        }
        return StepOutputs { firstArray, hOut, cOut };
    };

    // Needs the projected frame as well as the model; without a frame the step falls through to
    // the next path.
    if (models.decoderJointNoEncProj && projectedStep) {
        inputs.emplace("encoder_proj", feature(projectedStep));
        auto const out = co_await call(
            models.decoderJointNoEncProj, models.decoderJointNoEncProjPredictionOptions, std::move(inputs));
        auto const step = stateOf(out, "logits", messages.projectedFused);
        co_return NemotronMultilingualStepResult {
            static_cast<std::int32_t>(NemotronMultilingualArrays::argmaxIndex(*step.read)), step.hOut, step.cOut
        };
    }
    if (models.decoderJointArgmax) {
        inputs.emplace("encoder", feature(encoderStep));
        auto const out
            = co_await call(models.decoderJointArgmax, models.decoderJointArgmaxPredictionOptions, std::move(inputs));
        auto const step = stateOf(out, "token_id", messages.fusedArgmax);
        // This model has already chosen the class, so the single element is read as the id and no
        // argmax is run.
        co_return NemotronMultilingualStepResult { detail::tokenIdElement(*step.read, "\"token_id\""), step.hOut,
            step.cOut };
    }
    if (models.decoderJoint) {
        inputs.emplace("encoder", feature(encoderStep));
        auto const out = co_await call(models.decoderJoint, models.decoderJointPredictionOptions, std::move(inputs));
        auto const step = stateOf(out, "logits", messages.fused);
        co_return NemotronMultilingualStepResult {
            static_cast<std::int32_t>(NemotronMultilingualArrays::argmaxIndex(*step.read)), step.hOut, step.cOut
        };
    }
    // Two predictions make one step: the decoder's first output step feeds the joint along with
    // the encoder frame. The new state comes from the decoder, as the joint gives only logits.
    if (models.decoder && models.joint) {
        auto const decoded = co_await call(models.decoder, models.decoderPredictionOptions, std::move(inputs));
        auto const step = stateOf(decoded, "decoder_out", messages.decoder);
        std::map<std::string, std::shared_ptr<MLFeatureValue>> jointInputs;
        jointInputs.emplace("encoder", feature(encoderStep));
        jointInputs.emplace("decoder", feature(NemotronMultilingualArrays::firstDecoderStep(*step.read)));
        auto const joined = co_await call(models.joint, models.jointPredictionOptions, std::move(jointInputs));
        auto const logits = joined.get("logits");
        if (!logits) {
            throw ASRError::processingFailed(messages.joint);
        }
        co_return NemotronMultilingualStepResult {
            static_cast<std::int32_t>(NemotronMultilingualArrays::argmaxIndex(*logits)), step.hOut, step.cOut
        };
    }
    // Also reached when the projected model is the only one loaded and no projected frame was
    // given.
    throw ASRError::processingFailed(noDecodePath);
}

// Must be called for non-blank tokens only, because it advances the state and makes this token the
// next step's input.
void emitToken(NemotronMultilingualStreamingConfig const& config, NemotronMultilingualTokenizer const& tokenizer,
    NemotronMultilingualStepResult const& step, std::int64_t frame, NemotronMultilingualDecodeState& state)
{
    state.accumulatedTokenIds.push_back(step.tokenId);
    if (auto timing = tokenTiming(config, tokenizer, step.tokenId, frame)) {
        state.accumulatedTokenTimings.push_back(std::move(*timing));
    }
    state.hState = step.hOut;
    state.cState = step.cOut;
    state.lastToken = step.tokenId;
    // Only the first tag sets the language; later ones are still recorded as ids. "<en-US>"
    // becomes "en-US", and a piece without both brackets is kept whole.
    if (config.langTagTokenIds.contains(step.tokenId) && !state.firstDetectedLanguage) {
        if (auto text = tokenizer.rawToken(step.tokenId)) {
            auto code = *text;
            if (code.size() >= 2 && code.front() == '<' && code.back() == '>') {
                code = code.substr(1, code.size() - 2);
            }
            state.firstDetectedLanguage = std::move(code);
        }
    }
}

// Each token is given the length of one frame: stream frame 25 starts at 25 * 0.08 = 2.0 s and
// ends at 2.08 s. Tokens from the same frame therefore share their times. An id the tokenizer does
// not know gets empty text.
std::optional<TokenTiming> tokenTiming(NemotronMultilingualStreamingConfig const& config,
    NemotronMultilingualTokenizer const& tokenizer, std::int64_t tokenId, std::int64_t frame)
{
    if (config.langTagTokenIds.contains(tokenId)) {
        return std::nullopt;
    }
    auto const start = static_cast<double>(frame) * frameSeconds;
    return TokenTiming { tokenizer.rawToken(tokenId).value_or(""), tokenId, start, start + frameSeconds, 1.0F };
}

// `state` is a reference held across suspensions, so the caller must keep it alive and leave it
// alone until the task ends. The other arguments are held by the coroutine itself.
lumora::Task<bool> decodeFrames(NemotronMultilingualDecodeModels models, NemotronMultilingualStreamingConfig config,
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer, Array encoded, Array projected,
    std::int64_t frameBase, NemotronMultilingualDecodeState& state)
{
    if (!encoded || encoded->shape().size() != 3) {
        throw ASRError::processingFailed("\"encoded\" must be [1, D, T]");
    }
    auto const frames = encoded->shape()[2];
    // All steps work on this copy. It shares the state arrays with the original, but emitToken
    // replaces those pointers and does not write into the arrays.
    auto working = state;
    bool emitted = false;
    for (std::int64_t t = 0; t < frames; ++t) {
        auto const encoderStep = NemotronMultilingualArrays::copyEncoderFrame(*encoded, t, models.encoderStepBuf);
        Array projectedStep;
        // The projected frame is copied only when a model that reads it is loaded.
        if (projected && models.decoderJointNoEncProj) {
            projectedStep = NemotronMultilingualArrays::copyProjectedFrame(*projected, t, models.encoderProjStepBuf);
        }
        // The encoder frame stays the same while token and state move on. After ten tokens without
        // a blank the loop goes to the next frame, so one frame cannot hold up the chunk.
        for (int symbols = 0; symbols < maxSymbolsPerFrame; ++symbols) {
            auto const step = co_await decodeStep(
                models, encoderStep, projectedStep, working.lastToken, working.hState, working.cState);
            // A blank ends the frame and its state is dropped, so the next frame starts from the
            // state of the last emitted token.
            if (step.tokenId == config.blankIdx) {
                break;
            }
            emitted = true;
            emitToken(config, *tokenizer, step, frameBase + t, working);
        }
    }
    // Reached only when no step threw, which is what makes a retry start from the old state.
    state = std::move(working);
    co_return emitted;
}

} // namespace NemotronMultilingualFrameDecode

} // namespace velquor
