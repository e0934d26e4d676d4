/*
 * Builds, clears and advances the recurrent state that a decoding stream carries between
 * predictions. A reset writes zeros through the held pointers, so it also shows in copies sharing
 * those arrays. An update only swaps pointers, so copies keep the arrays they had.
 */
#include "engine/asr/TdtDecoderState.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/foundation/ANEMemoryUtils.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"

#include <exception>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArrayDataType;

std::shared_ptr<lumora::coreml::MLMultiArray> stateArray(std::int64_t decoderLayers)
{
    auto array = ANEMemoryUtils::createAlignedArray(
        { decoderLayers, 1, ASRConstants::decoderHiddenSize }, MLMultiArrayDataType::float32, true);
    zeroElements(*array);
    return array;
}

} // namespace

TdtDecoderState TdtDecoderState::create(std::int64_t decoderLayers)
{
    TdtDecoderState state;
    state.hiddenState = stateArray(decoderLayers);
    state.cellState = stateArray(decoderLayers);
    return state;
}

TdtDecoderState TdtDecoderState::make(std::int64_t decoderLayers)
{
    try {
        return create(decoderLayers);
    } catch (std::exception const& failure) {
        throw ASRError::processingFailed(std::string("Failed to allocate decoder state: ") + failure.what());
    }
}

void TdtDecoderState::reset()
{
    // Both arrays must be set, as after create(); a default-constructed state has null pointers
    // here.
    zeroElements(*hiddenState);
    zeroElements(*cellState);
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

void TdtDecoderState::update(lumora::coreml::MLFeatureProvider const& outputs)
{
    // Each output is taken on its own: when one is absent or holds no array, the state keeps its
    // previous array for it.
    if (auto value = outputs.featureValue("h_out"); value && value->multiArrayValue()) {
        hiddenState = value->multiArrayValue();
    }
    if (auto value = outputs.featureValue("c_out"); value && value->multiArrayValue()) {
        cellState = value->multiArrayValue();
    }
}

} // namespace velquor
