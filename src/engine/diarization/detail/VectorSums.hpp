#pragma once

#include <cstddef>

namespace velquor::detail {

// Sums over 32-bit floats in eight independent lanes, so that the compiler can keep them in vector registers (a single
// running sum is one long chain of dependent additions).
struct DotAndSquares {
    float dot = 0; // Σ aᵢbᵢ
    float squaresA = 0; // Σ aᵢ²
    float squaresB = 0; // Σ bᵢ²
};

inline DotAndSquares dotAndSquares(float const* a, float const* b, std::size_t count)
{
    constexpr std::size_t lanes = 8;
    float dot[lanes] {};
    float squaresA[lanes] {};
    float squaresB[lanes] {};
    std::size_t index = 0;
    for (; index + lanes <= count; index += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            float const x = a[index + lane];
            float const y = b[index + lane];
            dot[lane] += x * y;
            squaresA[lane] += x * x;
            squaresB[lane] += y * y;
        }
    }
    for (std::size_t lane = 0; index < count; ++index, ++lane) {
        float const x = a[index];
        float const y = b[index];
        dot[lane] += x * y;
        squaresA[lane] += x * x;
        squaresB[lane] += y * y;
    }
    DotAndSquares sums;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        sums.dot += dot[lane];
        sums.squaresA += squaresA[lane];
        sums.squaresB += squaresB[lane];
    }
    return sums;
}

inline float sumOfSquares(float const* values, std::size_t count)
{
    constexpr std::size_t lanes = 8;
    float squares[lanes] {};
    std::size_t index = 0;
    for (; index + lanes <= count; index += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            squares[lane] += values[index + lane] * values[index + lane];
        }
    }
    for (std::size_t lane = 0; index < count; ++index, ++lane) {
        squares[lane] += values[index] * values[index];
    }
    float sum = 0;
    for (float const square : squares) {
        sum += square;
    }
    return sum;
}

} // namespace velquor::detail
