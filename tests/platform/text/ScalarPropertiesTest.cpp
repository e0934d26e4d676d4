#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace lumora::text {
namespace {

struct FormCase {
    char const* name;
    std::string text;
    std::string nfkc;
    std::string withoutDiacritics;
};

class NormalisationForms : public testing::TestWithParam<FormCase> { };

TEST_P(NormalisationForms, CompatibilityCompositionAndTheDiacriticOnlyFold)
{
    EXPECT_EQ(nfkc(GetParam().text), GetParam().nfkc);
    EXPECT_EQ(foldDiacritics(GetParam().text), GetParam().withoutDiacritics);
}

INSTANTIATE_TEST_SUITE_P(TextForms, NormalisationForms,
    testing::Values(FormCase { "Ascii", "Plain text", "Plain text", "Plain text" },
        FormCase { "FullWidth", "\uFF21\uFF42", "Ab", "\uFF21\uFF42" },
        FormCase { "Ligature", "\uFB01ne", "fine", "\uFB01ne" },
        FormCase { "AccentKeepsCase", "\u00C9l\u00E8ve", "\u00C9l\u00E8ve", "Eleve" },
        FormCase { "DecomposedAccent", "e\u0301te\u0301", "\u00E9t\u00E9", "ete" },
        FormCase { "NoBreakSpace", "a\u00A0b", "a b", "a\u00A0b" }),
    [](auto const& info) { return std::string(info.param.name); });

struct ScalarCase {
    char const* name;
    char32_t scalar;
    bool controlOrFormat;
    bool decimalDigit;
    bool letterOrMark;
    bool spaceSeparator;
    bool whiteSpace;
};

class ScalarCategories : public testing::TestWithParam<ScalarCase> { };

TEST_P(ScalarCategories, EachTestReadsItsCategoryOrProperty)
{
    auto const& row = GetParam();
    EXPECT_EQ(isControlOrFormatScalar(row.scalar), row.controlOrFormat);
    EXPECT_EQ(isDecimalDigitScalar(row.scalar), row.decimalDigit);
    EXPECT_EQ(isLetterOrMarkScalar(row.scalar), row.letterOrMark);
    EXPECT_EQ(isSpaceSeparatorScalar(row.scalar), row.spaceSeparator);
    EXPECT_EQ(isWhiteSpaceScalar(row.scalar), row.whiteSpace);
}

INSTANTIATE_TEST_SUITE_P(TextForms, ScalarCategories,
    testing::Values(ScalarCase { "Letter", U'a', false, false, true, false, false },
        ScalarCase { "CombiningAcute", U'\u0301', false, false, true, false, false },
        ScalarCase { "Digit", U'7', false, true, false, false, false },
        ScalarCase { "ArabicIndicDigit", U'\u0663', false, true, false, false, false },
        ScalarCase { "RomanNumeral", U'\u2163', false, false, false, false, false },
        ScalarCase { "Space", U' ', false, false, false, true, true },
        ScalarCase { "NoBreakSpace", U'\u00A0', false, false, false, true, true },
        ScalarCase { "Tab", U'\t', true, false, false, false, true },
        ScalarCase { "LineFeed", U'\n', true, false, false, false, true },
        ScalarCase { "LineSeparator", U'\u2028', false, false, false, false, true },
        ScalarCase { "ZeroWidthSpace", U'\u200B', true, false, false, false, false },
        ScalarCase { "ByteOrderMark", U'\uFEFF', true, false, false, false, false },
        ScalarCase { "Hyphen", U'-', false, false, false, false, false }),
    [](auto const& info) { return std::string(info.param.name); });

struct Utf8Case {
    char const* name;
    std::string bytes;
    bool valid;
    std::size_t scalars;
    std::optional<std::size_t> firstBadByte;
};

class Utf8Validity : public testing::TestWithParam<Utf8Case> { };

TEST_P(Utf8Validity, IllFormedSequencesAreRefusedAndReadAsReplacement)
{
    EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
    EXPECT_EQ(invalidUtf8Offset(GetParam().bytes), GetParam().firstBadByte);
    EXPECT_EQ(unicodeScalars(GetParam().bytes).size(), GetParam().scalars);
}

INSTANTIATE_TEST_SUITE_P(TextForms, Utf8Validity,
    testing::Values(Utf8Case { "Empty", "", true, 0, std::nullopt },
        Utf8Case { "Accented", "\u00E9t\u00E9", true, 3, std::nullopt },
        Utf8Case { "FourBytes", "\U0001F600", true, 1, std::nullopt },
        Utf8Case { "StrayContinuation", "a\x80z", false, 3, 1 }, Utf8Case { "Overlong", "\xC0\xAF", false, 2, 0 },
        Utf8Case { "Surrogate", "\xED\xA0\x80", false, 3, 0 }, Utf8Case { "Truncated", "ab\xE2\x96", false, 3, 2 },
        Utf8Case { "BeyondUnicode", "\xF4\x90\x80\x80", false, 4, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::text
