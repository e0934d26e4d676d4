/*
 * Keeps pools of reusable arrays, one per shape and data type, behind a single mutex. getArray
 * moves an array out of its pool or allocates one; returnArray zeroes it and puts it back while
 * the pool is below its share. Arrays on loan are not tracked, so one that never comes back is
 * simply not reused.
 */
#include "engine/foundation/MLArrayCache.hpp"

#include "engine/foundation/ANEMemoryUtils.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"

#include <algorithm>

namespace velquor {

MLArrayCache& MLArrayCache::shared()
{
    static MLArrayCache cache;
    return cache;
}

std::shared_ptr<lumora::coreml::MLMultiArray> MLArrayCache::getArray(
    std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType)
{
    {
        std::lock_guard lock(mutex_);
        auto found = cache_.find(CacheKey { shape, dataType });
        if (found != cache_.end() && !found->second.empty()) {
            auto array = std::move(found->second.back());
            found->second.pop_back();
            return array;
        }
    }
    // Allocated after the lock is released, so a miss does not hold up other threads.
    return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
}

void MLArrayCache::returnArray(std::shared_ptr<MLMultiArray> array)
{
    if (!array)
        return;
    CacheKey key { array->shape(), array->dataType() };
    std::lock_guard lock(mutex_);
    auto const keys = std::max<std::size_t>(cache_.size(), 1);
    // Each key gets an equal share: were maxCacheSize 100, four keys would allow 25 arrays each. A
    // key still counts after its pool runs empty.
    auto const budget = keys <= maxCacheSize ? maxCacheSize / keys : 0;
    auto found = cache_.find(key);
    auto const held = found == cache_.end() ? 0 : found->second.size();
    if (held >= budget)
        return;
    // Cleared here because getArray hands pooled arrays out as they are; the caller must no longer
    // use the array.
    zeroElements(*array);
    cache_[std::move(key)].push_back(std::move(array));
}

void MLArrayCache::prewarm(std::vector<std::pair<std::vector<std::int64_t>, MLMultiArrayDataType>> const& shapes)
{
    if (shapes.empty())
        return;
    auto const perSpecification = std::min<std::size_t>(maxCacheSize / shapes.size(), 5);
    std::lock_guard lock(mutex_);
    for (auto const& [shape, dataType] : shapes) {
        std::vector<std::shared_ptr<MLMultiArray>> made;
        try {
            for (std::size_t i = 0; i < perSpecification; ++i)
                made.push_back(ANEMemoryUtils::createAlignedArray(shape, dataType, true));
        } catch (...) {
            continue; // a failed specification is skipped whole
        }
        // Replaces what the pool held, so a repeated shape does not add up.
        cache_[CacheKey { shape, dataType }] = std::move(made);
    }
}

void MLArrayCache::clear()
{
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::size_t MLArrayCache::pooledCountForTesting(CacheKey const& key) const
{
    std::lock_guard lock(mutex_);
    // Unlike operator[], find adds no key, so looking does not shrink the shares.
    auto found = cache_.find(key);
    return found == cache_.end() ? 0 : found->second.size();
}

std::size_t MLArrayCache::keyCountForTesting() const
{
    std::lock_guard lock(mutex_);
    return cache_.size();
}

} // namespace velquor
