#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velquor {

// Flat row-major arrays to and from multi-arrays.
struct StyleTTS2MultiArray {
    StyleTTS2MultiArray() = delete;

    // Throw std::invalid_argument when the shape's product (1 for an empty shape) is not the number of values, and
    // what the multi-array creation throws.
    static std::shared_ptr<lumora::coreml::MLMultiArray> makeFloat32(
        std::span<float const> values, std::vector<std::int64_t> shape);
    static std::shared_ptr<lumora::coreml::MLMultiArray> makeInt32(
        std::span<std::int32_t const> values, std::vector<std::int64_t> shape);

    // Every element as a float, in row-major logical order; strided arrays are read element by element.
    static std::vector<float> extractFloats(lumora::coreml::MLMultiArray const& array);
    static std::vector<std::int64_t> shape(lumora::coreml::MLMultiArray const& array);
    // "[1, 512, 64]".
    static std::string shapeText(std::span<std::int64_t const> shape);
};

} // namespace velquor
