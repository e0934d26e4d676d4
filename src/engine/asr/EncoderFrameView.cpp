/*
 * Works out once, in the constructor, how a three-dimensional encoder output is laid out, so that
 * copying a frame needs only pointer arithmetic and one strided copy. The constructor checks the
 * rank before it indexes shape or strides, and the element type before it casts the data pointer.
 * `copyFrame` relies on the axes, strides and frame count settled there and checks only what
 * depends on the call or must fit 32 bits.
 */
#include "engine/asr/EncoderFrameView.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "platform/coreml/StridedCopy.hpp"

#include <algorithm>

namespace velquor {

using lumora::coreml::MLMultiArrayDataType;

EncoderFrameView::EncoderFrameView(std::shared_ptr<lumora::coreml::MLMultiArray> encoderOutput,
    std::int64_t validLength, std::int64_t expectedHiddenSize)
    : hiddenSize_(expectedHiddenSize)
    , array_(std::move(encoderOutput))
{
    auto const& shape = array_->shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid encoder output shape: " + detail::shapeList(shape));
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    }
    // Axis 1 is tested first, so when both dimensions equal the expected size, as in [1, 640,
    // 640], the array is read as [1, hidden, time].
    if (shape[1] == expectedHiddenSize) {
        hiddenAxis_ = 1;
        timeAxis_ = 2;
    } else if (shape[2] == expectedHiddenSize) {
        hiddenAxis_ = 2;
        timeAxis_ = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + detail::shapeList(shape) + ", expected "
            + std::to_string(expectedHiddenSize));
    }
    timeStride_ = array_->strides()[static_cast<std::size_t>(timeAxis_)];
    hiddenStride_ = array_->strides()[static_cast<std::size_t>(hiddenAxis_)];
    // `validLength` can shorten the view but not extend it: with 188 frames in the array, 150
    // gives 150 and 200 gives 188. A zero or negative length ends in the error below.
    count_ = std::min(shape[static_cast<std::size_t>(timeAxis_)], validLength);
    if (count_ < 1) {
        throw ASRError::processingFailed("Encoder output has no frames");
    }
    if (array_->dataType() != MLMultiArrayDataType::float32) {
        throw ASRError::processingFailed("Unsupported encoder output type: " + detail::typeName(array_->dataType()));
    }
    // The data address is element 0's and strides step from it either way, so a negative time stride needs no base
    // offset: one would move every frame to the far end of the array.
    timeBaseOffset_ = 0;
    basePointer_ = static_cast<float const*>(array_->dataPointer());
}

void EncoderFrameView::copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const
{
    if (index < 0 || index >= count_) {
        throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
    }
    // Strides count floats, not bytes. In a contiguous [1, 1024, 188] array the time stride is 1
    // and the hidden stride 188, so frame 5 starts at element 5 and its values lie 188 elements
    // apart.
    float const* source = basePointer_ + index * timeStride_ + timeBaseOffset_;
    if (hiddenStride_ == 0) {
        throw ASRError::processingFailed("Invalid hidden stride: 0");
    }
    // The copy takes 32-bit sizes and strides; without these checks the casts below could silently
    // change a larger value.
    if (!detail::fitsInt32(hiddenSize_)) {
        throw ASRError::processingFailed("Hidden size exceeds supported range");
    }
    if (!detail::fitsInt32(hiddenStride_)) {
        throw ASRError::processingFailed("Hidden stride exceeds supported range");
    }
    if (!detail::fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Destination stride exceeds supported range");
    }
    lumora::coreml::copyStrided(static_cast<std::int32_t>(hiddenSize_), source,
        static_cast<std::int32_t>(hiddenStride_), destination, static_cast<std::int32_t>(destinationStride));
}

} // namespace velquor
