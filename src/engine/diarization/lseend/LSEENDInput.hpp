#pragma once

#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "engine/diarization/lseend/LSEENDState.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace velquor {

// One chunk as the LS-EEND model reads it, made once and refilled for every chunk. Every output is bound as a
// backing, each state output to the very tensor its input reads, so a prediction advances the state in place.
class LSEENDInput final : public lumora::coreml::MLFeatureProvider {
public:
    // Takes over `state` (a fresh zero state when absent). Throws LSEENDError::initializationFailed for unsound
    // sizes, or the allocators' errors.
    explicit LSEENDInput(LSEENDMetadata const& metadata, std::optional<LSEENDState> state = std::nullopt);

    LSEENDState const& state() const { return state_; }
    // Takes over the tensors and rebinds the output backings to them.
    void setState(LSEENDState state);
    std::int64_t warmupFrames() const { return warmupFrames_; }
    void setWarmupFrames(std::int64_t frames) { warmupFrames_ = frames; }

    std::set<std::string> featureNames() const override;
    std::shared_ptr<lumora::coreml::MLFeatureValue> featureValue(std::string const& name) const override;

    void bindOutputBackings();
    void resetState();
    // Copies the mask, then the features; the warm-up is the mask's zeros when not given. Throws
    // LSEENDError::invalidInputSize for a block of another element count than its tensor (the mask already copied
    // when only the features are wrong).
    void loadInputs(std::span<float const> melFeatures, std::span<float const> decoderMask,
        std::optional<std::int64_t> warmupFrames = std::nullopt);

    std::shared_ptr<lumora::coreml::MLMultiArray> const& melFeatures() const { return melFeatures_; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& decoderMask() const { return decoderMask_; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& outputProbs() const { return outputProbs_; }
    lumora::coreml::MLPredictionOptions const& predictionOptions() const { return predictionOptions_; }

private:
    LSEENDState state_;
    std::shared_ptr<lumora::coreml::MLMultiArray> melFeatures_;
    std::shared_ptr<lumora::coreml::MLMultiArray> decoderMask_;
    std::shared_ptr<lumora::coreml::MLMultiArray> outputProbs_;
    lumora::coreml::MLPredictionOptions predictionOptions_;
    std::int64_t warmupFrames_ = 0;
};

// Copies a block into a contiguous float32 tensor. Throws LSEENDError::invalidInputSize ("Input size mismatch:
// new=… expected=…") when the counts differ.
void copyBlockInto(std::span<float const> block, lumora::coreml::MLMultiArray& tensor);

} // namespace velquor
