/*
 * Copies floats between strided layouts, with a block copy when both sides are contiguous.
 */
#include "platform/coreml/StridedCopy.hpp"

#include <cstring>

namespace lumora::coreml {

void copyStrided(std::int32_t count, float const* source, std::int32_t sourceStride, float* destination,
    std::int32_t destinationStride)
{
    if (count <= 0) {
        return;
    }
    // memmove keeps this case correct even when the two ranges overlap.
    if (sourceStride == 1 && destinationStride == 1) {
        std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(float));
        return;
    }
    // 64-bit offsets, since count times stride can pass 32 bits: 65536 elements at stride 65536
    // reach 2^32.
    std::int64_t from = 0;
    std::int64_t to = 0;
    for (std::int32_t i = 0; i < count; ++i, from += sourceStride, to += destinationStride) {
        destination[to] = source[from];
    }
}

} // namespace lumora::coreml
