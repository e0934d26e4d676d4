/*
 * Checks English number words and single-character Unicode properties with two parameterised
 * suites. Each table row carries a name, an input and the expected answers, and one test body runs
 * per row. The suites share the SpellOut prefix, and their differing fixture names keep the full
 * test names apart.
 */
#include "platform/text/SpelledOutNumber.hpp"
#include "platform/text/ScalarProperties.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace lumora::text {
namespace {

struct SpellOutCase {
    char const* name;
    std::int64_t value;
    std::string words;
};

class SpelledOutNumbers : public testing::TestWithParam<SpellOutCase> { };

TEST_P(SpelledOutNumbers, FollowTheEnglishRules) { EXPECT_EQ(spelledOutNumber(GetParam().value), GetParam().words); }

// Empty groups leave no trace: 2'000'000'017 has no millions or thousands, so "seventeen" follows
// "billion" directly. LastSpelled is 10^18 - 1, the largest value expected in words. Max is
// expected with separators and Min as bare digits. The lambda turns each row's name into the test
// name, so names must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(SpellOut, SpelledOutNumbers,
    testing::Values(SpellOutCase { "Zero", 0, "zero" }, SpellOutCase { "One", 1, "one" },
        SpellOutCase { "MinusOne", -1, "minus one" }, SpellOutCase { "NoAnd", 101, "one hundred one" },
        SpellOutCase { "Hyphenated", 42, "forty-two" },
        SpellOutCase { "Scales", 2'000'000'017, "two billion seventeen" },
        SpellOutCase { "LastSpelled", 999'999'999'999'999'999,
            "nine hundred ninety-nine quadrillion nine hundred ninety-nine trillion nine hundred ninety-nine billion "
            "nine hundred ninety-nine million nine hundred ninety-nine thousand nine hundred ninety-nine" },
        // From 10^18 on ICU's English rules give grouped digits.
        SpellOutCase { "Max", std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807" },
        SpellOutCase { "Min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808" }),
    [](auto const& info) { return std::string(info.param.name); });

struct EmojiCase {
    char const* name;
    char32_t scalar;
    bool alphabetic;
    bool numericType;
    bool emoji;
    bool emojiPresentation;
};

class EmojiProperties : public testing::TestWithParam<EmojiCase> { };

TEST_P(EmojiProperties, ReadTheirProperty)
{
    auto const& row = GetParam();
    EXPECT_EQ(isAlphabeticScalar(row.scalar), row.alphabetic);
    EXPECT_EQ(hasNumericTypeScalar(row.scalar), row.numericType);
    EXPECT_EQ(isEmojiScalar(row.scalar), row.emoji);
    EXPECT_EQ(isEmojiPresentationScalar(row.scalar), row.emojiPresentation);
}

// The rows separate properties that are easily confused. A digit, '#' and '*' are emoji without
// emoji presentation, while the grinning face has both. U+00BD has a numeric type but is no emoji.
INSTANTIATE_TEST_SUITE_P(SpellOut, EmojiProperties,
    testing::Values(EmojiCase { "Letter", U'a', true, false, false, false },
        EmojiCase { "StressMark", U'\u02C8', true, false, false, false },
        EmojiCase { "Digit", U'7', false, true, true, false },
        EmojiCase { "VulgarHalf", U'\u00BD', false, true, false, false },
        EmojiCase { "Hash", U'#', false, false, true, false }, EmojiCase { "Star", U'*', false, false, true, false },
        EmojiCase { "Grinning", U'\U0001F600', false, false, true, true },
        EmojiCase { "Copyright", U'\u00A9', false, false, true, false },
        EmojiCase { "Apostrophe", U'\'', false, false, false, false }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::text
