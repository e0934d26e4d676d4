/*
 * Hands out aligned arrays, keeps some of them in a pool by key, and fills or views them for the
 * diarizer. Both pool lookups allocate through createAlignedArray, which reports failures as a
 * DiarizerError. The pool's lock covers the map alone, so callers sharing an array must coordinate
 * their own reads and writes.
 */
#include "engine/foundation/ANEMemoryOptimizer.hpp"

#include "engine/diarization/DiarizerError.hpp"

#include <algorithm>

namespace velquor {

std::shared_ptr<lumora::coreml::MLMultiArray> makeAlignedDiarizerArray(
    std::vector<std::int64_t> const& shape, lumora::coreml::MLMultiArrayDataType dataType)
{
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
    } catch (...) {
        throw DiarizerError::memoryAllocationFailed();
    }
}

std::shared_ptr<lumora::coreml::MLMultiArray> ANEMemoryOptimizer::createAlignedArray(
    std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType) const
{
    return makeAlignedDiarizerArray(shape, dataType);
}

std::shared_ptr<lumora::coreml::MLMultiArray> ANEMemoryOptimizer::getPooledBuffer(
    std::string const& key, std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType)
{
    std::lock_guard lock(bufferLock_);
    auto found = bufferPool_.find(key);
    if (found != bufferPool_.end() && found->second->shape() == shape && found->second->dataType() == dataType)
        return found->second;
    // Allocated under the lock, so two threads missing the same key end up with one array. The map
    // is touched only after the allocation succeeds.
    auto array = createAlignedArray(shape, dataType);
    bufferPool_[key] = array;
    return array;
}

std::shared_ptr<lumora::coreml::MLMultiArray> ANEMemoryOptimizer::initializePooledBuffer(
    std::string const& key, std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType)
{
    std::lock_guard lock(bufferLock_);
    auto array = createAlignedArray(shape, dataType);
    // Only the pool's reference is replaced; a caller still holding the previous array keeps it
    // alive and no longer shares it with later callers.
    bufferPool_[key] = array;
    return array;
}

void ANEMemoryOptimizer::clearBufferPool()
{
    std::lock_guard lock(bufferLock_);
    bufferPool_.clear();
}

void ANEMemoryOptimizer::optimizedCopy(
    std::span<float const> source, MLMultiArray& destination, std::int64_t offset, bool pad) const
{
    // Tested before the offset, so another element type returns quietly even when the offset is
    // out of range.
    if (destination.dataType() != MLMultiArrayDataType::float32)
        return;
    auto const count = destination.count();
    // An offset equal to the count is allowed and copies nothing.
    if (offset < 0 || offset > count)
        throw DiarizerError::invalidArrayBounds();
    // With a count of 10 and offset 4, a source of 8 is cut to 6 values; a source of 3 fills
    // elements 4 to 6, and padding zeroes 7 to 9. Elements before the offset are left alone.
    auto const n = std::min<std::int64_t>(count - offset, static_cast<std::int64_t>(source.size()));
    auto* memory = static_cast<float*>(destination.dataPointer());
    if (destination.isContiguous()) {
        std::copy_n(source.begin(), n, memory + offset);
        if (pad)
            std::fill(memory + offset + n, memory + count, 0.0f);
        return;
    }
    // With gaps between rows, each logical index has to be mapped to its place in memory; the gaps
    // themselves are not written.
    for (std::int64_t i = 0; i < n; ++i)
        memory[destination.memoryOffset(offset + i)] = source[static_cast<std::size_t>(i)];
    if (pad)
        for (std::int64_t i = offset + n; i < count; ++i)
            memory[destination.memoryOffset(i)] = 0.0f;
}

std::shared_ptr<lumora::coreml::MLMultiArray> ANEMemoryOptimizer::createZeroCopyView(
    std::shared_ptr<MLMultiArray> const& source, std::vector<std::int64_t> const& shape, std::int64_t offset) const
{
    try {
        // The helper takes the offset before the shape, the reverse of this method's order.
        return ANEMemoryUtils::createZeroCopyView(source, offset, shape);
    } catch (ANEMemoryUtils::ANEMemoryError const&) {
        // Only the helper's own error type is translated; other exceptions pass through unchanged.
        throw DiarizerError::invalidArrayBounds();
    }
}

} // namespace velquor
