#pragma once

#include <cstdint>
#include <span>

namespace lumora::coreml {

// IEEE 754 binary16 conversions, rounding to nearest even; overflow becomes infinity, NaN stays NaN.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);

// The same conversions over whole buffers, giving the scalar routines' results bit for bit, in a form the compiler
// can vectorise. The spans must be of one length (std::invalid_argument otherwise).
void floatsToHalves(std::span<float const> source, std::span<std::uint16_t> destination);
void halvesToFloats(std::span<std::uint16_t const> source, std::span<float> destination);

} // namespace lumora::coreml
