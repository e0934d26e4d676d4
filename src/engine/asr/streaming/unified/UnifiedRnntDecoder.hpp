#pragma once

#include "engine/asr/streaming/unified/UnifiedConfig.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace velquor {

// Greedy RNN-T decoding of Parakeet Unified encoder frames, with the LSTM state carried from call to call. Owned by
// one recogniser and called by it one call at a time.
class UnifiedRnntDecoder {
public:
    struct Emission {
        std::int64_t token = 0;
        std::int64_t frame = 0; // encoder frame, already offset by the caller's frameOffset
        float prob = 0.0F;
    };

    // Validates the config (ASRError::processingFailed naming the field).
    UnifiedRnntDecoder(std::shared_ptr<lumora::coreml::MLModel> decoderModel,
        std::shared_ptr<lumora::coreml::MLModel> jointDecisionModel, UnifiedConfig config);

    // Zero states and the blank token again.
    void reset();

    // Decodes frames startFrame ..< endFrame of a float32 [1, hidden, T] "encoder" output. The state moves only when
    // the call returns: a failing call leaves it as it was. Throws ASRError::processingFailed for a malformed encoder
    // output, a frame range outside 0...T, a "decoder" output that is not float32 or a "token_id" that is not int32
    // with an element, "Unified decoder failed" and "Unified joint decision missing token_id" for missing outputs;
    // the models' errors unchanged.
    std::vector<Emission> decode(lumora::coreml::MLMultiArray const& encoderOutput, std::int64_t startFrame,
        std::int64_t endFrame, std::int64_t frameOffset);

    UnifiedConfig const& config() const noexcept { return config_; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& hState() const noexcept { return hState_; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& cState() const noexcept { return cState_; }
    std::int32_t lastToken() const noexcept { return lastToken_; }

private:
    using DecoderStep = std::tuple<std::shared_ptr<lumora::coreml::MLMultiArray>,
        std::shared_ptr<lumora::coreml::MLMultiArray>, std::shared_ptr<lumora::coreml::MLMultiArray>>;

    std::shared_ptr<lumora::coreml::MLMultiArray> makeZeroState() const;
    // ("decoder", "h_out", "c_out") of one step.
    DecoderStep runDecoder(std::int32_t token, std::shared_ptr<lumora::coreml::MLMultiArray> const& hIn,
        std::shared_ptr<lumora::coreml::MLMultiArray> const& cIn) const;
    std::pair<std::int32_t, float> runJoint(std::shared_ptr<lumora::coreml::MLMultiArray> const& encoderStep,
        std::shared_ptr<lumora::coreml::MLMultiArray> const& decoderStep) const;

    std::shared_ptr<lumora::coreml::MLModel> decoderModel_;
    std::shared_ptr<lumora::coreml::MLModel> jointDecisionModel_;
    UnifiedConfig config_;
    std::shared_ptr<lumora::coreml::MLMultiArray> hState_; // float32 [decoderLayers, 1, decoderHidden]
    std::shared_ptr<lumora::coreml::MLMultiArray> cState_;
    std::int32_t lastToken_ = 0;
};

} // namespace velquor
