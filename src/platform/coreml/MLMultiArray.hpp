#pragma once

#include "platform/coreml/MLMultiArrayDataType.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace lumora::coreml {

// An n-dimensional array of one element type over a block of memory, with signed element strides (padded rows allowed).
// Logical indexes count the elements in row-major order of the shape, whatever the strides. An array is shared by
// reference (std::shared_ptr) and never resized; its memory may be written by any thread that owns the array.
class MLMultiArray {
public:
    using Deallocator = std::function<void(void* bytes)>;

    // Contiguous row-major strides of a shape: the last is 1.
    static std::vector<std::int64_t> contiguousStrides(std::span<std::int64_t const> shape);

    // A zero-filled contiguous array. Throws MLModelError (invalidArray) for a negative dimension.
    static std::shared_ptr<MLMultiArray> make(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType);
    // An array over memory the caller provides; `deallocator` (may be empty) runs with `bytes` when the array goes
    // away, and also when this throws. Throws MLModelError (invalidArray) for a negative dimension, a null pointer with
    // elements, or a stride list of another length than the shape.
    static std::shared_ptr<MLMultiArray> make(void* bytes, std::vector<std::int64_t> shape,
        MLMultiArrayDataType dataType, std::vector<std::int64_t> strides, Deallocator deallocator = {});

    ~MLMultiArray();
    MLMultiArray(MLMultiArray const&) = delete;
    MLMultiArray& operator=(MLMultiArray const&) = delete;

    std::vector<std::int64_t> const& shape() const { return shape_; }
    std::vector<std::int64_t> const& strides() const { return strides_; }
    MLMultiArrayDataType dataType() const { return dataType_; }
    // Number of logical elements: the product of the shape (1 for an empty shape).
    std::int64_t count() const { return count_; }
    void* dataPointer() const { return bytes_; }
    // True when the strides are the contiguous ones (padding-free, row-major).
    bool isContiguous() const;

    // Element offset in memory (in elements from dataPointer()) of a logical index, or of an index per dimension.
    std::int64_t memoryOffset(std::int64_t logicalIndex) const;
    std::int64_t memoryOffset(std::span<std::int64_t const> indexes) const;

    // Elements as double (float16 widened, int32 exact). Indexes are checked: std::out_of_range.
    double value(std::int64_t logicalIndex) const;
    double value(std::span<std::int64_t const> indexes) const;
    // Stores `value` converted to the element type (float16 rounded to nearest even, int32 truncated).
    void setValue(std::int64_t logicalIndex, double value);
    void setValue(std::span<std::int64_t const> indexes, double value);

    // Copies every logical element into `destination` (count() elements of this type, row-major), or from `source`.
    void copyToContiguous(void* destination) const;
    void copyFromContiguous(void const* source);

    // Exchanges the memory of two arrays of one shape, element type and strides, so a holder of either keeps its array
    // object and sees the other's contents. Throws MLModelError (invalidArray) for arrays that differ.
    void swapStorage(MLMultiArray& other);

private:
    MLMultiArray(void* bytes, std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
        std::vector<std::int64_t> strides, Deallocator deallocator);

    double load(std::int64_t offset) const;
    void store(std::int64_t offset, double value);

    void* bytes_;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MLMultiArrayDataType dataType_;
    std::int64_t count_;
    Deallocator deallocator_;
};

// Walks every row (innermost dimension) of `shape` in row-major order, giving the element offsets of the row's start
// under two stride lists.
template <typename Visit>
void forEachRow(std::vector<std::int64_t> const& shape, std::vector<std::int64_t> const& strides,
    std::vector<std::int64_t> const& otherStrides, Visit visit)
{
    if (shape.empty()) {
        visit(0, 0);
        return;
    }
    for (auto dimension : shape)
        if (dimension == 0)
            return;
    std::size_t const outer = shape.size() - 1;
    std::vector<std::int64_t> index(outer, 0);
    while (true) {
        std::int64_t offset = 0;
        std::int64_t other = 0;
        for (std::size_t i = 0; i < outer; ++i) {
            offset += index[i] * strides[i];
            other += index[i] * otherStrides[i];
        }
        visit(offset, other);
        bool advanced = false;
        for (std::size_t d = outer; d > 0 && !advanced;) {
            --d;
            advanced = ++index[d] < shape[d];
            if (!advanced)
                index[d] = 0;
        }
        if (!advanced)
            return;
    }
}

} // namespace lumora::coreml
