/*
 * Checks edit distance over text as a table of string pairs, each measured in both directions
 * because the distance is symmetric, and then over spans of integers.
 */
#include "engine/foundation/StringUtils.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

struct DistanceCase {
    std::string name;
    std::string a;
    std::string b;
    int distance;
};

class EditDistance : public testing::TestWithParam<DistanceCase> { };

TEST_P(EditDistance, CountsInsertionsDeletionsAndSubstitutionsOfCharacters)
{
    auto const& row = GetParam();
    EXPECT_EQ(StringUtils::levenshteinDistance(row.a, row.b), row.distance);
    EXPECT_EQ(StringUtils::levenshteinDistance(row.b, row.a), row.distance);
}

// Text counts by user-perceived character: the joined family emoji is five code points yet costs
// one substitution against "b", and precomposed and combining accents compare equal. A swap costs
// two edits, since transposition is not an operation.
INSTANTIATE_TEST_SUITE_P(StringUtils, EditDistance,
    testing::Values(DistanceCase { "emptyAndThree", "", "abc", 3 }, DistanceCase { "bothEmpty", "", "", 0 },
        DistanceCase { "kittenSitting", "kitten", "sitting", 3 }, DistanceCase { "noTransposition", "ab", "ba", 2 },
        DistanceCase { "composedEqualsDecomposed", "caf\u00e9", "cafe\u0301", 0 },
        DistanceCase { "accentIsASubstitution", "caf\u00e9", "cafe", 1 },
        DistanceCase { "familyEmojiIsOneCharacter", "a\U0001F468\u200D\U0001F469\u200D\U0001F467", "ab", 1 },
        DistanceCase {
            "cyrillic", "\u043f\u0440\u0438\u0432\u0435\u0442", "\u043f\u0440\u0438\u0432\u0435\u0442\u044b", 1 }),
    [](auto const& info) { return info.param.name; });

TEST(StringUtils, ListFormComparesElements)
{
    std::vector<int> const a { 1, 2, 3, 4 };
    std::vector<int> const b { 1, 3, 4, 5 };
    // Deleting 2 and appending 5 gives 2, where comparing position by position would give 3.
    EXPECT_EQ(StringUtils::levenshteinDistance(std::span<int const>(a), std::span<int const>(b)), 2);
    EXPECT_EQ(StringUtils::levenshteinDistance(std::span<int const>(a), std::span<int const>()), 4);
}

} // namespace
} // namespace velquor
