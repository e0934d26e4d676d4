/*
 * Turns an encoder output into tokens greedily: for each frame it asks the models for the next
 * token, until a blank, the per-frame limit or the end-of-utterance token moves it on or stops it.
 * decodeWithEOU() works on a copy of the stored state and puts it back just before it returns, so
 * an exception on the way changes nothing. step() picks the fused model or the decoder and joint
 * pair; both give the same Step, so the loop does not know which one ran.
 */
#include "engine/asr/streaming/RnntDecoder.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/RnntDecoderError.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"

#include <algorithm>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

constexpr char const* eouRole = "RNNT decoder";

// Throws instead of returning null, so callers may dereference the result at once.
std::shared_ptr<MLMultiArray> required(MLFeatureProvider const& features, std::string const& name)
{
    auto array = detail::outputArray(features, name);
    if (!array) {
        throw RnntDecoderError::missingOutput(name);
    }
    return array;
}

// The last time step of a [1, H, T'] output with T' of 2 or more; any other output goes on unchanged.
std::shared_ptr<MLMultiArray> lastDecoderStep(std::shared_ptr<MLMultiArray> output)
{
    auto const& shape = output->shape();
    if (shape.size() != 3 || shape[2] < 2) {
        return output;
    }
    // Steps count from zero: with T' of 3 this takes step 2.
    return detail::encoderFrame(*output, shape[2] - 1);
}

} // namespace

RnntDecoder::RnntDecoder(std::shared_ptr<lumora::coreml::MLModel> decoderModel,
    std::shared_ptr<lumora::coreml::MLModel> jointModel, std::shared_ptr<lumora::coreml::MLModel> fusedModel)
    : decoderModel_(std::move(decoderModel))
    , jointModel_(std::move(jointModel))
    , fusedModel_(std::move(fusedModel))
    , state_(zeroState())
{
}

// h and c get an array each. The initialisers follow the member order of State.
RnntDecoder::State RnntDecoder::zeroState()
{
    return { MLMultiArray::make({ layers, 1, hiddenSize }, MLMultiArrayDataType::float32),
        MLMultiArray::make({ layers, 1, hiddenSize }, MLMultiArrayDataType::float32), blankId };
}

void RnntDecoder::resetState() { state_ = zeroState(); }

RnntDecoder::DecodeResult RnntDecoder::decodeWithEOU(MLMultiArray const& encoderOutput, std::int64_t /*timeOffset*/,
    std::int64_t skipFrames, std::optional<std::int64_t> validOutLen)
{
    detail::requireEncoderOutput(encoderOutput, eouRole);
    if (skipFrames < 0) {
        throw ASRError::processingFailed(
            std::string(eouRole) + " skipFrames must not be negative, got " + std::to_string(skipFrames));
    }
    auto const frames = encoderOutput.shape()[2];
    // A validOutLen beyond the output is cut to its frames: T = 10, validOutLen 8 and skipFrames 2
    // decode frames 2 to 7. When the limit is not above skipFrames the loop does not run, and the
    // result is empty with the state unchanged.
    auto const limit = validOutLen ? std::min(frames, *validOutLen) : frames;
    DecodeResult result;
    // Copies the pointers, not the arrays, which the steps below replace rather than write to.
    State working = state_;
    for (std::int64_t t = skipFrames; t < limit; ++t) {
        auto const encoderStep = detail::encoderFrame(encoderOutput, t);
        // The limit ends a frame on which the model gives no blank: 10 frames yield at most 20
        // tokens.
        for (std::int64_t symbol = 0; symbol < maxSymbolsPerStep; ++symbol) {
            auto next = step(working, encoderStep);
            // The end token goes neither into the result nor into the state: what is stored is the
            // state before this step, with the last emitted token. Later frames stay undecoded.
            if (next.token == eouId) {
                result.eouDetected = true;
                state_ = std::move(working);
                return result;
            }
            // A blank drops the step's h and c outputs: the state moves on just with an emitted
            // token, so the next frame starts from the same state.
            if (next.token == blankId) {
                break;
            }
            result.tokenIds.push_back(next.token);
            result.tokenFrames.push_back(t);
            working = { std::move(next.hOut), std::move(next.cOut), next.token };
        }
    }
    state_ = std::move(working);
    return result;
}

RnntDecoder::Step RnntDecoder::step(State const& state, std::shared_ptr<MLMultiArray> const& encoderStep) const
{
    return fusedModel_ ? fusedStep(state, encoderStep) : separateStep(state, encoderStep);
}

RnntDecoder::Step RnntDecoder::fusedStep(State const& state, std::shared_ptr<MLMultiArray> const& encoderStep) const
{
    MLDictionaryFeatureProvider const input(
        { { "targets", MLFeatureValue::make(detail::int32Array({ 1, 1 }, state.lastToken)) },
            { "h_in", MLFeatureValue::make(state.hState) }, { "c_in", MLFeatureValue::make(state.cState) },
            { "encoder_step", MLFeatureValue::make(encoderStep) } });
    auto const output = fusedModel_->prediction(input);
    auto const token = detail::tokenIdElement(*required(*output, "token_id"), eouRole);
    auto hOut = required(*output, "h_out");
    auto cOut = required(*output, "c_out");
    return { token, std::move(hOut), std::move(cOut) };
}

RnntDecoder::Step RnntDecoder::separateStep(State const& state, std::shared_ptr<MLMultiArray> const& encoderStep) const
{
    // target_length is 1 because targets holds the one last token.
    MLDictionaryFeatureProvider const decoderInput(
        { { "targets", MLFeatureValue::make(detail::int32Array({ 1, 1 }, state.lastToken)) },
            { "target_length", MLFeatureValue::make(detail::int32Array({ 1 }, 1)) },
            { "h_in", MLFeatureValue::make(state.hState) }, { "c_in", MLFeatureValue::make(state.cState) } });
    auto const decoderOutput = decoderModel_->prediction(decoderInput);
    auto decoded = required(*decoderOutput, "decoder");
    // Checked before the output is handed on to the joint model.
    detail::requireFloatDecoderOutput(*decoded, eouRole);
    MLDictionaryFeatureProvider const jointInput({ { "encoder_step", MLFeatureValue::make(encoderStep) },
        { "decoder_step", MLFeatureValue::make(lastDecoderStep(std::move(decoded))) } });
    auto const jointOutput = jointModel_->prediction(jointInput);
    auto const token = detail::tokenIdElement(*required(*jointOutput, "token_id"), eouRole);
    // The new state comes from the decoder's output; the joint model gives just the token.
    auto hOut = required(*decoderOutput, "h_out");
    auto cOut = required(*decoderOutput, "c_out");
    return { token, std::move(hOut), std::move(cOut) };
}

} // namespace velquor
