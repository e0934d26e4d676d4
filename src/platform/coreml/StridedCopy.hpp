#pragma once

#include <cstdint>

namespace lumora::coreml {

// Copies `count` floats, element i read at source[i * sourceStride] and written at destination[i * destinationStride]
// (strides may be negative: they step down from the given address, as a multi-array's strides do). The single
// precision strided copy of this platform's linear algebra layer.
void copyStrided(std::int32_t count, float const* source, std::int32_t sourceStride, float* destination,
    std::int32_t destinationStride);

} // namespace lumora::coreml
