#pragma once

#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <memory>

namespace velquor {

// The recurrent state an LS-EEND model carries from chunk to chunk: six aligned float32 tensors, zero when made.
// Copies of the struct share the tensors.
struct LSEENDState {
    using Tensor = std::shared_ptr<lumora::coreml::MLMultiArray>;

    // Throws LSEENDError::initializationFailed for unsound sizes, or the aligned allocator's error.
    explicit LSEENDState(LSEENDMetadata const& metadata);

    void reset();
    // New tensors holding the same values.
    LSEENDState copy() const;
    void copy(LSEENDState& to) const;

    Tensor encRetKv;
    Tensor encRetScale;
    Tensor encConvCache;
    Tensor cnnWindow;
    Tensor decRetKv;
    Tensor decRetScale;

private:
    LSEENDState() = default;
};

// Sets every element of an aligned float32 tensor, padding included, to 0.
void clearTensor(lumora::coreml::MLMultiArray& tensor);

} // namespace velquor
