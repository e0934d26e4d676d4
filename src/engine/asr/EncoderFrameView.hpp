#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>

namespace velquor {

// Checked, strided reading of the frames of one encoder output [1, hidden, time] or [1, time, hidden]. Keeps the array
// alive; lives for one decoding call, and nothing may write the array while it reads.
class EncoderFrameView {
public:
    // Throws ASRError (processingFailed) naming the fault: shape, batch, hidden size, no frames, data type.
    EncoderFrameView(std::shared_ptr<lumora::coreml::MLMultiArray> encoderOutput, std::int64_t validLength,
        std::int64_t expectedHiddenSize);

    // Copies frame `index` into `destination`, consecutive values `destinationStride` floats apart. Throws ASRError
    // (processingFailed) for an index outside 0..<count, a hidden stride of 0, or a size or stride beyond 32 bits,
    // before anything is copied.
    void copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;

    std::int64_t hiddenSize() const { return hiddenSize_; }
    std::int64_t count() const { return count_; }
    std::shared_ptr<lumora::coreml::MLMultiArray> const& array() const { return array_; }
    int timeAxis() const { return timeAxis_; }
    int hiddenAxis() const { return hiddenAxis_; }
    std::int64_t timeStride() const { return timeStride_; } // elements
    std::int64_t hiddenStride() const { return hiddenStride_; } // elements
    std::int64_t timeBaseOffset() const { return timeBaseOffset_; } // elements added to every frame position
    float const* basePointer() const { return basePointer_; }

private:
    std::int64_t hiddenSize_ = 0;
    std::int64_t count_ = 0;
    std::shared_ptr<lumora::coreml::MLMultiArray> array_;
    int timeAxis_ = 2;
    int hiddenAxis_ = 1;
    std::int64_t timeStride_ = 0;
    std::int64_t hiddenStride_ = 0;
    std::int64_t timeBaseOffset_ = 0;
    float const* basePointer_ = nullptr;
};

} // namespace velquor
