#pragma once

#include "engine/vocabulary/CtcDPAlgorithm.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velquor::test {

// Rows of 12 log-probabilities whose blank is the last entry.
constexpr std::int64_t rowsBlankId = 11;

// `frames` rows: every token at -100, the blank at -50; tests then set the frames they design.
inline CtcDPAlgorithm::Rows quietRows(std::size_t frames, std::size_t width = 12, std::int64_t blankId = rowsBlankId)
{
    CtcDPAlgorithm::Rows rows(frames, std::vector<float>(width, -100.0f));
    for (auto& row : rows) {
        row[static_cast<std::size_t>(blankId)] = -50.0f;
    }
    return rows;
}

// A frame where `id` is heard with log-probability `value`.
inline void hear(CtcDPAlgorithm::Rows& rows, std::size_t frame, std::int64_t id, float value = -0.25f)
{
    rows[frame][static_cast<std::size_t>(id)] = value;
}

} // namespace velquor::test
