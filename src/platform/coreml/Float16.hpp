#pragma once

#include <cstdint>

namespace lumora::coreml {

// IEEE 754 binary16 conversions, rounding to nearest even; overflow becomes infinity, NaN stays NaN.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);

} // namespace lumora::coreml
