#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velquor::detail {

// The first `count` logical elements of an array of any element type, as floats; the caller checks the count.
inline std::vector<float> leadingValues(lumora::coreml::MLMultiArray const& array, std::int64_t count)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    if (array.dataType() == lumora::coreml::MLMultiArrayDataType::float32 && array.isContiguous()) {
        auto const* memory = static_cast<float const*>(array.dataPointer());
        std::copy_n(memory, count, values.begin());
        return values;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    }
    return values;
}

} // namespace velquor::detail
