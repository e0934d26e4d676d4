/*
 * Calls the prediction network and the joint model for one decoding call and checks what they
 * return before it is used. runDecoder feeds a token and advances the recurrent state,
 * prepareDecoderStep lays a decoder projection out as the joint's input, and runJointDecision
 * pairs that input with one encoder frame to get a token, its probability and a duration bin. The
 * working arrays are made once and overwritten by later calls, so a result must be read out before
 * the next prediction. Both run methods also replace the output backings in the same prediction
 * options.
 */
#include "engine/asr/TdtModelInference.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/foundation/ANEMemoryUtils.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "platform/coreml/StridedCopy.hpp"

namespace velquor {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Sizes the decoder step and also identifies the hidden axis of a projection, so the two cannot
// disagree.
constexpr std::int64_t projectionSize = ASRConstants::decoderHiddenSize;

// Null stands for a missing feature; requireMultiArray turns that into an error, while readArray
// passes it on as an absent optional.
std::shared_ptr<MLMultiArray> arrayNamed(MLFeatureProvider const& features, std::string const& name)
{
    auto value = features.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// A missing array is a normal answer here, but one of another data type is an error, because its
// bytes would be misread as Element.
template <typename Element>
std::optional<std::vector<Element>> readArray(
    MLFeatureProvider const& features, std::string const& name, MLMultiArrayDataType expected, char const* expectedName)
{
    auto const array = arrayNamed(features, name);
    if (!array) {
        return std::nullopt;
    }
    if (array->dataType() != expected) {
        throw ASRError::processingFailed(std::string("Expected ") + expectedName + " for " + name + ", got "
            + std::to_string(lumora::coreml::rawValue(array->dataType())));
    }
    // Sized by the element count, not by the strides, because the copy packs the elements without
    // padding.
    std::vector<Element> elements(static_cast<std::size_t>(array->count()));
    if constexpr (std::is_same_v<Element, float>) {
        array->copyToContiguous(elements.data());
    } else {
        // The array holds 32-bit integers and the result 64-bit ones, so the values pass through a
        // buffer of the array's own width and are widened one by one.
        std::vector<std::int32_t> narrow(elements.size());
        array->copyToContiguous(narrow.data());
        std::copy(narrow.begin(), narrow.end(), elements.begin());
    }
    return elements;
}

} // namespace

TdtWorkingArrays TdtWorkingArrays::make(std::int64_t encoderHiddenSize)
{
    TdtWorkingArrays arrays;
    // Left without a token here; runDecoder writes one before each prediction.
    arrays.targets = MLMultiArray::make({ 1, 1 }, MLMultiArrayDataType::int32);
    arrays.targetLength = MLMultiArray::make({ 1 }, MLMultiArrayDataType::int32);
    // One token is fed per prediction, so the length is set once and stays 1.
    arrays.targetLength->setValue(0, 1);
    arrays.encoderStep
        = ANEMemoryUtils::createAlignedArray({ 1, encoderHiddenSize, 1 }, MLMultiArrayDataType::float32, true);
    arrays.decoderStep = makeDecoderStep();
    // Backings for the joint's three outputs, one element each, so the joint steps need no new
    // output arrays.
    arrays.tokenIdOutput = MLMultiArray::make({ 1, 1, 1 }, MLMultiArrayDataType::int32);
    arrays.tokenProbOutput = MLMultiArray::make({ 1, 1, 1 }, MLMultiArrayDataType::float32);
    arrays.durationOutput = MLMultiArray::make({ 1, 1, 1 }, MLMultiArrayDataType::int32);
    return arrays;
}

std::shared_ptr<MLMultiArray> TdtWorkingArrays::makeDecoderStep()
{
    return ANEMemoryUtils::createAlignedArray({ 1, projectionSize, 1 }, MLMultiArrayDataType::float32, true);
}

// The state's arrays serve as both input and output of the prediction. The const reference
// protects only the state object, not the contents of those arrays: after this call the caller's
// `state` no longer holds the old values, and a failure in the later update does not bring them
// back.
std::pair<std::shared_ptr<MLFeatureProvider>, TdtDecoderState> TdtModelInference::runDecoder(std::int64_t token,
    TdtDecoderState const& state, lumora::coreml::MLModel const& decoderModel,
    std::shared_ptr<MLMultiArray> const& targets, std::shared_ptr<MLMultiArray> const& targetLength,
    std::stop_token stopToken)
{
    // Must come before the prediction, which reads the token from this array.
    targets->setValue(0, static_cast<double>(token));
    lumora::coreml::MLDictionaryFeatureProvider const input(
        { { "targets", MLFeatureValue::make(targets) }, { "target_length", MLFeatureValue::make(targetLength) },
            { "h_in", MLFeatureValue::make(state.hiddenState) }, { "c_in", MLFeatureValue::make(state.cellState) } });
    // Assigned as a whole, which also drops the joint's backings left by an earlier
    // runJointDecision; their names belong to the other model.
    predictionOptions.outputBackings = { { "h_out", state.hiddenState }, { "c_out", state.cellState } };
    auto outputs = decoderModel.prediction(input, predictionOptions, nullptr, stopToken);
    TdtDecoderState updated = state;
    updated.update(*outputs);
    return { std::move(outputs), std::move(updated) };
}

// The caller supplies the whole message, so the error can say which model's output was missing.
std::shared_ptr<MLMultiArray> TdtModelInference::requireMultiArray(
    MLFeatureProvider const& features, std::string const& name, std::string const& message)
{
    auto array = arrayNamed(features, name);
    if (!array) {
        throw ASRError::processingFailed(message);
    }
    return array;
}

// Accepts either axis order and rewrites it as [1, 640, 1]. For [1, 1, 640] the values are read
// along axis 2, for [1, 640, 1] along axis 1; both land along axis 1 of the destination. Its
// strides may differ from the source's: with a destination stride of 16, value 3 is written at
// float 48.
std::shared_ptr<MLMultiArray> TdtModelInference::prepareDecoderStep(
    MLMultiArray const& projection, std::shared_ptr<MLMultiArray> destination)
{
    auto const& shape = projection.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid decoder projection rank: " + detail::shapeList(shape));
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    }
    if (projection.dataType() != MLMultiArrayDataType::float32) {
        throw ASRError::processingFailed(
            "Unsupported decoder projection type: " + detail::typeName(projection.dataType()));
    }
    // The last axis is tried first, so [1, 640, 640] takes axis 2 as hidden, gets a time dimension
    // of 640 and is refused below.
    std::size_t hiddenAxis = 0;
    std::int64_t timeDimension = 0;
    if (shape[2] == projectionSize) {
        hiddenAxis = 2;
        timeDimension = shape[1];
    } else if (shape[1] == projectionSize) {
        hiddenAxis = 1;
        timeDimension = shape[2];
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + detail::shapeList(shape));
    }
    // The copy runs along the hidden axis only, from the start of the data, so further time steps
    // would be dropped silently.
    if (timeDimension != 1) {
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + detail::shapeList(shape));
    }
    if (destination) {
        // The exact shape matters because the copy takes its stride from axis 1 and writes 640
        // floats; another layout would put them in the wrong places.
        auto const& target = destination->shape();
        if (destination->dataType() != MLMultiArrayDataType::float32
            || target != std::vector<std::int64_t> { 1, projectionSize, 1 }) {
            std::string dimensions;
            for (std::size_t i = 0; i < target.size(); ++i) {
                dimensions += i ? "x" : "";
                dimensions += std::to_string(target[i]);
            }
            throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + dimensions);
        }
    } else {
        destination = TdtWorkingArrays::makeDecoderStep();
    }
    // Strides are 64-bit while the copy takes 32-bit ones, so both are checked before they are
    // narrowed.
    auto const destinationStride = destination->strides()[1];
    if (!detail::fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    }
    auto const sourceStride = projection.strides()[hiddenAxis];
    if (!detail::fitsInt32(sourceStride)) {
        throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    }
    lumora::coreml::copyStrided(static_cast<std::int32_t>(projectionSize),
        static_cast<float const*>(projection.dataPointer()), static_cast<std::int32_t>(sourceStride),
        static_cast<float*>(destination->dataPointer()), static_cast<std::int32_t>(destinationStride));
    return destination;
}

// The frame reaches the model only through `encoderStep`, so the provider must hand out that same
// array, and the decoder step must already hold the current projection.
TdtJointDecision TdtModelInference::runJointDecision(std::int64_t frameIndex, EncoderFrameView const& frameView,
    MLMultiArray& encoderStep, std::int64_t encoderStepStride, lumora::coreml::MLModel const& jointModel,
    ReusableJointInputProvider const& provider, TdtWorkingArrays const& outputs, bool readTopK,
    std::stop_token stopToken)
{
    // The stride spaces the frame's values as the step array is laid out; the copy has to finish
    // before the prediction reads them.
    frameView.copyFrame(frameIndex, static_cast<float*>(encoderStep.dataPointer()), encoderStepStride);
    predictionOptions.outputBackings = { { "token_id", outputs.tokenIdOutput },
        { "token_prob", outputs.tokenProbOutput }, { "duration", outputs.durationOutput } };
    auto const features = jointModel.prediction(provider, predictionOptions, nullptr, stopToken);

    // The answers are taken from the returned features, not directly from the backing arrays.
    auto const tokenId = requireMultiArray(*features, "token_id", "Joint decision output missing token_id");
    auto const tokenProb = requireMultiArray(*features, "token_prob", "Joint decision output missing token_prob");
    auto const duration = requireMultiArray(*features, "duration", "Joint decision output missing duration");
    // Only element 0 is read below, so an empty array or one with several answers is refused
    // first.
    if (tokenId->count() != 1 || tokenProb->count() != 1 || duration->count() != 1) {
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    }
    TdtJointDecision decision;
    decision.tokenId = static_cast<std::int64_t>(tokenId->value(0));
    // Kept as the model gave it; confidenceOf is what limits it to 0 to 1.
    decision.probability = static_cast<float>(tokenProb->value(0));
    // This is an index into the duration bins, not a number of frames; durationFromBin converts it
    // and checks its range.
    decision.durationIndex = static_cast<std::int64_t>(duration->value(0));
    if (!readTopK) {
        return decision;
    }
    decision.topKIds = readInt32Array(*features, "top_k_ids");
    decision.topKLogits = readFloat32Array(*features, "top_k_logits");
    // Both missing is accepted and leaves the script filter with nothing to choose from; one
    // without the other is an error.
    if (decision.topKIds.has_value() != decision.topKLogits.has_value()) {
        throw ASRError::processingFailed(
            "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
    }
    // Ids and logits are matched by position, so unequal lengths would leave some candidates
    // without a partner.
    if (decision.topKIds && decision.topKIds->size() != decision.topKLogits->size()) {
        throw ASRError::processingFailed("Joint decision top-K length mismatch: "
            + std::to_string(decision.topKIds->size()) + " vs " + std::to_string(decision.topKLogits->size()));
    }
    return decision;
}

// Widens the model's ids to the 64-bit type used for tokens and vocabulary keys.
std::optional<std::vector<std::int64_t>> TdtModelInference::readInt32Array(
    MLFeatureProvider const& features, std::string const& name)
{
    return readArray<std::int64_t>(features, name, MLMultiArrayDataType::int32, "Int32");
}

std::optional<std::vector<float>> TdtModelInference::readFloat32Array(
    MLFeatureProvider const& features, std::string const& name)
{
    return readArray<float>(features, name, MLMultiArrayDataType::float32, "Float32");
}

} // namespace velquor
