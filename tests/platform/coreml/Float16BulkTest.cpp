/*
 * Holds the bulk conversions between 16-bit and 32-bit floats to the results of the scalar
 * routines halfToFloat and floatToHalf. Widening is checked for all 65536 half patterns, narrowing
 * for a spread of floats plus the values where rounding is delicate. Both bulk calls need buffers
 * of equal length and throw otherwise.
 */
#include "platform/coreml/Float16.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace lumora::coreml {
namespace {

TEST(Float16Bulk, HalvesWidenLikeTheScalarRoutineForAllBitPatterns)
{
    std::vector<std::uint16_t> halves(65536);
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 after 65535 and the
    // loop would not end.
    for (std::uint32_t bits = 0; bits < 65536; ++bits)
        halves[bits] = static_cast<std::uint16_t>(bits);
    std::vector<float> widened(halves.size());
    halvesToFloats(halves, widened);
    std::vector<std::uint16_t> back(halves.size());
    floatsToHalves(widened, back);
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        auto const half = static_cast<std::uint16_t>(bits);
        // Bits are compared and not values, since NaN is unequal to itself and -0 equals +0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(widened[bits]), std::bit_cast<std::uint32_t>(halfToFloat(half))) << bits;
        ASSERT_EQ(back[bits], floatToHalf(widened[bits])) << bits;
        // An exponent of all ones with a nonzero fraction is NaN: 0x7c01 is one, 0x7c00 is
        // infinity. NaNs are excused from coming back unchanged.
        bool const nan = (bits & 0x7c00u) == 0x7c00u && (bits & 0x3ffu) != 0;
        if (!nan) {
            ASSERT_EQ(back[bits], half) << bits;
        }
    }
}

// Rounding ties, subnormals, the edge of overflow and NaN payloads are where a fast form parts from the exact one.
TEST(Float16Bulk, FloatsNarrowLikeTheScalarRoutineAcrossTheRange)
{
    std::vector<float> floats;
    // A 64-bit counter can pass 0xffffffff and end the loop. The step of 65519 gives 65554 samples
    // across signs and exponents.
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 65519)
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    for (std::uint32_t half = 0; half < 65536; ++half) {
        // Each half's value, the ties on both sides of it, and one unit beyond them.
        auto const exact = std::bit_cast<std::uint32_t>(halfToFloat(static_cast<std::uint16_t>(half)));
        // A float has 13 more fraction bits than a half, so for normal halves neighbours lie
        // 0x2000 apart and 0x1000 is the tie between them.
        for (std::uint32_t delta : { 0u, 0xfffu, 0x1000u, 0x1001u })
            floats.push_back(std::bit_cast<float>(exact + delta));
    }
    // 65504 is the largest finite half and 65520 the tie above it, which rounds to infinity.
    // 5.9604645e-8 is the smallest subnormal half, and 2.9802322e-8 the tie between it and zero.
    for (float const value : { 65504.0f, 65519.996f, 65520.0f, 65536.0f, 5.9604645e-8f, 2.9802322e-8f, 2.9802326e-8f,
             1e-45f, std::numeric_limits<float>::infinity(), -0.0f, std::bit_cast<float>(0x7f800001u),
             std::bit_cast<float>(0xffc00000u) })
        floats.push_back(value);
    std::vector<std::uint16_t> narrowed(floats.size());
    floatsToHalves(floats, narrowed);
    for (std::size_t index = 0; index < floats.size(); ++index)
        ASSERT_EQ(narrowed[index], floatToHalf(floats[index])) << std::bit_cast<std::uint32_t>(floats[index]);
}

TEST(Float16Bulk, RefusesBuffersOfDifferentLengths)
{
    std::vector<float> floats(3);
    std::vector<std::uint16_t> halves(2);
    EXPECT_THROW(floatsToHalves(floats, halves), std::invalid_argument);
    EXPECT_THROW(halvesToFloats(halves, floats), std::invalid_argument);
}

} // namespace
} // namespace lumora::coreml
