/*
 * Converts between 32-bit floats and 16-bit halves by working on their bit patterns. The scalar
 * pair treats each range of values in its own branch. The buffer routines encode with a
 * branch-free variant and decode through a table filled by halfToFloat, so a change to the
 * rounding or the NaN pattern in floatToHalf must be made in the branch-free encoder too.
 */
#include "platform/coreml/Float16.hpp"

#include <array>
#include <bit>
#include <memory>
#include <stdexcept>

namespace lumora::coreml {

std::uint16_t floatToHalf(float value)
{
    auto const bits = std::bit_cast<std::uint32_t>(value);
    auto const sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    auto const exponent = static_cast<int>((bits >> 23) & 0xffu);
    std::uint32_t mantissa = bits & 0x7fffffu;

    // A NaN keeps its sign but loses its payload and becomes 0x7e00; infinity, with a zero
    // mantissa, becomes 0x7c00.
    if (exponent == 0xff)
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    // Moves the exponent from the bias of 127 to that of 15: 1.0 goes from 127 to 15, while 65536
    // goes from 143 to 31 and overflows.
    int const halfExponent = exponent - 127 + 15;
    if (halfExponent >= 0x1f)
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (halfExponent <= 0) {
        // Such a value is under 2^-25, half the smallest subnormal, so it rounds to a zero of the
        // same sign.
        if (halfExponent < -10)
            return sign;
        // A subnormal has no implicit leading one, so it is made explicit before the shift: 2^-24
        // has halfExponent -9 and shift 23, which gives 0x0001.
        mantissa |= 0x800000u;
        int const shift = 14 - halfExponent;
        std::uint32_t half = mantissa >> shift;
        std::uint32_t const rest = mantissa & ((1u << shift) - 1);
        std::uint32_t const middle = 1u << (shift - 1);
        if (rest > middle || (rest == middle && (half & 1u)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    std::uint32_t const rest = mantissa & 0x1fffu;
    // A carry out of the mantissa moves into the exponent, up to infinity: that is the right result.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t bits)
{
    std::uint32_t const sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    std::uint32_t const exponent = (bits >> 10) & 0x1fu;
    std::uint32_t mantissa = bits & 0x3ffu;
    if (exponent == 0x1f)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    if (exponent == 0) {
        if (mantissa == 0)
            return std::bit_cast<float>(sign);
        // Shifts until the leading one reaches the implicit position. For 0x0001 that takes ten
        // shifts, e ends at 9 and the exponent field is 103, which is 2^-24.
        int e = -1;
        do {
            ++e;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        return std::bit_cast<float>(
            sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13));
    }
    return std::bit_cast<float>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

namespace {

void requireSameLength(std::size_t source, std::size_t destination)
{
    if (source != destination)
        throw std::invalid_argument("float16 conversion between buffers of different lengths");
}

// Branch-free: the rounding to nearest even of the small values is done by a float addition, which rounds that way.
std::uint16_t floatToHalfWithoutBranches(float value)
{
    constexpr std::uint32_t infinity = 255u << 23;
    constexpr std::uint32_t halfOverflow = (127u + 16u) << 23;
    constexpr std::uint32_t smallestNormal = 113u << 23;
    // This is 0.5, whose last mantissa bit is worth 2^-24, the step of half subnormals. Adding it
    // rounds a small value to that step, and the difference of the bit patterns is then the half's
    // mantissa.
    constexpr float subnormalMagic = std::bit_cast<float>(((127u - 15u) + (23u - 10u) + 1u) << 23);
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint32_t const sign = bits & 0x80000000u;
    bits ^= sign;
    std::uint32_t const special = bits > infinity ? 0x7e00u : 0x7c00u;
    std::uint32_t const subnormal = std::bit_cast<std::uint32_t>(std::bit_cast<float>(bits) + subnormalMagic)
        - std::bit_cast<std::uint32_t>(subnormalMagic);
    // Adding 0xfff plus the lowest kept bit carries when the dropped bits exceed 0x1000, or equal
    // it while the kept part is odd.
    std::uint32_t const normal = (bits + ((15u - 127u) << 23) + 0xfffu + ((bits >> 13) & 1u)) >> 13;
    // All three candidates are computed and one is selected, which leaves no branch. 65520 lies
    // below the overflow bound, yet its rounding carries it to infinity, 0x7c00.
    std::uint32_t const magnitude = bits >= halfOverflow ? special : (bits < smallestNormal ? subnormal : normal);
    return static_cast<std::uint16_t>(magnitude | (sign >> 16));
}

std::array<float, 65536> const& halfTable()
{
    static auto const table = [] {
        // The table takes 256 KiB, so it is built on the heap and not in a stack frame.
        auto values = std::make_unique<std::array<float, 65536>>();
        for (std::uint32_t bits = 0; bits < 65536; ++bits)
            (*values)[bits] = halfToFloat(static_cast<std::uint16_t>(bits));
        return values;
    }();
    return *table;
}

} // namespace

void floatsToHalves(std::span<float const> source, std::span<std::uint16_t> destination)
{
    requireSameLength(source.size(), destination.size());
    for (std::size_t index = 0; index < source.size(); ++index)
        destination[index] = floatToHalfWithoutBranches(source[index]);
}

void halvesToFloats(std::span<std::uint16_t const> source, std::span<float> destination)
{
    requireSameLength(source.size(), destination.size());
    auto const& table = halfTable();
    for (std::size_t index = 0; index < source.size(); ++index)
        destination[index] = table[source[index]];
}

} // namespace lumora::coreml
