/*
 * Decodes a chunk greedily with fewer model calls by scoring a window of frames against one
 * decoder output. This works because a blank leaves the decoder's token and state as they were, so
 * that output holds for each frame up to the first non-blank one. speculativeDecode emits that
 * token, drains the rest of its frame with decodeStep, and opens the next window on the following
 * frame. When the batched path cannot be used it hands the chunk to decodeFrames. The window
 * tensor and the step buffers are reused, so chunks sharing them must be decoded one at a time.
 */
#include "engine/asr/multilingual/NemotronMultilingualSpeculativeDecode.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelDescription.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using lumora::coreml::MLPredictionOptions;
using SpeculativeArray = std::shared_ptr<MLMultiArray>;
using SpeculativeInputs = std::map<std::string, std::shared_ptr<MLFeatureValue>>;

// Row copies and pointer steps use this fixed width, so a projection of another width must not
// reach them; speculativeDecode turns it away first.
constexpr auto projectedRowWidth = NemotronMultilingualSpeculativeDecode::projectedWidth;
// The starting point for the search of the largest logit. A value must be strictly above it to
// win, so minus infinity and NaN never do.
constexpr float mostNegativeLogit = -std::numeric_limits<float>::max();

// Filled by position, so the order must follow the fields of the struct: projected fused, fused
// argmax, fused, decoder, joint.
NemotronMultilingualStepMessages const speculativeDrainMessages { "Drain B3+B1 failed", "Drain B2 failed",
    "Drain B1 failed", "Drain decoder failed", "Drain joint failed" };

// Runs one prediction on named arrays, with default options when none are given.
lumora::Task<std::shared_ptr<MLFeatureProvider>> evaluateSpeculative(
    std::shared_ptr<MLModel const> model, std::optional<MLPredictionOptions> options, SpeculativeInputs inputs)
{
    std::shared_ptr<MLFeatureProvider const> provider
        = std::make_shared<MLDictionaryFeatureProvider const>(std::move(inputs));
    MLPredictionOptions chosen = options.value_or(MLPredictionOptions {});
    auto result = co_await model->predictionAsync(std::move(provider), std::move(chosen));
    co_return result;
}

// Describes an array for error messages, as its shape followed by its data type.
std::string speculativeShape(MLMultiArray const& array)
{
    std::string text = "[";
    for (std::size_t i = 0; i < array.shape().size(); ++i) {
        text += (i ? ", " : "") + std::to_string(array.shape()[i]);
    }
    return text + "] " + std::string(lumora::coreml::name(array.dataType()));
}

// Element `offset` (in elements from the data pointer) read through the array's own type.
float speculativeElement(MLMultiArray const& array, std::int64_t offset)
{
    // The cast must match the stored type, because the offset counts elements and not bytes. A
    // type outside these cases reads as 0.
    switch (array.dataType()) {
    case MLMultiArrayDataType::float16:
        return lumora::coreml::halfToFloat(static_cast<std::uint16_t const*>(array.dataPointer())[offset]);
    case MLMultiArrayDataType::float32:
        return static_cast<float const*>(array.dataPointer())[offset];
    case MLMultiArrayDataType::float64:
        return static_cast<float>(static_cast<double const*>(array.dataPointer())[offset]);
    case MLMultiArrayDataType::int32:
        return static_cast<float>(static_cast<std::int32_t const*>(array.dataPointer())[offset]);
    }
    return 0;
}

// Rows [start, start + length) of the [1, T, 640] projection into the first rows of the contiguous [1, K, 640]
// batch, zeros after them.
void fillWindowBatch(MLMultiArray& batch, MLMultiArray const& projected, std::int64_t start, std::int64_t length)
{
    // Writes through a plain float pointer, so the batch must be contiguous float32, as
    // windowBatchTensor ensures. `length` must not exceed the batch's rows; the caller limits it
    // to the window.
    auto* out = static_cast<float*>(batch.dataPointer());
    auto const rows = batch.shape()[1];
    auto const frameStride = projected.strides()[1];
    auto const channelStride = projected.strides()[2];
    std::array<std::int64_t, 3> const first { 0, start, 0 };
    // Where the window's first row begins. With start 5, a row stride of 640 and a channel stride
    // of 1 it is 3200 past the array's origin, and row 2 of the window is at 4480.
    auto const base = projected.memoryOffset(first);
    for (std::int64_t i = 0; i < length; ++i) {
        auto const row = base + i * frameStride;
        auto* into = out + i * projectedRowWidth;
        // A block copy is right only for floats that lie side by side. The row stride does not
        // matter, since each row is copied on its own.
        if (projected.dataType() == MLMultiArrayDataType::float32 && channelStride == 1) {
            std::memcpy(
                into, static_cast<float const*>(projected.dataPointer()) + row, projectedRowWidth * sizeof(float));
            continue;
        }
        for (std::int64_t j = 0; j < projectedRowWidth; ++j) {
            into[j] = speculativeElement(projected, row + j * channelStride);
        }
    }
    // The batch still holds the previous window's rows. For a window of 8 with 3 frames left, rows
    // 3 to 7 are cleared so that no old frames reach the joint.
    std::fill(out + length * projectedRowWidth, out + rows * projectedRowWidth, 0.0F);
}

void requireWindowLogits(MLMultiArray const& logits, std::int64_t positions)
{
    auto const& shape = logits.shape();
    auto const floating = logits.dataType() != MLMultiArrayDataType::int32;
    // windowClass indexes without checks, so this has to pass first. It asks for the positions in
    // use, not for the full window.
    if (!floating || shape.size() != 4 || shape[0] < 1 || shape[1] < positions || shape[2] < 1 || shape[3] < 1) {
        throw ASRError::processingFailed(
            "Speculative joint_noencproj_batched gave logits that are not floating-point [1, K, 1, V] of at least "
            + std::to_string(positions) + " positions and one class: " + speculativeShape(logits));
    }
}

SpeculativeArray windowBatchTensor(NemotronMultilingualBatchedJoint& batched, std::int64_t windowLength)
{
    auto const& kept = batched.encProjBatchReusable;
    // The kept tensor is reused only if type, layout and shape all match, so a changed window
    // length leads to a new one.
    if (kept && kept->dataType() == MLMultiArrayDataType::float32 && kept->isContiguous()
        && kept->shape() == std::vector<std::int64_t> { 1, windowLength, projectedRowWidth }) {
        return kept;
    }
    // Stored with the joint so that the next chunk finds it.
    batched.encProjBatchReusable
        = MLMultiArray::make({ 1, windowLength, projectedRowWidth }, MLMultiArrayDataType::float32);
    return batched.encProjBatchReusable;
}

} // namespace

namespace NemotronMultilingualSpeculativeDecode {

std::int64_t windowLength(lumora::coreml::MLModelDescription const& batchedJoint)
{
    auto const* input = batchedJoint.input("encoder_proj");
    // The second dimension of the input is the window: [1, 8, 640] gives 8. A missing input, a
    // shorter shape or a size that is not positive gives the default.
    if (input && input->shape.size() >= 2 && input->shape[1] > 0) {
        return input->shape[1];
    }
    return defaultWindowLength;
}

// Unlike argmaxIndex, this gives the blank when no logit can win, and does not throw. Both
// branches below return the first of equal values.
std::int64_t windowClass(MLMultiArray const& logits, std::int64_t position, std::int64_t blank)
{
    auto const classes = logits.shape()[3];
    auto const classStride = logits.strides()[3];
    std::array<std::int64_t, 4> const first { 0, position, 0, 0 };
    // Positions are found through the array's strides, so padding between them does no harm.
    auto const base = logits.memoryOffset(first);
    if (logits.dataType() == MLMultiArrayDataType::float32 && classStride == 1) {
        // Contiguous: the largest value first, then its first index.
        auto const* row = static_cast<float const*>(logits.dataPointer()) + base;
        // Finding the value and its index in two passes keeps this loop to a plain maximum. For {
        // -1, 3, 3 } it finds 3, and the search then returns index 1.
        float largest = mostNegativeLogit;
        for (std::int64_t v = 0; v < classes; ++v) {
            largest = row[v] > largest ? row[v] : largest;
        }
        // Nothing rose above the starting value, for instance because the whole row is NaN.
        if (largest == mostNegativeLogit) {
            return blank;
        }
        return std::find(row, row + classes, largest) - row;
    }
    std::int64_t candidate = blank;
    float best = mostNegativeLogit;
    for (std::int64_t v = 0; v < classes; ++v) {
        auto const value = speculativeElement(logits, base + v * classStride);
        // The strict comparison keeps the first of equal values and passes over NaN.
        if (value > best) {
            best = value;
            candidate = v;
        }
    }
    return candidate;
}

// `batched`, `state` and `statistics` are references held across suspensions, so they must outlive
// the task.
lumora::Task<bool> speculativeDecode(NemotronMultilingualDecodeModels models, NemotronMultilingualBatchedJoint& batched,
    NemotronMultilingualStreamingConfig config, std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer,
    SpeculativeArray encoded, SpeculativeArray projected, std::int64_t frameBase,
    NemotronMultilingualDecodeState& state, NemotronMultilingualSpeculativeStatistics& statistics)
{
    if (!encoded || encoded->shape().size() != 3) {
        throw ASRError::processingFailed("\"encoded\" must be [1, D, T]");
    }
    // True only for a projection of rank three; an absent one or one of another rank is dealt with
    // further down.
    auto const otherWidth = projected && projected->shape().size() == 3 && projected->shape()[2] != projectedRowWidth;
    // The flag lives with the joint, so the warning is logged once and not for each chunk.
    if (otherWidth && !batched.otherWidthReported) {
        batched.otherWidthReported = true;
        AppLogger const logger("NemotronMultilingualStreaming");
        logger.warning("Projected encoder frames of width " + std::to_string(projected->shape()[2])
            + " do not fit the batched joint's 640; decoding frame by frame");
    }
    // The window path needs the bare decoder, the batched joint and a projection of the right
    // width. Otherwise decodeFrames does the whole chunk, including the update of `state`, and the
    // statistics stay as they are.
    if (!models.decoder || !batched.jointNoEncProjBatched || !projected || otherWidth) {
        auto const perFrame = co_await NemotronMultilingualFrameDecode::decodeFrames(
            std::move(models), std::move(config), std::move(tokenizer), encoded, projected, frameBase, state);
        co_return perFrame;
    }
    auto const frames = encoded->shape()[2];
    auto const& projectedShape = projected->shape();
    // The projection may have more rows than the encoder has frames, but not fewer, as the windows
    // read a row for each frame.
    if (projectedShape.size() != 3 || projectedShape[0] < 1 || projectedShape[1] < frames) {
        throw ASRError::processingFailed("\"encoder_proj\" must be [1, T, 640] for " + std::to_string(frames)
            + " frames: " + speculativeShape(*projected));
    }
    if (frames < 1) {
        co_return false;
    }
    auto const window = batched.jointNoEncProjBatchedK > 0 ? batched.jointNoEncProjBatchedK : defaultWindowLength;
    auto const batch = windowBatchTensor(batched, window);
    auto const jointModel = batched.jointNoEncProjBatched;
    auto const jointOptions = batched.jointNoEncProjBatchedPredictionOptions;
    auto const blank = config.blankIdx;

    // Tokens go into this copy, so a failure in a later window leaves the caller's state as it
    // was.
    auto working = state;
    bool emitted = false;
    std::int64_t start = 0;
    while (start < frames) {
        // The last window may be short: 10 frames with a window of 4 and no tokens give lengths 4,
        // 4 and 2.
        auto const length = std::min(frames - start, window);
        SpeculativeArray tokenInput = models.tokenInputBuf;
        // The kept array must carry the latest token before each decoder call, as the drain steps
        // below may have written to it too.
        if (tokenInput) {
            tokenInput->setValue(0, working.lastToken);
        } else {
            tokenInput = detail::int32Array({ 1, 1 }, working.lastToken);
        }
        auto const tokenLength = models.tokenLenBuf ? models.tokenLenBuf : detail::int32Array({ 1 }, 1);
        SpeculativeInputs decoderInputs;
        decoderInputs.emplace("token", MLFeatureValue::make(tokenInput));
        decoderInputs.emplace("token_length", MLFeatureValue::make(tokenLength));
        decoderInputs.emplace("h_in", MLFeatureValue::make(working.hState));
        decoderInputs.emplace("c_in", MLFeatureValue::make(working.cState));
        // One decoder call serves the whole window. Its state is used only if a token is found.
        auto const decoded
            = co_await evaluateSpeculative(models.decoder, models.decoderPredictionOptions, std::move(decoderInputs));
        auto const decoderOut = detail::outputArray(*decoded, "decoder_out");
        auto const hOut = detail::outputArray(*decoded, "h_out");
        auto const cOut = detail::outputArray(*decoded, "c_out");
        if (!decoderOut || !hOut || !cOut) {
            throw ASRError::processingFailed("Speculative decoder failed");
        }
        auto const slice = NemotronMultilingualArrays::firstDecoderStep(*decoderOut);

        fillWindowBatch(*batch, *projected, start, length);
        SpeculativeInputs jointInputs;
        jointInputs.emplace("encoder_proj", MLFeatureValue::make(batch));
        jointInputs.emplace("decoder", MLFeatureValue::make(slice));
        auto const joined = co_await evaluateSpeculative(jointModel, jointOptions, std::move(jointInputs));
        auto const logits = detail::outputArray(*joined, "logits");
        if (!logits) {
            throw ASRError::processingFailed("Speculative joint_noencproj_batched failed");
        }
        requireWindowLogits(*logits, length);

        std::int64_t hit = -1;
        std::int64_t hitClass = blank;
        // Stops at the first non-blank position. Later ones were scored without that token, so
        // their classes mean nothing now. Padding rows past `length` are not looked at.
        for (std::int64_t i = 0; i < length && hit < 0; ++i) {
            auto const chosen = windowClass(*logits, i, blank);
            if (chosen != blank) {
                hit = i;
                hitClass = chosen;
            }
        }
        ++statistics.specWindowsTotal;
        // No token was found, so the decoder's new state is dropped and the next window starts
        // from the same token and state.
        if (hit < 0) {
            ++statistics.specWindowsAllBlank;
            start += length;
            continue;
        }
        ++statistics.specWindowsHitNonBlank;
        auto const frame = start + hit;
        // Pairs the token with the state of the decoder call that led to it, as a single
        // decodeStep would.
        NemotronMultilingualStepResult const first { static_cast<std::int32_t>(hitClass), hOut, cOut };
        // `frame` counts within the chunk; adding frameBase gives the stream frame the timing is
        // built on.
        NemotronMultilingualFrameDecode::emitToken(config, *tokenizer, first, frameBase + frame, working);
        emitted = true;

        auto const encoderStep = NemotronMultilingualArrays::copyEncoderFrame(*encoded, frame, models.encoderStepBuf);
        SpeculativeArray projectedStep;
        if (models.decoderJointNoEncProj) {
            projectedStep
                = NemotronMultilingualArrays::copyProjectedFrame(*projected, frame, models.encoderProjStepBuf);
        }
        // Starts at 1 because the window's token was this frame's first symbol. At most nine more
        // follow, which keeps the limit of ten that decodeFrames has.
        for (int drained = 1; drained < NemotronMultilingualFrameDecode::maxSymbolsPerFrame; ++drained) {
            auto const step = co_await NemotronMultilingualFrameDecode::decodeStep(models, encoderStep, projectedStep,
                working.lastToken, working.hState, working.cState, speculativeDrainMessages);
            if (step.tokenId == blank) {
                break;
            }
            NemotronMultilingualFrameDecode::emitToken(config, *tokenizer, step, frameBase + frame, working);
        }
        // The next window begins right after the frame with the token, not after the whole window.
        // With a window of 4 starting at 4 and a hit at position 2, frame 6 is finished and frame
        // 7 is scored again with the new decoder output.
        start = frame + 1;
    }
    // Handing over the state last means that a chunk that failed can be decoded again without
    // repeating tokens.
    state = std::move(working);
    co_return emitted;
}

} // namespace NemotronMultilingualSpeculativeDecode

} // namespace velquor
