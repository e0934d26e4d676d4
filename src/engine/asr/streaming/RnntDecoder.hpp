#pragma once

#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velquor {

// Greedy RNN-T decoding of the end-of-utterance streaming model: up to two tokens per encoder frame, stopping at the
// end-of-utterance token. The LSTM state and the last token carry from call to call. One owner calls it, one call at
// a time; two streams need two decoders.
class RnntDecoder {
public:
    struct DecodeResult {
        std::vector<std::int64_t> tokenIds;
        std::vector<std::int64_t> tokenFrames; // per token, its frame within the given encoder output
        bool eouDetected = false;
    };

    // What one call moves forward. The decoder never writes into these arrays (each step's outputs are new), so a
    // saved value stays valid and an owner can roll a window back with restoreState().
    struct State {
        std::shared_ptr<lumora::coreml::MLMultiArray> hState; // float32 [layers, 1, hiddenSize]
        std::shared_ptr<lumora::coreml::MLMultiArray> cState;
        std::int32_t lastToken = blankId;
    };

    static constexpr std::int32_t blankId = 1026;
    static constexpr std::int32_t eouId = 1024;
    static constexpr std::int64_t maxSymbolsPerStep = 2;
    static constexpr std::int64_t hiddenSize = 640;
    static constexpr std::int64_t layers = 1;

    // With `fusedModel`, every step runs it alone and the other two are never called.
    RnntDecoder(std::shared_ptr<lumora::coreml::MLModel> decoderModel,
        std::shared_ptr<lumora::coreml::MLModel> jointModel,
        std::shared_ptr<lumora::coreml::MLModel> fusedModel = nullptr);

    // New zero states (the old arrays are left as they are) and the blank token.
    void resetState();

    // Decodes frames skipFrames ..< min(T, validOutLen) of a float32 [1, D, T] output; `timeOffset` does not change
    // the result. The state moves only when the call returns: a failing call leaves it as it was. Throws
    // ASRError::processingFailed for a malformed encoder output, a negative skipFrames, a "decoder" output that is
    // not float32 or a "token_id" that is not int32 with an element; RnntDecoderError::missingOutput for a missing
    // output; the models' errors unchanged.
    DecodeResult decodeWithEOU(lumora::coreml::MLMultiArray const& encoderOutput, std::int64_t timeOffset,
        std::int64_t skipFrames, std::optional<std::int64_t> validOutLen = std::nullopt);

    State const& state() const noexcept { return state_; }
    void restoreState(State state) { state_ = std::move(state); }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& hState() const noexcept { return state_.hState; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& cState() const noexcept { return state_.cState; }
    std::int32_t lastToken() const noexcept { return state_.lastToken; }

private:
    struct Step {
        std::int32_t token;
        std::shared_ptr<lumora::coreml::MLMultiArray> hOut;
        std::shared_ptr<lumora::coreml::MLMultiArray> cOut;
    };

    static State zeroState();
    Step step(State const& state, std::shared_ptr<lumora::coreml::MLMultiArray> const& encoderStep) const;
    Step fusedStep(State const& state, std::shared_ptr<lumora::coreml::MLMultiArray> const& encoderStep) const;
    Step separateStep(State const& state, std::shared_ptr<lumora::coreml::MLMultiArray> const& encoderStep) const;

    std::shared_ptr<lumora::coreml::MLModel> decoderModel_;
    std::shared_ptr<lumora::coreml::MLModel> jointModel_;
    std::shared_ptr<lumora::coreml::MLModel> fusedModel_;
    State state_;
};

} // namespace velquor
