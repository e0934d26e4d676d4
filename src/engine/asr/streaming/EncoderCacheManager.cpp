/*
 * Builds the zero-filled state a streaming encoder starts from and, after a prediction, picks the
 * updated tensors out of the output by name.
 */
#include "engine/asr/streaming/EncoderCacheManager.hpp"

#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/foundation/MLMultiArray+Velquor.hpp"

namespace velquor {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

std::shared_ptr<MLMultiArray> EncoderCacheManager::createZeroArray(
    std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
{
    auto array = MLMultiArray::make(std::move(shape), dataType);
    // The zeros come from this fill, so the result does not depend on what make leaves in the
    // elements.
    fill(*array, 0.0);
    return array;
}

EncoderCacheManager::Caches EncoderCacheManager::createInitialCaches(CacheConfig const& config)
{
    Caches caches;
    caches.channel = createZeroArray(config.channelShape, MLMultiArrayDataType::float32);
    caches.time = createZeroArray(config.timeShape, MLMultiArrayDataType::float32);
    caches.len = createZeroArray(config.lenShape, MLMultiArrayDataType::int32);
    return caches;
}

EncoderCacheManager::Caches EncoderCacheManager::extractCachesFromOutput(
    lumora::coreml::MLFeatureProvider const& output, std::string const& channelKey, std::string const& timeKey,
    std::string const& lenKey)
{
    // The three lookups are independent: a name that is missing leaves only its own member null,
    // so check every member before use.
    return { detail::outputArray(output, channelKey), detail::outputArray(output, timeKey),
        detail::outputArray(output, lenKey) };
}

} // namespace velquor
