#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// One matched run of two token lists. Pure values and functions: usable from any thread.
struct SequenceMatch {
    std::int64_t leftStartIndex = 0;
    std::int64_t rightStartIndex = 0;
    std::int64_t length = 0;

    friend bool operator==(SequenceMatch const&, SequenceMatch const&) = default;
};

// The longest run of at least 2 (and at most `maxOverlap`) that ends `previous` and begins `current`.
std::optional<SequenceMatch> findExactOverlap(
    std::span<std::int64_t const> previous, std::span<std::int64_t const> current, std::int64_t maxOverlap);

// The first run repeated near the seam: longest first, then the smallest left start within the last `maxLength` ids of
// `previous`, then the smallest right start below `searchWidth`.
std::optional<SequenceMatch> findBoundaryDuplicate(std::span<std::int64_t const> previous,
    std::span<std::int64_t const> current, std::int64_t maxLength, std::int64_t searchWidth);

// The pairs of one longest common subsequence under `matches`, each of length 1, in increasing order; ties on the way
// back step along `right`. `matches` must answer the same for the same pair.
template <typename T, typename Match>
std::vector<SequenceMatch> longestCommonSubsequenceMatches(
    std::span<T const> left, std::span<T const> right, Match const& matches)
{
    auto const n = left.size();
    auto const m = right.size();
    std::vector<std::int64_t> table((n + 1) * (m + 1), 0);
    auto cell = [&](std::size_t i, std::size_t j) -> std::int64_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            cell(i, j) = matches(left[i - 1], right[j - 1]) ? cell(i - 1, j - 1) + 1
                                                            : std::max(cell(i - 1, j), cell(i, j - 1));
        }
    }
    std::vector<SequenceMatch> found;
    auto i = n;
    auto j = m;
    while (i > 0 && j > 0) {
        if (matches(left[i - 1], right[j - 1])) {
            found.push_back({ static_cast<std::int64_t>(i - 1), static_cast<std::int64_t>(j - 1), 1 });
            --i;
            --j;
        } else if (cell(i - 1, j) > cell(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(found.begin(), found.end());
    return found;
}

} // namespace velquor
