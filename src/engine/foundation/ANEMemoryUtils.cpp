#include "engine/foundation/ANEMemoryUtils.hpp"

#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Error = ANEMemoryUtils::ANEMemoryError;

char const* describe(Error::Kind kind)
{
    switch (kind) {
    case Error::Kind::allocationFailed:
        return "ANE memory allocation failed";
    case Error::Kind::invalidShape:
        return "invalid shape for ANE memory";
    case Error::Kind::unsupportedDataType:
        return "unsupported data type for ANE memory";
    }
    return "ANE memory error";
}

// Product of non-negative factors, or none when it overflows.
std::optional<std::int64_t> product(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// Element extent of an array's memory as the pool and view checks count it: first stride times first dimension.
std::int64_t extent(std::vector<std::int64_t> const& shape, std::vector<std::int64_t> const& strides)
{
    return shape.empty() ? 0 : strides[0] * shape[0];
}

} // namespace

ANEMemoryUtils::ANEMemoryError::ANEMemoryError(Kind kind)
    : std::runtime_error(describe(kind))
    , kind_(kind)
{
}

std::int64_t ANEMemoryUtils::getElementSize(MLMultiArrayDataType dataType)
{
    switch (dataType) {
    case MLMultiArrayDataType::float16:
        return 2;
    case MLMultiArrayDataType::float64:
        return 8;
    default:
        return 4;
    }
}

std::vector<std::int64_t> ANEMemoryUtils::calculateOptimalStrides(std::vector<std::int64_t> const& shape)
{
    std::vector<std::int64_t> strides(shape.size(), 1);
    if (shape.size() < 2)
        return strides;
    std::size_t const last = shape.size() - 1;
    strides[last - 1] = (shape[last] + aneTileSize - 1) / aneTileSize * aneTileSize;
    for (std::size_t i = last - 1; i-- > 0;)
        strides[i] = strides[i + 1] * shape[i + 1];
    return strides;
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::createAlignedArray(
    std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType, bool zeroClear)
{
    for (auto dimension : shape)
        if (dimension < 0)
            throw lumora::coreml::MLModelError(
                lumora::coreml::MLModelError::Kind::invalidArray, "negative dimension " + std::to_string(dimension));
    auto strides = calculateOptimalStrides(shape);
    std::optional<std::int64_t> bytes = 0;
    if (!shape.empty()) {
        bytes = product(strides[0], shape[0]);
        if (bytes)
            bytes = product(*bytes, getElementSize(dataType));
    }
    if (!bytes || *bytes > std::numeric_limits<std::int64_t>::max() - aneAlignment)
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    auto const size = *bytes == 0 ? aneAlignment : (*bytes + aneAlignment - 1) / aneAlignment * aneAlignment;
    void* memory = std::aligned_alloc(static_cast<std::size_t>(aneAlignment), static_cast<std::size_t>(size));
    if (memory == nullptr)
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    if (zeroClear)
        std::memset(memory, 0, static_cast<std::size_t>(size));
    return MLMultiArray::make(memory, shape, dataType, std::move(strides), [](void* p) { std::free(p); });
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::createZeroCopyView(std::shared_ptr<MLMultiArray> const& source,
    std::int64_t offset, std::vector<std::int64_t> const& shape, std::optional<std::vector<std::int64_t>> strides)
{
    auto viewStrides = strides ? std::move(*strides) : calculateOptimalStrides(shape);
    if (viewStrides.size() != shape.size() || offset < 0)
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    auto const end = offset + extent(shape, viewStrides);
    if (end > extent(source->shape(), source->strides()))
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    auto* start = static_cast<std::byte*>(source->dataPointer()) + offset * getElementSize(source->dataType());
    // The view holds its source, so the borrowed memory cannot go away under it.
    return MLMultiArray::make(start, shape, source->dataType(), std::move(viewStrides), [source](void*) {});
}

void ANEMemoryUtils::strideAwareCopy(MLMultiArray const& source, MLMultiArray& destination)
{
    auto const& shape = source.shape();
    if (shape.empty())
        return;
    if (source.dataType() != destination.dataType())
        throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    auto const& from = source.strides();
    auto const& to = destination.strides();
    if (destination.shape() != shape || from.back() != 1 || to.back() != 1)
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    auto const size = getElementSize(source.dataType());
    auto const* in = static_cast<std::byte const*>(source.dataPointer());
    auto* out = static_cast<std::byte*>(destination.dataPointer());
    if (source.count() == 0)
        return;
    if (from == to) {
        std::memmove(out, in, static_cast<std::size_t>(extent(shape, from) * size));
        return;
    }
    auto const row = static_cast<std::size_t>(shape.back() * size);
    lumora::coreml::forEachRow(
        shape, from, to, [&](std::int64_t a, std::int64_t b) { std::memmove(out + b * size, in + a * size, row); });
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::convertToFloat16(MLMultiArray const& source)
{
    if (source.dataType() != MLMultiArrayDataType::float32)
        throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    auto result = createAlignedArray(source.shape(), MLMultiArrayDataType::float16, false);
    if (source.count() == 0)
        return result;
    auto const* in = static_cast<float const*>(source.dataPointer());
    auto* out = static_cast<std::uint16_t*>(result->dataPointer());
    auto const& shape = source.shape();
    std::int64_t const rowLength = shape.empty() ? 1 : shape.back();
    std::int64_t const inStep = shape.empty() ? 1 : source.strides().back();
    std::int64_t const outStep = shape.empty() ? 1 : result->strides().back();
    lumora::coreml::forEachRow(shape, source.strides(), result->strides(), [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t j = 0; j < rowLength; ++j)
            out[b + j * outStep] = lumora::coreml::floatToHalf(in[a + j * inStep]);
    });
    return result;
}

} // namespace velquor
