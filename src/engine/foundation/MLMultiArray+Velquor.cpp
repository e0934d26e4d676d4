/*
 * Writes one value through a multi-array's typed memory and reads its end elements. The two public
 * writers choose the element type from the array's data type and share one template, which handles
 * both packed and strided layouts.
 */
#include "engine/foundation/MLMultiArray+Velquor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

template <typename T>
void fillElements(MLMultiArray& array, T value)
{
    auto* memory = static_cast<T*>(array.dataPointer());
    if (array.isContiguous()) {
        std::fill_n(memory, array.count(), value);
        return;
    }
    // Strided memory has gaps between elements, so each logical index is mapped to its own offset
    // and the gaps stay unwritten.
    for (std::int64_t i = 0; i < array.count(); ++i)
        memory[array.memoryOffset(i)] = value;
}

} // namespace

void fill(MLMultiArray& array, double value)
{
    if (array.dataType() == MLMultiArrayDataType::float32) {
        fillElements(array, static_cast<float>(value));
    } else if (array.dataType() == MLMultiArrayDataType::int32) {
        // Clamping comes before the cast because converting an out-of-range double to an integer
        // is undefined: 3e9 becomes 2147483647, -2.9 becomes -2. NaN passes through a clamp, hence
        // its separate test.
        constexpr double low = std::numeric_limits<std::int32_t>::min();
        constexpr double high = std::numeric_limits<std::int32_t>::max();
        fillElements(
            array, static_cast<std::int32_t>(std::isnan(value) ? 0 : std::trunc(std::clamp(value, low, high))));
    }
}

void zeroElements(MLMultiArray& array)
{
    switch (array.dataType()) {
    case MLMultiArrayDataType::float16:
        // Half floats are written as raw 16-bit words; all bits clear is 0.0.
        fillElements<std::uint16_t>(array, 0);
        return;
    case MLMultiArrayDataType::float64:
        fillElements<double>(array, 0);
        return;
    case MLMultiArrayDataType::float32:
        fillElements<float>(array, 0);
        return;
    case MLMultiArrayDataType::int32:
        fillElements<std::int32_t>(array, 0);
        return;
    }
}

void prefetchToNeuralEngine(MLMultiArray const& array)
{
    // An empty array has no first element, and count() - 1 would be -1.
    if (array.count() == 0)
        return;
    [[maybe_unused]] double volatile first = array.value(0);
    [[maybe_unused]] double volatile last = array.value(array.count() - 1);
}

} // namespace velquor
