#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumora::coreml {

// Element types of a multi-array; the raw values are the platform's (kind bits | width in bits).
enum class MLMultiArrayDataType : int {
    float16 = 0x10000 | 16,
    float32 = 0x10000 | 32,
    float64 = 0x10000 | 64,
    int32 = 0x20000 | 32,
};

constexpr int rawValue(MLMultiArrayDataType type) { return static_cast<int>(type); }
std::optional<MLMultiArrayDataType> multiArrayDataType(int rawValue);

// Bytes of one element: 2, 4, 8 or 4.
constexpr std::size_t elementSize(MLMultiArrayDataType type)
{
    return static_cast<std::size_t>(rawValue(type) & 0xffff) / 8;
}

// "float16", "float32", "float64", "int32": the names the model description uses.
std::string_view name(MLMultiArrayDataType type);
std::optional<MLMultiArrayDataType> multiArrayDataType(std::string_view name);

} // namespace lumora::coreml
