/*
 * Finds ids repeated where two token lists meet by comparing runs from the longest length down to
 * 2, so the first hit is also a longest one.
 */
#include "engine/asr/SequenceMatch.hpp"

namespace velquor {
namespace {

bool equalRuns(std::span<std::int64_t const> a, std::span<std::int64_t const> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

std::optional<SequenceMatch> findExactOverlap(
    std::span<std::int64_t const> previous, std::span<std::int64_t const> current, std::int64_t maxOverlap)
{
    auto const nL = static_cast<std::int64_t>(previous.size());
    auto const nR = static_cast<std::int64_t>(current.size());
    if (std::min(nL, maxOverlap) < 2 || std::min(nR, maxOverlap) < 2) {
        return std::nullopt;
    }
    // For [5, 7, 9] and [7, 9, 4], length 3 fails and length 2 compares [7, 9] with [7, 9], giving
    // { 1, 0, 2 }.
    for (auto length = std::min({ nL, nR, maxOverlap }); length >= 2; --length) {
        if (equalRuns(previous.subspan(nL - length), current.first(length))) {
            return SequenceMatch { nL - length, 0, length };
        }
    }
    return std::nullopt;
}

std::optional<SequenceMatch> findBoundaryDuplicate(std::span<std::int64_t const> previous,
    std::span<std::int64_t const> current, std::int64_t maxLength, std::int64_t searchWidth)
{
    auto const nL = static_cast<std::int64_t>(previous.size());
    auto const nR = static_cast<std::int64_t>(current.size());
    if (nL < 2 || nR < 2) {
        return std::nullopt;
    }
    // With 10 previous ids and `maxLength` 4 this is 6, so no run starts earlier.
    auto const leftFrom = std::max<std::int64_t>(nL - maxLength, 0);
    for (auto length = std::min(maxLength, nR); length >= 2; --length) {
        // A length above `nL` makes the bound negative and skips the loop, so `subspan` stays in
        // range.
        for (auto i = leftFrom; i <= nL - length; ++i) {
            // 8 current ids, length 3 and width 4 give min(6, 4): starts 0 to 3.
            auto const rightEnd = std::min(nR - length + 1, searchWidth);
            for (std::int64_t k = 0; k < rightEnd; ++k) {
                if (equalRuns(previous.subspan(i, length), current.subspan(k, length))) {
                    return SequenceMatch { i, k, length };
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace velquor
