/*
 * Checks how SayAsInterpreter::interpret speaks a text for a given interpret-as value and optional
 * format, and what comes back when the text does not fit. One table covers the dispatch and the
 * kinds of content, from characters to fractions. Separate tests call integer and ordinalWords
 * directly at the limits of 64 bits and run interpret on ten megabytes. The calls are static, and
 * no test depends on another.
 */
#include "engine/tts/text/SayAsInterpreter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace velquor {
namespace {

struct SayAsCase {
    char const* name;
    std::string content;
    std::string interpretAs;
    // Empty when the element has no format. For dates that means month, day, year, which is also
    // what an unknown format such as "qq" falls back to.
    std::optional<std::string> format;
    std::string spoken;
};

class SayAsRules : public testing::TestWithParam<SayAsCase> { };

// Years have several readings in the rows: 2023 is split into pairs, 1905 gets an "oh", 1900 ends
// in "hundred", and 2000 and 2005 are read as quantities, as is a year without four digits such as
// 999. The format's case does not matter, and a month of 13 makes the whole date fall back to its
// text.
TEST_P(SayAsRules, SpeakTheContentAsAsked)
{
    auto const& row = GetParam();
    // interpret takes a view, which points into the row's own string; the row outlives the call.
    std::optional<std::string_view> format;
    if (row.format) {
        format = *row.format;
    }
    // In a duration a part of zero or a missing one is left out, so 1" is only "one second", and
    // 0'0" has nothing left to say and falls back. A fraction takes its denominator as an ordinal,
    // apart from half and quarter, with a plural s when the numerator is not one: 3/8 ends in
    // "three eighths", 1/3 is "one third".
    EXPECT_EQ(SayAsInterpreter::interpret(row.content, row.interpretAs, format), row.spoken);
}

// Content that does not fit its kind comes back trimmed and otherwise unchanged, but an unknown
// kind returns it exactly as passed, spaces included. Digits have no such fallback: other
// characters are skipped, and "abc" gives an empty result. Characters are joined by spaces and an
// inner space is an item itself, so "A B" has three spaces between its letters. Here a character
// is a whole grapheme cluster, so accents and flags stay in one piece.
INSTANTIATE_TEST_SUITE_P(SayAs, SayAsRules,
    testing::Values(
        // Dispatch
        SayAsCase { "KeyTrimmedAndLowered", "42", " Cardinal ", std::nullopt, "forty-two" },
        SayAsCase { "UpperCaseCharacters", "ABC", "CHARACTERS", std::nullopt, "A B C" },
        SayAsCase { "UnknownKeepsContentAsPassed", " $5 ", "currency", std::nullopt, " $5 " },
        // Characters
        SayAsCase { "InnerSpaceIsAnItem", "A B", "spell-out", std::nullopt, "A   B" },
        SayAsCase { "CharactersOfNothing", "  ", "characters", std::nullopt, "" },
        SayAsCase { "CharactersKeepClusters", "e\u0301\U0001F1EB\U0001F1F7", "characters", std::nullopt,
            "e\u0301 \U0001F1EB\U0001F1F7" },
        // Cardinal
        SayAsCase { "Cardinal", "42", "cardinal", std::nullopt, "forty-two" },
        SayAsCase { "Negative", "-7", "number", std::nullopt, "minus seven" },
        SayAsCase { "GroupingDropped", "1,234", "cardinal", std::nullopt, "one thousand two hundred thirty-four" },
        SayAsCase { "NoDigitsFallBack", "abc", "cardinal", std::nullopt, "abc" },
        SayAsCase { "InnerMinusFallsBack", "1-800", "cardinal", std::nullopt, "1-800" },
        SayAsCase {
            "PastSixtyFourBitsFallsBack", "99999999999999999999", "cardinal", std::nullopt, "99999999999999999999" },
        SayAsCase { "ArabicIndicDigitsFallBack", "\u0664\u0662", "cardinal", std::nullopt, "\u0664\u0662" },
        SayAsCase { "FallBackIsTrimmed", " \tabc ", "cardinal", std::nullopt, "abc" },
        // Ordinal
        SayAsCase { "OrdinalSuffixDropped", "3rd", "ordinal", std::nullopt, "third" },
        SayAsCase { "OrdinalTable", "12", "ordinal", std::nullopt, "twelfth" },
        SayAsCase { "OrdinalTens", "20", "ordinal", std::nullopt, "twentieth" },
        SayAsCase { "OrdinalTeenEnding", "112", "ordinal", std::nullopt, "one hundred twelfth" },
        SayAsCase { "OrdinalZero", "0", "ordinal", std::nullopt, "zeroth" },
        SayAsCase { "OrdinalHyphenated", "42", "ordinal", std::nullopt, "forty-second" },
        SayAsCase { "OrdinalHundred", "100", "ordinal", std::nullopt, "one hundredth" },
        SayAsCase { "OrdinalSeventh", "1007", "ordinal", std::nullopt, "one thousand seventh" },
        SayAsCase { "OrdinalOfNothing", "first", "ordinal", std::nullopt, "first" },
        // Digits and telephone
        SayAsCase { "Digits", "2024", "digits", std::nullopt, "two zero two four" },
        SayAsCase { "DigitsSkipOthers", "a1b2", "digits", std::nullopt, "one two" },
        SayAsCase { "DigitsOfNothingAreEmpty", "abc", "digits", std::nullopt, "" },
        SayAsCase { "Telephone", "(555) 123-4567", "telephone", std::nullopt,
            "five five five one two three four five six seven" },
        // Date
        SayAsCase { "DateYmd", "2023-07-04", "date", "ymd", "twenty twenty-three July fourth" },
        SayAsCase { "DefaultMdyRefusesMonth13", "13/01/2020", "date", std::nullopt, "13/01/2020" },
        SayAsCase { "YearTwoThousand", "2000", "date", "y", "two thousand" },
        SayAsCase { "YearWithOh", "1905", "date", "y", "nineteen oh five" },
        SayAsCase { "YearEarlyTwoThousands", "2005", "date", "y", "two thousand five" },
        SayAsCase { "YearCentury", "1900", "date", "Y", "nineteen hundred" },
        SayAsCase { "YearOutsideFourDigits", "999", "date", "y", "nine hundred ninety-nine" },
        SayAsCase { "DateMdy", "12/25/2023", "date", std::nullopt, "December twenty-fifth twenty twenty-three" },
        SayAsCase { "DateDmy", "25/12/2023", "date", "DMY", "twenty-fifth December twenty twenty-three" },
        SayAsCase { "DateMonthDay", "7/4", "date", "md", "July fourth" },
        SayAsCase { "UnknownFormatIsMdy", "1/2/2003", "date", "qq", "January second two thousand three" },
        SayAsCase { "TooFewParts", "12/25", "date", std::nullopt, "12/25" },
        SayAsCase { "DateWithoutDigits", "today", "date", std::nullopt, "today" },
        // Time
        SayAsCase { "OClock", "12:00", "time", std::nullopt, "twelve o'clock" },
        SayAsCase { "OhMinutes", "7:09", "time", std::nullopt, "seven oh nine" },
        SayAsCase { "PlainMinutes", "10:30", "time", std::nullopt, "ten thirty" },
        SayAsCase { "Noon", "noon", "time", std::nullopt, "noon" },
        SayAsCase { "MeridiemFallsBack", "10:30 pm", "time", std::nullopt, "10:30 pm" },
        SayAsCase { "Duration", "1'30\"", "time", std::nullopt, "one minute thirty seconds" },
        SayAsCase { "SecondsOnly", "1\"", "time", std::nullopt, "one second" },
        SayAsCase { "EmptyDuration", "0'0\"", "time", std::nullopt, "0'0\"" },
        // Fraction
        SayAsCase { "Half", "1/2", "fraction", std::nullopt, "one half" },
        SayAsCase { "Quarters", "3/4", "fraction", std::nullopt, "three quarters" },
        SayAsCase { "ZeroDenominator", "5/0", "fraction", std::nullopt, "5/0" },
        SayAsCase { "MixedNumber", "2 3/8", "fraction", std::nullopt, "two and three eighths" },
        SayAsCase { "MixedWithPlus", "1+1/2", "fraction", std::nullopt, "one and one half" },
        SayAsCase { "Firsts", "2/1", "fraction", std::nullopt, "two firsts" },
        SayAsCase { "Third", "1/3", "fraction", std::nullopt, "one third" },
        SayAsCase { "NotAFraction", "1/2/3", "fraction", std::nullopt, "1/2/3" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SayAs, IntegersAreSignedSixtyFourBitDecimals)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(SayAsInterpreter::integer("9223372036854775807"), max);
    // The smallest value has no positive counterpart in 64 bits, so reading the digits as a
    // positive number and negating it afterwards would lose this case.
    EXPECT_EQ(SayAsInterpreter::integer("-9223372036854775808"), min);
    EXPECT_EQ(SayAsInterpreter::integer("+12"), 12);
    // One past either end gives no value; it neither wraps nor clamps to the limit.
    EXPECT_EQ(SayAsInterpreter::integer("9223372036854775808"), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::integer("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::integer("-"), std::nullopt);
    // The whole string must be an optional sign and digits. Spaces are not skipped, so a caller
    // has to trim first.
    EXPECT_EQ(SayAsInterpreter::integer(" 1"), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::integer("1.0"), std::nullopt);
}

TEST(SayAs, OrdinalsOfTheWholeRange)
{
    // From 10^18 on the spell-out rules give digits, which get the plain ending.
    EXPECT_EQ(SayAsInterpreter::ordinalWords(std::numeric_limits<std::int64_t>::max()), "9,223,372,036,854,775,807th");
    // Only the last word takes the ordinal form, and after a hyphen only the part behind it:
    // "twenty-one" becomes "twenty-first". A sign stays in front as "minus".
    EXPECT_EQ(SayAsInterpreter::ordinalWords(111), "one hundred eleventh");
    EXPECT_EQ(SayAsInterpreter::ordinalWords(21), "twenty-first");
    EXPECT_EQ(SayAsInterpreter::ordinalWords(-3), "minus third");
}

TEST(SayAs, TenMegabyteContentsFallBackOrSpeak)
{
    std::string content;
    // Whole six-byte pieces bring the text to 10,000,002 bytes, always ending in a space.
    while (content.size() < 10'000'000) {
        content += "12:30 ";
    }
    // The expected fallback, which is the content without that last space.
    auto const trimmed = content.substr(0, content.size() - 1);
    // Only the last piece between colons, "30 ", reads as a number after the first.
    EXPECT_EQ(SayAsInterpreter::interpret(content, "time", std::nullopt), "twelve thirty");
    // The numbers run 12, 30, 12, 30 and so on. The default order takes the first three as month,
    // day and year and ignores the rest; the year 12 is read as a plain number.
    EXPECT_EQ(SayAsInterpreter::interpret(content, "date", std::nullopt), "December thirtieth twelve");
    EXPECT_TRUE(SayAsInterpreter::interpret(content, "cardinal", std::nullopt) == trimmed);
    EXPECT_TRUE(SayAsInterpreter::interpret(content, "fraction", std::nullopt) == trimmed);
    // The 26 characters compared spell 1, 2, 3, 0, 1, 2: one whole piece and the start of the
    // next, which shows that colons and spaces are skipped.
    EXPECT_EQ(SayAsInterpreter::interpret(content, "digits", std::nullopt).substr(0, 26), "one two three zero one two");
}

} // namespace
} // namespace velquor
