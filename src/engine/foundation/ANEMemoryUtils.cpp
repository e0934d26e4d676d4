/*
 * Allocates aligned tensor blocks, opens views into existing ones, and copies or converts tensors
 * whose rows may sit at different strides. Allocation and the default view layout both start from
 * calculateOptimalStrides, so a block's size follows from its first stride and first dimension,
 * not from its element count. The helpers spanOf and bufferOf reduce shapes and strides to ranges
 * of element offsets, which the view and copy paths test before they form or use a pointer. An
 * overflow in a block's size or a view's range ends in an ANEMemoryError.
 */
#include "engine/foundation/ANEMemoryUtils.hpp"

#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <algorithm>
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
    // Reached only by a value outside the enumerators; the switch has no default.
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

// The element offsets an array's elements reach, first and last included, from its first element.
struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool empty = false;
};

// Every dimension's first and last element counted, whatever the strides' signs; none on overflow.
std::optional<Span> spanOf(std::vector<std::int64_t> const& shape, std::vector<std::int64_t> const& strides)
{
    Span span;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // One zero dimension means no elements at all, so steps already added for outer dimensions
        // are dropped.
        if (shape[i] == 0)
            return Span { 0, 0, true };
        std::int64_t step = 0;
        if (shape[i] < 0 || __builtin_mul_overflow(shape[i] - 1, strides[i], &step))
            return std::nullopt;
        // A negative step lowers the first offset and a positive one raises the last: shape [3, 4]
        // with strides [-8, 1] has steps -16 and 3, so the span is -16 to 3.
        auto& end = step < 0 ? span.first : span.last;
        if (__builtin_add_overflow(end, step, &end))
            return std::nullopt;
    }
    return span;
}

// The elements a source's memory holds around its first one: what its own elements reach, and at least the first
// stride times the first dimension, which is what an aligned block allocates with its padding.
std::optional<Span> bufferOf(MLMultiArray const& source)
{
    auto span = spanOf(source.shape(), source.strides());
    if (!span)
        return std::nullopt;
    std::int64_t allocated = 0;
    if (!source.shape().empty() && source.strides()[0] > 0
        && !__builtin_mul_overflow(source.strides()[0], source.shape()[0], &allocated) && allocated > 0) {
        // A source without elements can still have a positive first stride and dimension, and then
        // counts as holding that much memory.
        if (span->empty)
            return Span { 0, allocated - 1, false };
        // Shape [2, 5, 20] with strides [160, 32, 1] reaches offset 160 + 128 + 19 = 307, but its
        // padded block runs to 2 * 160 - 1 = 319.
        span->last = std::max(span->last, allocated - 1);
    }
    return span;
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
    // With fewer than two dimensions nothing is padded, and this returns before the negative check
    // below; createAlignedArray does its own check first.
    if (shape.size() < 2)
        return strides;
    for (auto dimension : shape)
        if (dimension < 0)
            throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    std::size_t const last = shape.size() - 1;
    // Keeps the addition in the rounding below from overflowing.
    if (shape[last] > std::numeric_limits<std::int64_t>::max() - (aneTileSize - 1))
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    // Rounds a row up to whole tiles: 20 elements become (20 + 15) / 16 * 16 = 32, and 32 stays
    // 32.
    strides[last - 1] = (shape[last] + aneTileSize - 1) / aneTileSize * aneTileSize;
    // Works outwards, since each stride is the next inner stride times the next inner dimension:
    // [2, 5, 20] has 32 for its rows, then 32 * 5 = 160.
    for (std::size_t i = last - 1; i-- > 0;)
        if (__builtin_mul_overflow(strides[i + 1], shape[i + 1], &strides[i]))
            throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    return strides;
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::createAlignedArray(
    std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType, bool zeroClear)
{
    for (auto dimension : shape)
        if (dimension < 0)
            throw lumora::coreml::MLModelError(
                lumora::coreml::MLModelError::Kind::invalidArray, "negative dimension " + std::to_string(dimension));
    std::vector<std::int64_t> strides;
    try {
        strides = calculateOptimalStrides(shape);
    } catch (ANEMemoryError const&) {
        // Negative dimensions were rejected above, so only an overflow arrives here; callers see
        // it as a failed allocation.
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    }
    // Stays 0 for an empty shape, which then gets the minimum block, and becomes none once a
    // product overflows.
    std::optional<std::int64_t> bytes = 0;
    if (!shape.empty()) {
        bytes = product(strides[0], shape[0]);
        if (bytes)
            bytes = product(*bytes, getElementSize(dataType));
    }
    if (!bytes || *bytes > std::numeric_limits<std::int64_t>::max() - aneAlignment)
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    // std::aligned_alloc is given a multiple of the alignment: 100 float32 elements take 400 bytes
    // and get 448. A zero size becomes 64, so even an empty array has a block of its own.
    auto const size = *bytes == 0 ? aneAlignment : (*bytes + aneAlignment - 1) / aneAlignment * aneAlignment;
    void* memory = std::aligned_alloc(static_cast<std::size_t>(aneAlignment), static_cast<std::size_t>(size));
    if (memory == nullptr)
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    // Clears the whole block, row padding and final rounding included, not just the elements.
    if (zeroClear)
        std::memset(memory, 0, static_cast<std::size_t>(size));
    return MLMultiArray::make(memory, shape, dataType, std::move(strides), [](void* p) { std::free(p); });
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::createZeroCopyView(std::shared_ptr<MLMultiArray> const& source,
    std::int64_t offset, std::vector<std::int64_t> const& shape, std::optional<std::vector<std::int64_t>> strides)
{
    auto viewStrides = strides ? std::move(*strides) : calculateOptimalStrides(shape);
    // spanOf indexes the strides by dimension, so the two lengths must agree before it is called.
    if (viewStrides.size() != shape.size() || offset < 0)
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    auto const view = spanOf(shape, viewStrides);
    auto const buffer = bufferOf(*source);
    std::int64_t first = 0;
    std::int64_t last = 0;
    // Moves the view's range from its own first element to the source's, so both ranges below
    // count from the same element.
    if (!view || !buffer || __builtin_add_overflow(offset, view->first, &first)
        || __builtin_add_overflow(offset, view->last, &last))
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    // An empty view may start as far as one past the buffer's last element; any other view must
    // have both ends inside the buffer.
    if (view->empty ? offset > (buffer->empty ? 0 : buffer->last + 1)
                    : buffer->empty || first < buffer->first || last > buffer->last)
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    // The padded extent, first stride times first dimension, must fit too, as the pools count it.
    auto const padded = product(shape.empty() ? 0 : viewStrides[0], shape.empty() ? 0 : shape[0]);
    // This is stricter than the range test. In a source of [2, 5, 20] with padded strides, 320
    // elements are available; a padded [1, 5, 20] view needs 160, so offset 160 fits, while 161
    // ends at 321 and throws although its last element, 308, lies inside.
    auto const available
        = product(source->shape().empty() ? 0 : source->strides()[0], source->shape().empty() ? 0 : source->shape()[0]);
    std::int64_t end = 0;
    if (!padded || !available || __builtin_add_overflow(offset, *padded, &end) || end > *available)
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    // The offset counts elements, so it is scaled by the source's element size to step a byte
    // pointer.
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
    // An innermost stride of 1 makes each row contiguous, which the byte moves below depend on.
    if (destination.shape() != shape || from.back() != 1 || to.back() != 1)
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    auto const size = getElementSize(source.dataType());
    auto const* in = static_cast<std::byte const*>(source.dataPointer());
    auto* out = static_cast<std::byte*>(destination.dataPointer());
    // Comes after the checks, so mismatched types or shapes throw even when there is nothing to
    // copy.
    if (source.count() == 0)
        return;
    auto const span = spanOf(shape, from);
    std::int64_t bytes = 0;
    // The byte count is last - first + 1 elements times the element size: a span of -16 to 3 is 20
    // elements, or 80 bytes of float32. The destination's span is computed only to reject an
    // overflow.
    if (!span || !spanOf(shape, to) || __builtin_sub_overflow(span->last, span->first, &bytes)
        || __builtin_add_overflow(bytes, 1, &bytes) || __builtin_mul_overflow(bytes, size, &bytes))
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    if (from == to) {
        // One move over the elements both reach, padding included; negative strides reach before the first element.
        std::memmove(out + span->first * size, in + span->first * size, static_cast<std::size_t>(bytes));
        return;
    }
    // Only the real elements of a row move here, so the destination's row padding keeps its
    // contents.
    auto const row = static_cast<std::size_t>(shape.back() * size);
    lumora::coreml::forEachRow(
        shape, from, to, [&](std::int64_t a, std::int64_t b) { std::memmove(out + b * size, in + a * size, row); });
}

std::shared_ptr<MLMultiArray> ANEMemoryUtils::convertToFloat16(MLMultiArray const& source)
{
    if (source.dataType() != MLMultiArrayDataType::float32)
        throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    // No clearing is needed, as the loop below writes every element; padding between rows is left
    // uninitialised.
    auto result = createAlignedArray(source.shape(), MLMultiArrayDataType::float16, false);
    if (source.count() == 0)
        return result;
    auto const* in = static_cast<float const*>(source.dataPointer());
    auto* out = static_cast<std::uint16_t*>(result->dataPointer());
    auto const& shape = source.shape();
    // An array without dimensions is handled as one row of one element, because back() on an empty
    // vector is undefined.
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
