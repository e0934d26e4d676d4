/*
 * Holds the tensors of one prediction and serves them to the model by name. The caller fills the
 * features and mask, and the model reads them through featureValue and writes to the bound
 * backings. The state tensors are both input and output, so whatever replaces them must also
 * rebind the backings.
 */
#include "engine/diarization/lseend/LSEENDInput.hpp"

#include "engine/diarization/lseend/LSEENDError.hpp"
#include "engine/foundation/ANEMemoryUtils.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <algorithm>
#include <cstring>

namespace velquor {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

LSEENDState lseendStateFor(LSEENDMetadata const& metadata, std::optional<LSEENDState> state)
{
    if (state)
        return std::move(*state);
    return LSEENDState(metadata);
}

} // namespace

// The copy is raw bytes, so the tensor must be float32 and contiguous; only the element count is
// checked.
void copyBlockInto(std::span<float const> block, MLMultiArray& tensor)
{
    if (static_cast<std::int64_t>(block.size()) != tensor.count())
        throw LSEENDError::invalidInputSize(
            "Input size mismatch: new=" + std::to_string(block.size()) + " expected=" + std::to_string(tensor.count()));
    if (!block.empty())
        std::memcpy(tensor.dataPointer(), block.data(), block.size() * sizeof(float));
}

// The comma expression validates the sizes before a state is allocated from them.
LSEENDInput::LSEENDInput(LSEENDMetadata const& metadata, std::optional<LSEENDState> state)
    : state_((metadata.validate(), lseendStateFor(metadata, std::move(state))))
{
    melFeatures_ = MLMultiArray::make({ 1, metadata.melFrames(), metadata.nMels }, MLMultiArrayDataType::float32);
    decoderMask_ = MLMultiArray::make({ metadata.chunkSize }, MLMultiArrayDataType::float32);
    outputProbs_ = ANEMemoryUtils::createAlignedArray(
        { 1, metadata.chunkSize, metadata.maxSpeakers }, MLMultiArrayDataType::float32, false);
    bindOutputBackings();
}

void LSEENDInput::setState(LSEENDState state)
{
    state_ = std::move(state);
    // Without this the next prediction would still write to the old tensors while reading the new
    // ones.
    bindOutputBackings();
}

// Each name here needs its branch in featureValue.
std::set<std::string> LSEENDInput::featureNames() const
{
    return { "features", "valid_mask", "enc_kv", "enc_scale", "enc_conv_cache", "cnn_window", "dec_kv", "dec_scale" };
}

// The tensor is looked up on every call, so a state set later is picked up. An unknown name gives
// null.
std::shared_ptr<lumora::coreml::MLFeatureValue> LSEENDInput::featureValue(std::string const& name) const
{
    std::shared_ptr<MLMultiArray> array;
    if (name == "features")
        array = melFeatures_;
    else if (name == "valid_mask")
        array = decoderMask_;
    else if (name == "enc_kv")
        array = state_.encRetKv;
    else if (name == "enc_scale")
        array = state_.encRetScale;
    else if (name == "enc_conv_cache")
        array = state_.encConvCache;
    else if (name == "cnn_window")
        array = state_.cnnWindow;
    else if (name == "dec_kv")
        array = state_.decRetKv;
    else if (name == "dec_scale")
        array = state_.decRetScale;
    else
        return nullptr;
    return lumora::coreml::MLFeatureValue::make(array);
}

// Each state output shares the tensor of the input without the "_new" suffix; only "probs" has a
// tensor of its own.
void LSEENDInput::bindOutputBackings()
{
    predictionOptions_.outputBackings
        = { { "probs", outputProbs_ }, { "enc_kv_new", state_.encRetKv }, { "enc_scale_new", state_.encRetScale },
              { "enc_conv_cache_new", state_.encConvCache }, { "cnn_window_new", state_.cnnWindow },
              { "dec_kv_new", state_.decRetKv }, { "dec_scale_new", state_.decRetScale } };
}

// The backings are not rebound, so this relies on reset() keeping the same tensors.
void LSEENDInput::resetState() { state_.reset(); }

void LSEENDInput::loadInputs(
    std::span<float const> melFeatures, std::span<float const> decoderMask, std::optional<std::int64_t> warmupFrames)
{
    copyBlockInto(decoderMask, *decoderMask_);
    copyBlockInto(melFeatures, *melFeatures_);
    // A mask of 0, 0, 1, 1 gives 2 warm-up frames when no count is passed.
    warmupFrames_ = warmupFrames
        ? *warmupFrames
        : std::count_if(decoderMask.begin(), decoderMask.end(), [](float v) { return v == 0; });
}

} // namespace velquor
