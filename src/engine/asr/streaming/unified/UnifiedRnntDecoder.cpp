/*
 * Decodes encoder frames greedily into tokens, carrying the recurrent state from one decode() call
 * to the next so that a stream can be fed window by window. For each frame the joint model picks a
 * token from the encoder frame and the decoder's output; a blank moves on to the next frame, while
 * any other token is emitted and run through the decoder. The helpers leave the members alone:
 * decode() works on local copies and stores them at the end. reset() starts a new stream.
 */
#include "engine/asr/streaming/unified/UnifiedRnntDecoder.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/asr/streaming/unified/UnifiedDecoderFeatureProvider.hpp"
#include "engine/asr/streaming/unified/UnifiedJointDecisionFeatureProvider.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"

namespace velquor {
namespace {

using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

constexpr char const* unifiedRole = "Unified decoder";

} // namespace

UnifiedRnntDecoder::UnifiedRnntDecoder(std::shared_ptr<lumora::coreml::MLModel> decoderModel,
    std::shared_ptr<lumora::coreml::MLModel> jointDecisionModel, UnifiedConfig config)
    : decoderModel_(std::move(decoderModel))
    , jointDecisionModel_(std::move(jointDecisionModel))
    , config_(config.validated())
{
    reset();
}

void UnifiedRnntDecoder::reset()
{
    // Both arrays are made before either member changes, so a failed allocation leaves the old
    // state whole.
    auto h = makeZeroState();
    auto c = makeZeroState();
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

std::shared_ptr<MLMultiArray> UnifiedRnntDecoder::makeZeroState() const
{
    // One batch entry per layer, filled explicitly so that the start state does not depend on what
    // a new array holds.
    auto state = MLMultiArray::make({ config_.decoderLayers, 1, config_.decoderHidden }, MLMultiArrayDataType::float32);
    fill(*state, 0.0);
    return state;
}

// Returns the decoder's output for `token` together with the state after it. The caller decides
// whether to adopt that state, which is what lets a blank discard it.
UnifiedRnntDecoder::DecoderStep UnifiedRnntDecoder::runDecoder(
    std::int32_t token, std::shared_ptr<MLMultiArray> const& hIn, std::shared_ptr<MLMultiArray> const& cIn) const
{
    UnifiedDecoderFeatureProvider const input({ "targets", "target_length", "h_in", "c_in" }, MLFeatureValue::make(hIn),
        MLFeatureValue::make(cIn), MLFeatureValue::make(detail::int32Array({ 1, 1 }, token)),
        MLFeatureValue::make(detail::int32Array({ 1 }, 1)));
    auto const output = decoderModel_->prediction(input);
    auto decoded = detail::outputArray(*output, "decoder");
    auto hOut = detail::outputArray(*output, "h_out");
    auto cOut = detail::outputArray(*output, "c_out");
    if (!decoded || !hOut || !cOut) {
        throw ASRError::processingFailed("Unified decoder failed");
    }
    detail::requireFloatDecoderOutput(*decoded, unifiedRole);
    return { std::move(decoded), std::move(hOut), std::move(cOut) };
}

// The token is required and its absence throws, but the probability is optional and falls back to
// 0, so a 0 can also mean that the model gave none.
std::pair<std::int32_t, float> UnifiedRnntDecoder::runJoint(
    std::shared_ptr<MLMultiArray> const& encoderStep, std::shared_ptr<MLMultiArray> const& decoderStep) const
{
    UnifiedJointDecisionFeatureProvider const input(
        { "encoder_step", "decoder_step" }, MLFeatureValue::make(encoderStep), MLFeatureValue::make(decoderStep));
    auto const output = jointDecisionModel_->prediction(input);
    auto const tokenId = detail::outputArray(*output, "token_id");
    if (!tokenId) {
        throw ASRError::processingFailed("Unified joint decision missing token_id");
    }
    auto const token = detail::tokenIdElement(*tokenId, unifiedRole);
    auto const tokenProb = detail::outputArray(*output, "token_prob");
    // An empty probability is as good as none.
    float const prob = tokenProb && tokenProb->count() > 0 ? static_cast<float>(tokenProb->value(0)) : 0.0F;
    return { token, prob };
}

std::vector<UnifiedRnntDecoder::Emission> UnifiedRnntDecoder::decode(
    MLMultiArray const& encoderOutput, std::int64_t startFrame, std::int64_t endFrame, std::int64_t frameOffset)
{
    // Has to precede the read of the third dimension.
    detail::requireEncoderOutput(encoderOutput, unifiedRole);
    auto const frames = encoderOutput.shape()[2];
    if (startFrame < 0 || startFrame > endFrame || endFrame > frames) {
        throw ASRError::processingFailed("Unified decoder frame range " + std::to_string(startFrame) + " ..< "
            + std::to_string(endFrame) + " is outside 0 ... " + std::to_string(frames));
    }
    // If a model call throws midway, the members still hold the state from before this call, and
    // the emissions gathered so far are lost.
    auto h = hState_;
    auto c = cState_;
    auto k = lastToken_;
    // The stored state is the one before lastToken_ was consumed, so this run rebuilds the output
    // that the previous call ended with.
    auto [dec, nextH, nextC] = runDecoder(k, h, c);
    std::vector<Emission> emissions;
    // An empty range has still run the decoder once, so its errors surface, but the state stays as
    // it was.
    if (startFrame == endFrame) {
        return emissions;
    }
    for (std::int64_t t = startFrame; t < endFrame; ++t) {
        auto const encoderStep = detail::encoderFrame(encoderOutput, t);
        // The cap stops a frame that never yields a blank from looping for ever. At 0 the joint
        // model is not run and nothing is emitted.
        for (std::int64_t remaining = config_.maxSymbolsPerFrame; remaining > 0; --remaining) {
            auto const [token, prob] = runJoint(encoderStep, dec);
            if (token == config_.blankIdx) {
                break;
            }
            // The offset shifts a frame of this array onto the caller's own count: frame 5 with an
            // offset of 70 is reported as 75.
            emissions.push_back({ token, t + frameOffset, prob });
            // Adopts the state that already includes the previous token, then feeds the new one.
            // From state h0 and a blank, emitting 7 makes h the state after the blank and k 7, and
            // the run below gives the output after 7.
            h = nextH;
            c = nextC;
            k = token;
            std::tie(dec, nextH, nextC) = runDecoder(k, h, c);
        }
    }
    // Stores the state and token as a pair: the state has not yet consumed the token, and the next
    // call's first decoder run does that. Saving nextH and nextC here would feed the last token
    // twice.
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = k;
    return emissions;
}

} // namespace velquor
