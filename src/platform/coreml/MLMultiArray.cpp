/*
 * Lays a shape and strides over a block of memory and moves elements in and out, singly as doubles
 * or in bulk. Both make functions end in the private constructor, which pairs the block with the
 * deallocator that the destructor runs. Single access goes through memoryOffset, which checks the
 * index, and then load or store, which do not. Bulk copies take the block whole when it has no
 * padding and otherwise go row by row with forEachRow. No method locks, so threads sharing an
 * array must coordinate their access.
 */
#include "platform/coreml/MLMultiArray.hpp"

#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLModelError.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace lumora::coreml {
namespace {

// An empty shape gives 1, a scalar. Any dimension of 0 gives 0 unless the product overflows before
// reaching it.
std::int64_t elementCount(std::vector<std::int64_t> const& shape)
{
    std::int64_t count = 1;
    // Signs are checked in a pass of their own, so {2^40, 2^40, -1} is reported as a negative
    // dimension and not as an overflow.
    for (auto dimension : shape) {
        if (dimension < 0)
            throw MLModelError(MLModelError::Kind::invalidArray, "negative dimension " + std::to_string(dimension));
    }
    for (auto dimension : shape) {
        if (__builtin_mul_overflow(count, dimension, &count))
            throw MLModelError(MLModelError::Kind::invalidArray,
                "too many elements in a shape of " + std::to_string(shape.size()) + " dimensions");
    }
    return count;
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so both are dealt
// with first: NaN becomes 0, 3e9 becomes 2147483647 and -2.7 becomes -2.
std::int32_t toInt32(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, low, high)));
}

} // namespace

// Works from the last dimension back, each stride being the next stride times the next size: {2,
// 3, 4} gives {12, 4, 1}. The loop condition stops at i = 1, so an empty shape never indexes
// anything.
std::vector<std::int64_t> MLMultiArray::contiguousStrides(std::span<std::int64_t const> shape)
{
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    return strides;
}

std::shared_ptr<MLMultiArray> MLMultiArray::make(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
{
    auto const count = elementCount(shape);
    std::int64_t bytes = 0;
    // The element count may fit in 64 bits while the byte count does not, so this product has its
    // own check.
    if (__builtin_mul_overflow(count, static_cast<std::int64_t>(elementSize(dataType)), &bytes))
        throw MLModelError(MLModelError::Kind::invalidArray, std::to_string(count) + " elements do not fit in memory");
    auto const size = static_cast<std::size_t>(bytes);
    // An empty array still gets a one-byte block. Zeroed bytes read as 0 in all four element
    // types.
    void* memory = ::operator new(std::max<std::size_t>(size, 1));
    std::memset(memory, 0, size);
    // Must be computed before the call below, which moves `shape` away.
    auto strides = contiguousStrides(shape);
    return make(memory, std::move(shape), dataType, std::move(strides), [](void* p) { ::operator delete(p); });
}

std::shared_ptr<MLMultiArray> MLMultiArray::make(void* bytes, std::vector<std::int64_t> shape,
    MLMultiArrayDataType dataType, std::vector<std::int64_t> strides, Deallocator deallocator)
{
    // The caller has handed over the memory already, so a failed check releases it before the
    // error goes on; otherwise nobody would.
    try {
        auto const count = elementCount(shape);
        if (strides.size() != shape.size())
            throw MLModelError(MLModelError::Kind::invalidArray,
                std::to_string(strides.size()) + " strides for " + std::to_string(shape.size()) + " dimensions");
        // A null pointer is accepted for an array without elements, which is why the copy methods
        // return early on a count of 0.
        if (bytes == nullptr && count > 0)
            throw MLModelError(
                MLModelError::Kind::invalidArray, "no memory for " + std::to_string(count) + " elements");
    } catch (...) {
        if (deallocator)
            deallocator(bytes);
        throw;
    }
    return std::shared_ptr<MLMultiArray>(
        new MLMultiArray(bytes, std::move(shape), dataType, std::move(strides), std::move(deallocator)));
}

// The count is taken from `shape_`, not from the moved parameter. That relies on `shape_` being
// declared before `count_` in the class, since members are initialized in declaration order.
MLMultiArray::MLMultiArray(void* bytes, std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
    std::vector<std::int64_t> strides, Deallocator deallocator)
    : bytes_(bytes)
    , shape_(std::move(shape))
    , strides_(std::move(strides))
    , dataType_(dataType)
    , count_(elementCount(shape_))
    , deallocator_(std::move(deallocator))
{
}

MLMultiArray::~MLMultiArray()
{
    if (deallocator_)
        deallocator_(bytes_);
}

// The deallocator travels with its block, so each block is still released by its own function.
// Pointers taken earlier from dataPointer() follow the memory, not the array object.
void MLMultiArray::swapStorage(MLMultiArray& other)
{
    if (shape_ != other.shape_ || strides_ != other.strides_ || dataType_ != other.dataType_)
        throw MLModelError(
            MLModelError::Kind::invalidArray, "arrays of another shape, type or layout cannot swap memory");
    std::swap(bytes_, other.bytes_);
    std::swap(deallocator_, other.deallocator_);
}

// Compares strides from the innermost dimension outwards with the packed ones. Shape {2, 3} passes
// with strides {3, 1} and fails with {4, 1}, where each row has one element of padding.
bool MLMultiArray::isContiguous() const
{
    std::int64_t expected = 1;
    for (std::size_t i = shape_.size(); i-- > 0;) {
        // A dimension of 1 is never stepped over, so its stride does not matter.
        if (shape_[i] != 1 && strides_[i] != expected)
            return false;
        expected *= shape_[i];
    }
    return true;
}

std::int64_t MLMultiArray::memoryOffset(std::int64_t logicalIndex) const
{
    // Besides the bounds, this rules out division by zero below: a dimension of 0 makes the count
    // 0, so no index gets through.
    if (logicalIndex < 0 || logicalIndex >= count_)
        throw std::out_of_range(
            "multi-array index " + std::to_string(logicalIndex) + " outside 0..<" + std::to_string(count_));
    std::int64_t offset = 0;
    // Peels off one coordinate per dimension, innermost first. For shape {2, 3} with strides {4,
    // 1}, index 4 gives column 4 % 3 = 1 and row 4 / 3 = 1, so the offset is 1 * 1 + 1 * 4 = 5.
    for (std::size_t i = shape_.size(); i-- > 0;) {
        offset += (logicalIndex % shape_[i]) * strides_[i];
        logicalIndex /= shape_[i];
    }
    return offset;
}

// Each index is checked against its own dimension. A check on the final offset would not do, as a
// column too large could land in the next row or in padding.
std::int64_t MLMultiArray::memoryOffset(std::span<std::int64_t const> indexes) const
{
    if (indexes.size() != shape_.size())
        throw std::out_of_range("multi-array index of " + std::to_string(indexes.size()) + " dimensions for "
            + std::to_string(shape_.size()));
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (indexes[i] < 0 || indexes[i] >= shape_[i])
            throw std::out_of_range("multi-array index " + std::to_string(indexes[i]) + " outside dimension "
                + std::to_string(i) + " of " + std::to_string(shape_[i]));
        offset += indexes[i] * strides_[i];
    }
    return offset;
}

// `offset` counts elements, not bytes; the typed pointer does the scaling. It must come from
// memoryOffset, as nothing is checked here.
double MLMultiArray::load(std::int64_t offset) const
{
    switch (dataType_) {
    case MLMultiArrayDataType::float16:
        return halfToFloat(static_cast<std::uint16_t const*>(bytes_)[offset]);
    case MLMultiArrayDataType::float32:
        return static_cast<float const*>(bytes_)[offset];
    case MLMultiArrayDataType::float64:
        return static_cast<double const*>(bytes_)[offset];
    case MLMultiArrayDataType::int32:
        return static_cast<std::int32_t const*>(bytes_)[offset];
    }
    return 0;
}

void MLMultiArray::store(std::int64_t offset, double value)
{
    switch (dataType_) {
    case MLMultiArrayDataType::float16:
        static_cast<std::uint16_t*>(bytes_)[offset] = floatToHalf(static_cast<float>(value));
        return;
    case MLMultiArrayDataType::float32:
        static_cast<float*>(bytes_)[offset] = static_cast<float>(value);
        return;
    case MLMultiArrayDataType::float64:
        static_cast<double*>(bytes_)[offset] = value;
        return;
    case MLMultiArrayDataType::int32:
        static_cast<std::int32_t*>(bytes_)[offset] = toInt32(value);
        return;
    }
}

double MLMultiArray::value(std::int64_t logicalIndex) const { return load(memoryOffset(logicalIndex)); }
double MLMultiArray::value(std::span<std::int64_t const> indexes) const { return load(memoryOffset(indexes)); }
void MLMultiArray::setValue(std::int64_t logicalIndex, double value) { store(memoryOffset(logicalIndex), value); }
void MLMultiArray::setValue(std::span<std::int64_t const> indexes, double value)
{
    store(memoryOffset(indexes), value);
}

namespace {

} // namespace

// The destination must have room for count() elements and must not overlap this array, since
// memcpy is used throughout.
void MLMultiArray::copyToContiguous(void* destination) const
{
    auto const size = elementSize(dataType_);
    if (count_ == 0)
        return;
    if (isContiguous()) {
        std::memcpy(destination, bytes_, static_cast<std::size_t>(count_) * size);
        return;
    }
    // forEachRow gives each row's start under both stride lists. For shape {2, 3} with strides {4,
    // 1}, the rows start at 0 and 4 in this array and at 0 and 3 in the packed copy.
    auto packed = contiguousStrides(shape_);
    std::int64_t const rowLength = shape_.empty() ? 1 : shape_.back();
    std::int64_t const step = shape_.empty() ? 1 : strides_.back();
    auto* out = static_cast<std::byte*>(destination);
    auto const* in = static_cast<std::byte const*>(bytes_);
    forEachRow(shape_, strides_, packed, [&](std::int64_t from, std::int64_t to) {
        // Only a row whose elements lie side by side can be copied in one piece; any other inner
        // stride, negative ones included, goes element by element.
        if (step == 1) {
            std::memcpy(out + to * size, in + from * size, static_cast<std::size_t>(rowLength) * size);
            return;
        }
        for (std::int64_t j = 0; j < rowLength; ++j)
            std::memcpy(out + (to + j) * size, in + (from + j * step) * size, size);
    });
}

// The reverse of copyToContiguous. Padding between rows keeps its old contents when the array is
// not contiguous.
void MLMultiArray::copyFromContiguous(void const* source)
{
    auto const size = elementSize(dataType_);
    if (count_ == 0)
        return;
    if (isContiguous()) {
        std::memcpy(bytes_, source, static_cast<std::size_t>(count_) * size);
        return;
    }
    auto packed = contiguousStrides(shape_);
    std::int64_t const rowLength = shape_.empty() ? 1 : shape_.back();
    std::int64_t const step = shape_.empty() ? 1 : strides_.back();
    auto* out = static_cast<std::byte*>(bytes_);
    auto const* in = static_cast<std::byte const*>(source);
    // The array's own strides are still passed first, so the first offset is now the place to
    // write and the second the place to read.
    forEachRow(shape_, strides_, packed, [&](std::int64_t to, std::int64_t from) {
        if (step == 1) {
            std::memcpy(out + to * size, in + from * size, static_cast<std::size_t>(rowLength) * size);
            return;
        }
        for (std::int64_t j = 0; j < rowLength; ++j)
            std::memcpy(out + (to + j * step) * size, in + (from + j) * size, size);
    });
}

} // namespace lumora::coreml
