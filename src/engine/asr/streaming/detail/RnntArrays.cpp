/*
 * Checks and reshapes the arrays that pass between the encoder, decoder and joint models. The two
 * require functions and the token reader test the element type before raw memory is read as that
 * type, and report a mismatch as a processing error with the actual type and shape. Cutting out a
 * frame makes no such test, so the encoder output has to pass its check first.
 */
#include "engine/asr/streaming/detail/RnntArrays.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"

namespace velquor::detail {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

std::string described(MLMultiArray const& array) { return typeName(array.dataType()) + " " + shapeList(array.shape()); }

} // namespace

std::shared_ptr<MLMultiArray> outputArray(lumora::coreml::MLFeatureProvider const& features, std::string const& name)
{
    auto const value = features.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

void requireEncoderOutput(MLMultiArray const& encoderOutput, char const* role)
{
    auto const& shape = encoderOutput.shape();
    // The rank is tested before the first dimension is read, so an array without dimensions is
    // refused rather than indexed.
    if (encoderOutput.dataType() != MLMultiArrayDataType::float32 || shape.size() != 3 || shape[0] != 1) {
        throw ASRError::processingFailed(
            std::string(role) + " encoder output must be float32 [1, D, T], got " + described(encoderOutput));
    }
}

void requireFloatDecoderOutput(MLMultiArray const& decoderOutput, char const* role)
{
    if (decoderOutput.dataType() != MLMultiArrayDataType::float32) {
        throw ASRError::processingFailed(
            std::string(role) + " \"decoder\" output must be float32, got " + described(decoderOutput));
    }
}

std::shared_ptr<MLMultiArray> encoderFrame(MLMultiArray const& encoderOutput, std::int64_t frame)
{
    auto const hidden = encoderOutput.shape()[1];
    auto const& strides = encoderOutput.strides();
    auto step = MLMultiArray::make({ 1, hidden, 1 }, MLMultiArrayDataType::float32);
    // Strides count elements, not bytes. With shape [1, 4, 10] and strides [40, 10, 1], frame 3
    // starts at element 3 and its values lie at 3, 13, 23 and 33. The frame must be within 0 to T
    // - 1, as nothing here checks it.
    auto const* source = static_cast<float const*>(encoderOutput.dataPointer()) + frame * strides[2];
    auto* destination = static_cast<float*>(step->dataPointer());
    for (std::int64_t i = 0; i < hidden; ++i) {
        destination[i] = source[i * strides[1]];
    }
    return step;
}

std::int32_t tokenIdElement(MLMultiArray const& tokenId, char const* role)
{
    if (tokenId.dataType() != MLMultiArrayDataType::int32 || tokenId.count() < 1) {
        throw ASRError::processingFailed(
            std::string(role) + " \"token_id\" must be int32 with an element, got " + described(tokenId));
    }
    // The count test above guarantees that element 0 exists before its storage offset is asked
    // for.
    return static_cast<std::int32_t const*>(tokenId.dataPointer())[tokenId.memoryOffset(0)];
}

std::shared_ptr<MLMultiArray> int32Array(std::vector<std::int64_t> shape, std::int32_t value)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::int32);
    fill(*array, value);
    return array;
}

} // namespace velquor::detail
