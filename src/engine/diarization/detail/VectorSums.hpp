#pragma once

#include <cstddef>
#include <cstring>

namespace velquor::detail {

// Sums over 32-bit floats in two four-lane vector accumulators each (GCC vector extensions, SSE on x86-64): a single
// running sum is one long chain of dependent additions, and the compiler may not reorder float additions by itself.
struct DotAndSquares {
    float dot = 0; // Σ aᵢbᵢ
    float squaresA = 0; // Σ aᵢ²
    float squaresB = 0; // Σ bᵢ²
};

using FloatLanes = float __attribute__((vector_size(16)));

inline FloatLanes loadLanes(float const* values)
{
    FloatLanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

inline float laneSum(FloatLanes lanes) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }

inline DotAndSquares dotAndSquares(float const* a, float const* b, std::size_t count)
{
    FloatLanes dot0 {}, dot1 {}, squaresA0 {}, squaresA1 {}, squaresB0 {}, squaresB1 {};
    std::size_t index = 0;
    for (; index + 8 <= count; index += 8) {
        auto const x0 = loadLanes(a + index);
        auto const x1 = loadLanes(a + index + 4);
        auto const y0 = loadLanes(b + index);
        auto const y1 = loadLanes(b + index + 4);
        dot0 += x0 * y0;
        dot1 += x1 * y1;
        squaresA0 += x0 * x0;
        squaresA1 += x1 * x1;
        squaresB0 += y0 * y0;
        squaresB1 += y1 * y1;
    }
    DotAndSquares sums { laneSum(dot0 + dot1), laneSum(squaresA0 + squaresA1), laneSum(squaresB0 + squaresB1) };
    for (; index < count; ++index) {
        sums.dot += a[index] * b[index];
        sums.squaresA += a[index] * a[index];
        sums.squaresB += b[index] * b[index];
    }
    return sums;
}

inline float sumOfSquares(float const* values, std::size_t count)
{
    FloatLanes squares0 {}, squares1 {};
    std::size_t index = 0;
    for (; index + 8 <= count; index += 8) {
        auto const x0 = loadLanes(values + index);
        auto const x1 = loadLanes(values + index + 4);
        squares0 += x0 * x0;
        squares1 += x1 * x1;
    }
    float sum = laneSum(squares0 + squares1);
    for (; index < count; ++index) {
        sum += values[index] * values[index];
    }
    return sum;
}

} // namespace velquor::detail
