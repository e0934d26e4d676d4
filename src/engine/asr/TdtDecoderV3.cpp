/*
 * Decodes one chunk of encoder frames into tokens with a greedy loop over the joint and the
 * prediction network. decode() picks the start frame and the decodable length, then builds a
 * DecodingCall that works directly on the caller's state. That call primes a fresh state, runs the
 * main pass, flushes on the last chunk and writes the state back for the next call. The stored
 * projection in `state_.predictorOutput` links the steps: feed() replaces it after a token, and
 * blanks leave it as it is.
 */
#include "engine/asr/TdtDecoderV3.hpp"

#include "engine/asr/EncoderFrameView.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>

namespace velquor {
namespace {

using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;

// One token or blank from the joint, after the filters.
struct Prediction {
    std::int64_t token = 0;
    float confidence = 0;
    std::int64_t duration = 0; // frames, from the bins
};

void throwIfStopped(std::stop_token const& stopToken)
{
    if (stopToken.stop_requested()) {
        throw lumora::CancelledError {};
    }
}

bool isPunctuation(std::int64_t token)
{
    auto const& ids = ASRConstants::punctuationTokens;
    return std::find(ids.begin(), ids.end(), token) != ids.end();
}

// The values of one decoding call and its steps, over the caller's state.
class DecodingCall {
public:
    // `provider_` shares the step arrays in `arrays_`, so what is written there before a
    // prediction is what the joint model reads.
    DecodingCall(TdtDecoderV3& decoder, EncoderFrameView const& view, MLModel const& decoderModel,
        MLModel const& jointModel, TdtDecoderState& state, std::optional<Language> language,
        TokenVocabulary const* vocabulary, std::stop_token stopToken)
        : config_(decoder.config)
        , tdt_(decoder.config.tdtConfig)
        , inference_(decoder.modelInference)
        , view_(view)
        , decoderModel_(decoderModel)
        , jointModel_(jointModel)
        , state_(state)
        , language_(language)
        , vocabulary_(vocabulary)
        , stopToken_(std::move(stopToken))
        , arrays_(TdtWorkingArrays::make(config_.encoderHiddenSize))
        , provider_(arrays_.encoderStep, arrays_.decoderStep)
        , encoderStepStride_(arrays_.encoderStep->strides()[1])
        , hypothesis_(state)
        , lastToken_(state.lastToken)
    {
        hypothesis_.lastToken = state.lastToken;
    }

    TdtHypothesis run(std::int64_t start, std::int64_t length, bool isLastChunk, std::int64_t globalFrameOffset,
        std::optional<std::int64_t> emitFromGlobalFrame)
    {
        length_ = length;
        last_ = length - 1;
        globalFrameOffset_ = globalFrameOffset;
        emitFromGlobalFrame_ = emitFromGlobalFrame;
        primeFreshState();
        auto const t = mainPass(start);
        if (isLastChunk) {
            // The flush must come before the write-back, because it can still change the last
            // token and the recurrent state.
            flush(t);
            // With no projection kept, a later call on this state recomputes it from the last
            // token, or primes again when there is none.
            state_.predictorOutput.reset();
        }
        writeBack(t, isLastChunk);
        // The result is a member, so it needs an explicit move; the object is spent after one run.
        return std::move(hypothesis_);
    }

private:
    std::int64_t blankId() const { return tdt_.blankId; }

    void primeFreshState()
    {
        // Either value means the stream has already started, and zeroing the arrays would lose its
        // context.
        if (state_.lastToken || state_.predictorOutput) {
            return;
        }
        zeroElements(*state_.hiddenState);
        zeroElements(*state_.cellState);
        // A blank stands in for the missing previous token, which gives the first joint decision a
        // projection to work with.
        auto [outputs, updated] = runDecoder(blankId(), state_);
        state_.predictorOutput = TdtModelInference::requireMultiArray(*outputs, "decoder", "Invalid decoder output");
        updated.predictorOutput.reset();
        hypothesis_.decState = std::move(updated);
    }

    std::pair<std::shared_ptr<lumora::coreml::MLFeatureProvider>, TdtDecoderState> runDecoder(
        std::int64_t token, TdtDecoderState const& on)
    {
        return inference_.runDecoder(token, on, decoderModel_, arrays_.targets, arrays_.targetLength, stopToken_);
    }

    // The state advanced during this call if there is one, else the caller's.
    TdtDecoderState workingState() const { return hypothesis_.decState ? *hypothesis_.decState : state_; }

    // Puts the current label's projection into the decoder step: the stored one, or a fresh run of the network
    // (used for this position only).
    void loadProjection(std::int64_t label)
    {
        auto projection = state_.predictorOutput;
        // Missing after a call that ended on punctuation or on the last chunk. The updated state
        // is dropped here; only feed() stores one.
        if (!projection) {
            auto [outputs, updated] = runDecoder(label, workingState());
            projection = TdtModelInference::requireMultiArray(*outputs, "decoder", "Invalid decoder output");
        }
        TdtModelInference::prepareDecoderStep(*projection, arrays_.decoderStep);
    }

    Prediction joint(std::int64_t frame, bool filtered)
    {
        auto decision = inference_.runJointDecision(frame, view_, *arrays_.encoderStep, encoderStepStride_, jointModel_,
            provider_, arrays_, language_.has_value(), stopToken_);
        Prediction prediction { decision.tokenId, confidenceOf(decision.probability), 0 };
        if (filtered) {
            applyFilters(prediction, decision);
        }
        // The duration comes from the joint's own decision, even when a filter has replaced the
        // token.
        prediction.duration = durationFromBin(decision.durationIndex, tdt_.durationBins);
        return prediction;
    }

    void applyFilters(Prediction& prediction, TdtJointDecision const& decision) const
    {
        applyScriptFilter(prediction.token, prediction.confidence, decision.topKIds, decision.topKLogits, language_,
            vocabulary_, blankId());
        // The second filter runs only for Latin-script languages other than English, and needs
        // both top-k lists and a vocabulary.
        if (language_ && script(*language_) == Script::latin && *language_ != Language::english && decision.topKIds
            && decision.topKLogits && vocabulary_) {
            applySuppressedTokenFilter(prediction.token, prediction.confidence, *decision.topKIds, *decision.topKLogits,
                *vocabulary_, blankId());
        }
    }

    std::int64_t advanceOf(Prediction const& prediction) const
    {
        if (prediction.token == blankId()) {
            // A blank must move time by at least one frame, or the blank loop in mainPass() would
            // read the same frame forever.
            return prediction.duration == 0 ? 1 : prediction.duration;
        }
        return prediction.duration;
    }

    void record(Prediction const& prediction, std::int64_t globalFrame, std::int64_t duration)
    {
        // Tokens before the limit are left out of the result, but the callers still feed them, so
        // the prediction network keeps their context.
        if (emitFromGlobalFrame_ && globalFrame < *emitFromGlobalFrame_) {
            return;
        }
        hypothesis_.ySequence.push_back(prediction.token);
        hypothesis_.score += prediction.confidence;
        hypothesis_.timestamps.push_back(globalFrame);
        hypothesis_.tokenConfidences.push_back(prediction.confidence);
        hypothesis_.tokenDurations.push_back(duration);
    }

    // Feeds an emitted token to the prediction network and keeps its projection for the next position.
    void feed(std::int64_t token)
    {
        hypothesis_.lastToken = token;
        auto working = workingState();
        auto [outputs, updated] = runDecoder(token, working);
        // Carries over the old field as it was; the new projection goes to the caller's state
        // below, where loadProjection() looks.
        updated.predictorOutput = working.predictorOutput;
        hypothesis_.decState = std::move(updated);
        state_.predictorOutput = TdtModelInference::requireMultiArray(*outputs, "decoder", "Invalid decoder output");
    }

    // Returns the time index where the pass ended.
    std::int64_t mainPass(std::int64_t t)
    {
        // `t` is the time and may run past the end; `s` is the frame to read, held at the last
        // decodable one.
        std::int64_t s = std::min(t, last_);
        std::int64_t lastEmissionFrame = -1;
        std::int64_t symbolsAtFrame = 0;
        std::int64_t tokensThisCall = 0;
        while (t < length_) {
            throwIfStopped(stopToken_);
            loadProjection(lastToken_.value_or(blankId()));
            auto prediction = joint(s, true);
            if (prediction.token != blankId() && prediction.duration == 0) {
                // The first zero-duration token at a frame may stay there, the next must move on.
                // At t = 7, token A with duration 0 keeps t at 7; token B with duration 0 then
                // gets 1 and t becomes 8.
                prediction.duration = t == lastEmissionFrame && symbolsAtFrame > 0 ? 1 : 0;
            }
            auto advance = advanceOf(prediction);
            auto a = t + advance;
            s = std::min(a, last_);
            // Skips blanks without reloading the projection, since a blank is not fed to the
            // network. A blank of duration 2 at t = 4 makes the next read frame 6.
            while (a < length_ && prediction.token == blankId()) {
                t = a;
                throwIfStopped(stopToken_);
                prediction = joint(s, true);
                advance = advanceOf(prediction);
                a = t + advance;
                s = std::min(a, last_);
            }
            // A token counts only if its advance stays inside the length: with length 20, t = 18
            // and duration 3, `a` is 21 and the pass ends without recording or feeding it.
            if (a < length_ && prediction.token != blankId()) {
                // With a limit of 150, the 151st token ends the pass unrecorded and unfed, and
                // `lastToken_` stays at the 150th.
                if (++tokensThisCall > tdt_.maxTokensPerChunk) {
                    return a;
                }
                // Stamped with the frame where it was predicted, not the one time moves to.
                record(prediction, globalFrameOffset_ + t, advance);
                feed(prediction.token);
                bool forced = false;
                if (t == lastEmissionFrame) {
                    forced = ++symbolsAtFrame >= tdt_.maxSymbolsPerStep;
                } else if (tdt_.maxSymbolsPerStep > 1) {
                    symbolsAtFrame = 1;
                    lastEmissionFrame = t;
                } else {
                    forced = true;
                }
                // Adds one frame beyond the token's own advance. A limit of 1 forces this after
                // each recorded token, a limit of 2 after the second at one frame. The clamp to
                // `last_` keeps the final frame readable.
                if (forced) {
                    a = std::min(a + 1, last_);
                    s = a;
                    lastEmissionFrame = -1;
                    symbolsAtFrame = 0;
                }
                lastToken_ = prediction.token;
            }
            t = a;
        }
        return t;
    }

    // The frames the end-of-stream flush reads, in turn: where time stopped, the last frame, the one before it.
    std::int64_t flushFrame(std::int64_t iteration, std::int64_t f) const
    {
        // Time can stop beyond the frames the view holds, so each choice is capped. With 50 frames
        // in view, length 48 and f = 48, the reads are 48, 47, 46, and then the cycle repeats.
        auto const lastReadable = view_.count() - 1;
        switch (iteration % 3) {
        case 0:
            return std::min(lastReadable, f);
        case 1:
            return std::min(lastReadable, last_);
        default:
            return std::min(lastReadable, std::max<std::int64_t>(length_ - 2, 0));
        }
    }

    void flush(std::int64_t t)
    {
        auto f = t;
        std::int64_t blanks = 0;
        auto label = lastToken_.value_or(blankId());
        // Ends after the symbol limit or a run of blanks, whichever comes first; a token in
        // between restarts the blank count.
        for (std::int64_t i = 0; i < tdt_.maxSymbolsPerStep && blanks < tdt_.consecutiveBlankLimit; ++i) {
            throwIfStopped(stopToken_);
            loadProjection(label);
            // The language filters are not applied during the flush.
            auto const prediction = joint(flushFrame(i, f), false);
            if (prediction.token != blankId()) {
                // The timestamp follows `f`, held at the last decodable frame, even when the joint
                // read another frame of the cycle.
                record(prediction, globalFrameOffset_ + std::min(f, last_), prediction.duration);
                feed(prediction.token);
                lastToken_ = prediction.token;
                blanks = 0;
                label = prediction.token;
            } else {
                ++blanks;
            }
            // Moves at least one frame and stops at the length: f = 46 with duration 4 and length
            // 48 gives 48.
            f = std::min(f + (prediction.duration < 2 ? 1 : prediction.duration), length_);
        }
    }

    void writeBack(std::int64_t t, bool isLastChunk)
    {
        // Unset when the call neither primed nor fed a token; the caller's arrays then stay.
        if (hypothesis_.decState) {
            state_.hiddenState = hypothesis_.decState->hiddenState;
            state_.cellState = hypothesis_.decState->cellState;
        }
        state_.lastToken = lastToken_;
        // Dropping the projection after punctuation makes the next call run the network again for
        // that token.
        if (lastToken_ && isPunctuation(*lastToken_)) {
            state_.predictorOutput.reset();
        }
        // Ending at t = 52 with length 50 hands on 2. A pass stopped by the token limit ends
        // before the length, so its jump is negative. The last chunk hands on nothing.
        state_.timeJump = isLastChunk ? std::nullopt : std::optional<std::int64_t>(t - length_);
    }

    // The references point at the decoder's and the caller's objects, so this object must not
    // outlive the decode() call that makes it.
    ASRConfig const& config_;
    TdtConfig const& tdt_;
    TdtModelInference& inference_;
    EncoderFrameView const& view_;
    MLModel const& decoderModel_;
    MLModel const& jointModel_;
    TdtDecoderState& state_;
    std::optional<Language> language_;
    TokenVocabulary const* vocabulary_;
    std::stop_token stopToken_;
    // Must be declared before `provider_` and `encoderStepStride_`, which are initialized from it.
    TdtWorkingArrays arrays_;
    ReusableJointInputProvider provider_;
    std::int64_t encoderStepStride_;
    TdtHypothesis hypothesis_;
    std::optional<std::int64_t> lastToken_;
    std::int64_t length_ = 0; // L, the frames that may be decoded
    std::int64_t last_ = -1;
    std::int64_t globalFrameOffset_ = 0;
    std::optional<std::int64_t> emitFromGlobalFrame_;
};

std::int64_t startFrame(
    TdtDecoderState const& state, std::int64_t contextFrameAdjustment, std::optional<std::int64_t> startFrameOverride)
{
    // An override wins over everything, including a stored time jump.
    if (startFrameOverride) {
        return *startFrameOverride;
    }
    if (!state.timeJump) {
        return contextFrameAdjustment;
    }
    // Tested before the sum below, which would give frame 0 for this pair.
    if (*state.timeJump == 0 && contextFrameAdjustment == 0) {
        return ASRConstants::standardOverlapFrames;
    }
    // Jump 2 with adjustment 5 starts at 7; jump 2 with adjustment -5 would be -3 and starts at 0.
    return std::max<std::int64_t>(0, *state.timeJump + contextFrameAdjustment);
}

} // namespace

TdtHypothesis TdtDecoderV3::decode(std::shared_ptr<MLMultiArray> const& encoderOutput,
    std::int64_t encoderSequenceLength, std::int64_t actualAudioFrames, MLModel const& decoderModel,
    MLModel const& jointModel, TdtDecoderState& decoderState, std::int64_t contextFrameAdjustment, bool isLastChunk,
    std::int64_t globalFrameOffset, std::optional<Language> language, TokenVocabulary const* vocabulary,
    std::optional<std::int64_t> emitFromGlobalFrame, std::optional<std::int64_t> startFrameOverride,
    std::stop_token stopToken)
{
    // Both early returns come before any model runs and leave the time jump as it was, with no
    // flush even on the last chunk.
    if (encoderSequenceLength < 2) {
        return TdtHypothesis(decoderState);
    }
    EncoderFrameView const view(encoderOutput, encoderSequenceLength, config.encoderHiddenSize);
    auto const start = startFrame(decoderState, contextFrameAdjustment, startFrameOverride);
    // Frames past the real audio are not decoded in the main pass, though the view still spans the
    // whole encoder sequence.
    auto const length = std::min(encoderSequenceLength, actualAudioFrames);
    if (start >= length) {
        return TdtHypothesis(decoderState);
    }
    DecodingCall call(*this, view, decoderModel, jointModel, decoderState, language, vocabulary, std::move(stopToken));
    return call.run(start, length, isLastChunk, globalFrameOffset, emitFromGlobalFrame);
}

} // namespace velquor
