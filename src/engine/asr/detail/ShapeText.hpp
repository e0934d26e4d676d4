/*
 * Turns array shapes and element types into short text and tests whether a 64-bit value fits in 32
 * bits.
 */
#pragma once

#include "platform/coreml/MLMultiArrayDataType.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace velquor::detail {

// "[1, 1024, 188]"
inline std::string shapeList(std::span<std::int64_t const> shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The separator goes before each element but the first, so an empty shape gives "[]".
        text += (i ? ", " : "") + std::to_string(shape[i]);
    }
    return text + "]";
}

// The data type as the platform prints it.
inline std::string typeName(lumora::coreml::MLMultiArrayDataType type)
{
    return std::string(lumora::coreml::name(type));
}

inline bool fitsInt32(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

} // namespace velquor::detail
