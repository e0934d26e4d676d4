/*
 * Checks three ways of finding what two neighbouring sequences share: a run that ends one and
 * begins the other, a repeated run near the seam, and a longest common subsequence. Results are
 * SequenceMatch values, read as start on the left, start on the right, and length.
 */
#include <gtest/gtest.h>

#include "engine/asr/SequenceMatch.hpp"

#include <string>
#include <vector>

namespace velquor {
namespace {

using Ids = std::vector<std::int64_t>;

struct ExactCase {
    char const* name;
    Ids previous;
    Ids current;
    std::int64_t maxOverlap;
    std::optional<SequenceMatch> expected;
};

class ExactOverlap : public testing::TestWithParam<ExactCase> { };

TEST_P(ExactOverlap, FindsTheLongestRunEndingOneAndBeginningTheOther)
{
    auto const& row = GetParam();
    EXPECT_EQ(findExactOverlap(row.previous, row.current, row.maxOverlap), row.expected);
}

// A run needs at least two ids. In the longest row all four ids differ at the last place, so the
// three 7s starting at left index 1 win. In the capped row the full match of four exceeds the
// maximum, and no shorter ending of the left begins the right.
INSTANTIATE_TEST_SUITE_P(SequenceMatch, ExactOverlap,
    testing::Values(ExactCase { "TwoOfThree", { 1, 2, 3 }, { 2, 3, 4 }, 5, SequenceMatch { 1, 0, 2 } },
        ExactCase { "OneElementIsNoOverlap", { 1, 2, 3 }, { 3, 4 }, 5, std::nullopt },
        ExactCase { "MaximumBelowTwo", { 1, 2 }, { 1, 2 }, 1, std::nullopt },
        ExactCase { "LongestWins", { 7, 7, 7, 7 }, { 7, 7, 7, 9 }, 10, SequenceMatch { 1, 0, 3 } },
        ExactCase { "CappedByMaximum", { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, 3, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

struct DuplicateCase {
    char const* name;
    Ids previous;
    Ids current;
    std::int64_t maxLength;
    std::int64_t searchWidth;
    std::optional<SequenceMatch> expected;
};

class BoundaryDuplicate : public testing::TestWithParam<DuplicateCase> { };

TEST_P(BoundaryDuplicate, FindsTheFirstRepeatedRunNearTheSeam)
{
    auto const& row = GetParam();
    EXPECT_EQ(findBoundaryDuplicate(row.previous, row.current, row.maxLength, row.searchWidth), row.expected);
}

// The start on the right must be below searchWidth: the run 7, 8 starts at 1, so width 2 finds it
// and width 1 does not. Unlike an exact overlap, the run need not touch the end of the left list,
// as the match at left index 0 shows.
INSTANTIATE_TEST_SUITE_P(SequenceMatch, BoundaryDuplicate,
    testing::Values(DuplicateCase { "WithinWidth", { 5, 6, 7, 8 }, { 9, 7, 8, 1 }, 4, 2, SequenceMatch { 2, 1, 2 } },
        DuplicateCase { "RightStartPastWidth", { 5, 6, 7, 8 }, { 9, 7, 8, 1 }, 4, 1, std::nullopt },
        // Only the last maxLength ids on the left are searched, and longer runs win over earlier ones.
        DuplicateCase { "OutsideTheLeftTail", { 1, 2, 9, 9, 9 }, { 1, 2, 4 }, 3, 5, std::nullopt },
        DuplicateCase { "LongestFirst", { 3, 4, 5, 3, 4 }, { 0, 3, 4, 5 }, 5, 3, SequenceMatch { 0, 1, 3 } },
        DuplicateCase { "ShortLists", { 1 }, { 1, 2 }, 2, 2, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

struct SubsequenceCase {
    char const* name;
    std::string left;
    std::string right;
    std::vector<SequenceMatch> expected;
};

class CommonSubsequence : public testing::TestWithParam<SubsequenceCase> { };

TEST_P(CommonSubsequence, PairsComeInIncreasingOrderAndTiesStepAlongTheRight)
{
    auto const& row = GetParam();
    EXPECT_EQ(longestCommonSubsequenceMatches<char>(row.left, row.right, std::equal_to<char> {}), row.expected);
}

// Each matched element is its own pair of length 1, even where neighbours match. "ab" and "ba"
// share either letter but not both in order, and the row fixes the choice: "b", at left 1 and
// right 0.
INSTANTIATE_TEST_SUITE_P(SequenceMatch, CommonSubsequence,
    testing::Values(SubsequenceCase { "Crossed", "ab", "ba", { { 1, 0, 1 } } },
        SubsequenceCase { "GapInTheMiddle", "abc", "axc", { { 0, 0, 1 }, { 2, 2, 1 } } },
        SubsequenceCase { "NothingInCommon", "ab", "xy", {} }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
