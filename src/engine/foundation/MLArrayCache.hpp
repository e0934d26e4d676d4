#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velquor {

// A pool of reusable zero-filled multi-arrays keyed by shape and data type, with a budget of 100 arrays shared evenly
// between keys. Calls are serialised on its lock and may run from any thread. An array taken from the pool is the
// caller's alone until it is returned; after returning it the caller must not touch it.
class MLArrayCache {
public:
    using MLMultiArray = lumora::coreml::MLMultiArray;
    using MLMultiArrayDataType = lumora::coreml::MLMultiArrayDataType;

    struct CacheKey {
        std::vector<std::int64_t> shape;
        MLMultiArrayDataType dataType;
        auto operator<=>(CacheKey const&) const = default;
    };

    static constexpr int maxCacheSize = 100;

    // The process's pool, made empty on first use.
    static MLArrayCache& shared();

    // The last array pooled under the key, or a new zero-filled aligned one (the pool unchanged). Throws the
    // allocation error of ANEMemoryUtils::createAlignedArray.
    std::shared_ptr<MLMultiArray> getArray(std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType);
    // Zeroes the array and keeps it, or drops it when its key already holds its share of the budget.
    void returnArray(std::shared_ptr<MLMultiArray> array);
    // Makes min(100 / count, 5) new arrays per specification, each key's list becoming exactly those; a specification
    // whose allocation fails is skipped and its key left as it was.
    void prewarm(std::vector<std::pair<std::vector<std::int64_t>, MLMultiArrayDataType>> const& shapes);
    void clear();

    // Test seam: the arrays pooled under a key (none when absent) and the number of keys.
    std::size_t pooledCountForTesting(CacheKey const& key) const;
    std::size_t keyCountForTesting() const;

private:
    mutable std::mutex mutex_;
    // guards: cache_
    std::map<CacheKey, std::vector<std::shared_ptr<MLMultiArray>>> cache_;
};

} // namespace velquor
