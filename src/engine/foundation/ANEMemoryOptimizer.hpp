#pragma once

#include "engine/foundation/ANEMemoryUtils.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace velquor {

// A zero-filled aligned array for the diarizer's model inputs; any failure is DiarizerError::memoryAllocationFailed.
std::shared_ptr<lumora::coreml::MLMultiArray> makeAlignedDiarizerArray(
    std::vector<std::int64_t> const& shape, lumora::coreml::MLMultiArrayDataType dataType);

// A keyed pool of reusable aligned tensors for one engine component. Every call may run from any thread; the pool is
// locked, the arrays are not: two callers that take the same key share one array.
class ANEMemoryOptimizer {
public:
    static constexpr std::int64_t aneAlignment = ANEMemoryUtils::aneAlignment; // bytes
    static constexpr std::int64_t aneTileSize = ANEMemoryUtils::aneTileSize; // elements

    using MLMultiArray = lumora::coreml::MLMultiArray;
    using MLMultiArrayDataType = lumora::coreml::MLMultiArrayDataType;

    // A zero-filled aligned array; any failure is DiarizerError::memoryAllocationFailed.
    std::shared_ptr<MLMultiArray> createAlignedArray(
        std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType) const;

    // The array pooled under `key` when its shape and type match (contents kept), else a new zero-filled one that
    // replaces it. A failed allocation leaves the pool as it was and throws.
    std::shared_ptr<MLMultiArray> getPooledBuffer(
        std::string const& key, std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType);
    // Always a new zero-filled array under `key`.
    std::shared_ptr<MLMultiArray> initializePooledBuffer(
        std::string const& key, std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType);
    void clearBufferPool();

    // Writes min(count - offset, source size) values into the destination's logical elements from `offset` (through
    // its strides), then zeroes the rest when `pad`. Does nothing unless the destination is float32. An offset below 0
    // or past the destination's count throws DiarizerError::invalidArrayBounds.
    void optimizedCopy(std::span<float const> source, MLMultiArray& destination, std::int64_t offset, bool pad) const;

    // A view `offset` elements into `source` with padded strides. Throws DiarizerError::invalidArrayBounds when the
    // view's strided extent from the offset passes the source's. The view keeps the source alive.
    std::shared_ptr<MLMultiArray> createZeroCopyView(
        std::shared_ptr<MLMultiArray> const& source, std::vector<std::int64_t> const& shape, std::int64_t offset) const;

private:
    mutable std::mutex bufferLock_;
    // guards: bufferPool_
    std::map<std::string, std::shared_ptr<MLMultiArray>> bufferPool_;
};

} // namespace velquor
