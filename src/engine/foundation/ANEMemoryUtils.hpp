#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velquor {

// Tensor memory for the engine's models: 64-byte aligned blocks whose innermost rows are padded to 16 elements, views
// over another tensor's memory, and copies and conversions that go through strides. Stateless; any thread.
class ANEMemoryUtils {
public:
    ANEMemoryUtils() = delete;

    static constexpr std::int64_t aneAlignment = 64; // bytes
    static constexpr std::int64_t aneTileSize = 16; // elements

    class ANEMemoryError : public std::runtime_error {
    public:
        enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
        explicit ANEMemoryError(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    using MLMultiArray = lumora::coreml::MLMultiArray;
    using MLMultiArrayDataType = lumora::coreml::MLMultiArrayDataType;

    // 2 for float16, 8 for float64, 4 otherwise.
    static std::int64_t getElementSize(MLMultiArrayDataType dataType);
    // Row-major strides with the innermost dimension padded up to a multiple of 16: [1, 3, 100] gives [336, 112, 1].
    static std::vector<std::int64_t> calculateOptimalStrides(std::vector<std::int64_t> const& shape);

    // A new array over its own 64-byte aligned block of first stride x first dimension elements, rounded up to 64
    // bytes (64 when empty), freed with the array. Throws ANEMemoryError (allocationFailed), or the stand-in's
    // MLModelError for a negative dimension.
    static std::shared_ptr<MLMultiArray> createAlignedArray(
        std::vector<std::int64_t> const& shape, MLMultiArrayDataType dataType, bool zeroClear);

    // A view `offset` elements into `source`'s memory with the given strides (padded ones when none). Throws
    // ANEMemoryError (invalidShape) when the view's strided extent from the offset passes the source's. The view keeps
    // the source alive; writes through either are seen by both.
    static std::shared_ptr<MLMultiArray> createZeroCopyView(std::shared_ptr<MLMultiArray> const& source,
        std::int64_t offset, std::vector<std::int64_t> const& shape,
        std::optional<std::vector<std::int64_t>> strides = std::nullopt);

    // Copies every element of `source` into `destination` through both arrays' strides. Both must have one shape,
    // one data type and an innermost stride of 1: ANEMemoryError (invalidShape, or unsupportedDataType for the type).
    static void strideAwareCopy(MLMultiArray const& source, MLMultiArray& destination);

    // A new float16 aligned array of the source's shape, each element rounded to nearest even through both arrays'
    // strides. Throws ANEMemoryError (unsupportedDataType) when the source is not float32, or an allocation error.
    static std::shared_ptr<MLMultiArray> convertToFloat16(MLMultiArray const& source);
};

} // namespace velquor
