#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velquor {

// Zero-filled state tensors of cache-aware streaming encoders, and their updated values out of a prediction.
struct EncoderCacheManager {
    // The shapes of an encoder's three caches: channel and time float32, length int32.
    struct CacheConfig {
        std::vector<std::int64_t> channelShape;
        std::vector<std::int64_t> timeShape;
        std::vector<std::int64_t> lenShape;
    };

    struct Caches {
        std::shared_ptr<lumora::coreml::MLMultiArray> channel;
        std::shared_ptr<lumora::coreml::MLMultiArray> time;
        std::shared_ptr<lumora::coreml::MLMultiArray> len;
    };

    // Throws the multi-array's error for a shape it refuses.
    static std::shared_ptr<lumora::coreml::MLMultiArray> createZeroArray(
        std::vector<std::int64_t> shape, lumora::coreml::MLMultiArrayDataType dataType);
    // All three or the first creation's error.
    static Caches createInitialCaches(CacheConfig const& config);
    // Each member is the output's multi-array of that name, null where there is none. Never throws.
    static Caches extractCachesFromOutput(lumora::coreml::MLFeatureProvider const& output,
        std::string const& channelKey, std::string const& timeKey, std::string const& lenKey);
};

} // namespace velquor
