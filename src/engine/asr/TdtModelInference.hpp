#pragma once

#include "engine/asr/EncoderFrameView.hpp"
#include "engine/asr/ReusableJointInputProvider.hpp"
#include "engine/asr/TdtDecoderState.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace velquor {

// One joint step's answer.
struct TdtJointDecision {
    std::int64_t tokenId = 0;
    float probability = 0;
    std::int64_t durationIndex = 0;
    std::optional<std::vector<std::int64_t>> topKIds;
    std::optional<std::vector<float>> topKLogits;
};

// The arrays one decoding call reuses for every model call: the decoder's token inputs, the joint's two step inputs
// (aligned, rows padded to 16 floats) and the joint's three one-element output backings.
struct TdtWorkingArrays {
    std::shared_ptr<lumora::coreml::MLMultiArray> targets; // int32 [1, 1]
    std::shared_ptr<lumora::coreml::MLMultiArray> targetLength; // int32 [1], holds 1
    std::shared_ptr<lumora::coreml::MLMultiArray> encoderStep; // float32 [1, H, 1]
    std::shared_ptr<lumora::coreml::MLMultiArray> decoderStep; // float32 [1, 640, 1]
    std::shared_ptr<lumora::coreml::MLMultiArray> tokenIdOutput; // int32 [1, 1, 1]
    std::shared_ptr<lumora::coreml::MLMultiArray> tokenProbOutput; // float32 [1, 1, 1]
    std::shared_ptr<lumora::coreml::MLMultiArray> durationOutput; // int32 [1, 1, 1]

    // Throws the array-creation errors.
    static TdtWorkingArrays make(std::int64_t encoderHiddenSize);
    // A new zeroed decoder step [1, 640, 1].
    static std::shared_ptr<lumora::coreml::MLMultiArray> makeDecoderStep();
};

// The decoder's calls of the prediction network and the joint model, with the checks of what they return. Every
// failure is ASRError (processingFailed) with its detail, except the runtime's own errors, which pass unchanged.
// The output backings are replaced before each prediction: one decoding call at a time.
class TdtModelInference {
public:
    lumora::coreml::MLPredictionOptions predictionOptions;

    // Feeds `token` to the prediction network; its new state is written into the state's own arrays. Returns the
    // outputs and a copy of `state` updated from them.
    std::pair<std::shared_ptr<lumora::coreml::MLFeatureProvider>, TdtDecoderState> runDecoder(std::int64_t token,
        TdtDecoderState const& state, lumora::coreml::MLModel const& decoderModel,
        std::shared_ptr<lumora::coreml::MLMultiArray> const& targets,
        std::shared_ptr<lumora::coreml::MLMultiArray> const& targetLength, std::stop_token stopToken = {});

    static std::shared_ptr<lumora::coreml::MLMultiArray> requireMultiArray(
        lumora::coreml::MLFeatureProvider const& features, std::string const& name, std::string const& message);

    // Copies a projection [1, 1, 640] or [1, 640, 1] into `destination` (a new decoder step when none) and returns it.
    static std::shared_ptr<lumora::coreml::MLMultiArray> prepareDecoderStep(
        lumora::coreml::MLMultiArray const& projection, std::shared_ptr<lumora::coreml::MLMultiArray> destination);

    // Copies frame `frameIndex` into the encoder step and runs the joint model on the provider's arrays. Reads the
    // top-K pair only when `readTopK` is set.
    TdtJointDecision runJointDecision(std::int64_t frameIndex, EncoderFrameView const& frameView,
        lumora::coreml::MLMultiArray& encoderStep, std::int64_t encoderStepStride,
        lumora::coreml::MLModel const& jointModel, ReusableJointInputProvider const& provider,
        TdtWorkingArrays const& outputs, bool readTopK, std::stop_token stopToken = {});

    // Every element of the named array in order, or none when there is no such array. Throws for another data type.
    static std::optional<std::vector<std::int64_t>> readInt32Array(
        lumora::coreml::MLFeatureProvider const& features, std::string const& name);
    static std::optional<std::vector<float>> readFloat32Array(
        lumora::coreml::MLFeatureProvider const& features, std::string const& name);
};

} // namespace velquor
