#include "platform/text/RegularExpression.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/TextError.hpp"

namespace lumora::text {
namespace {

TEST(RegularExpression, ReplacesWithTemplatesAndUnicodeClasses)
{
    struct Case {
        char const* name;
        std::string pattern;
        RegularExpression::Matching matching;
        std::string text;
        std::string replacement;
        std::string expected;
    };
    auto const sensitive = RegularExpression::Matching::caseSensitive;
    std::vector<Case> const cases {
        { "group template", "(\\S)[ \\t]{2,}", sensitive, "a   b\t\tc", "$1 ", "a b c" },
        { "letter class and lookahead", "([\\p{L}\\p{N}])([;:!?])(?=\\s|$)", sensitive, "Quoi! Oui?", "$1 $2",
            "Quoi ! Oui ?" },
        { "word boundary, case-insensitive", "\\b(?:euh+)\\b[,.]?", RegularExpression::Matching::caseInsensitive,
            "Euhhh, heure euh", "", " heure " },
        { "script class", "(?:\\p{Script=Cyrillic})+", sensitive, "Bonjour мир!", "", "Bonjour !" },
        { "lookbehind", "(?<![\\p{L}\\p{N}])(first)(?![\\p{L}\\p{N}])", sensitive, "first firstly first", "1",
            "1 firstly 1" },
        { "escaped template is literal", "x", sensitive, "axb", RegularExpression::escapedTemplate("$1\\"), "a$1\\b" },
        { "no match leaves the text", "z", sensitive, "été", "y", "été" },
        // Without a match the text is returned as it came only when it was well-formed.
        { "no match still mends ill-formed bytes", "z", sensitive,
            "a\xFF\xC3"
            "b",
            "y", "a\uFFFD\uFFFDb" },
        { "empty matches", "x*", sensitive, "ab", "-", "-a-b-" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const expression = RegularExpression::create(c.pattern, c.matching);
        EXPECT_EQ(expression.replacingMatches(c.text, c.replacement), c.expected);
    }
}

TEST(RegularExpression, MatchesGiveByteRangesOfTheOriginalText)
{
    auto const expression = RegularExpression::create("(é+)|(😀)");
    std::string const text = "aé😀bééc";
    auto const found = expression.matches(text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].range.of(text), "é");
    EXPECT_EQ(found[1].range.of(text), "😀");
    EXPECT_FALSE(found[1].groups[0].has_value());
    EXPECT_EQ(found[1].groups[1]->of(text), "😀");
    EXPECT_EQ(found[2].range, (TextRange { 8, 12 }));
    EXPECT_EQ(expression.numberOfMatches(text), 3u);
    EXPECT_EQ(expression.firstMatch("zz"), std::nullopt);
}

TEST(RegularExpression, WholeMatchAndEscapedPatterns)
{
    auto const email = RegularExpression::create("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$");
    EXPECT_TRUE(email.matchesWhole("jean.dupont@exemple.com"));
    EXPECT_FALSE(email.matchesWhole("jean@exemple"));

    auto const literal = RegularExpression::create(RegularExpression::escapedPattern("a.b*(c)[d]{2}\\$^|?+"));
    EXPECT_TRUE(literal.matchesWhole("a.b*(c)[d]{2}\\$^|?+"));
    EXPECT_FALSE(literal.matchesWhole("axb*(c)[d]{2}\\$^|?+"));
    EXPECT_TRUE(
        RegularExpression::create(RegularExpression::escapedPattern("premièrement")).matchesWhole("premièrement"));
}

TEST(RegularExpression, InvalidPatternNamesThePattern)
{
    try {
        (void)RegularExpression::create("(unclosed");
        FAIL() << "expected TextError";
    } catch (TextError const& error) {
        EXPECT_EQ(error.kind(), TextError::Kind::invalidPattern);
        EXPECT_EQ(error.value(), "(unclosed");
    }
}

// A counted repetition keeps one backtracking entry per character: on a megabyte its search runs out of stack.
TEST(RegularExpression, AReplacementThatCannotSearchTheTextFailsRatherThanLeaveItUnchanged)
{
    auto const expression = RegularExpression::create("(?:ab){20,}");
    std::string text;
    for (int i = 0; i < 1 << 19; ++i) {
        text += "ab";
    }
    try {
        auto const replaced = expression.replacingMatches(text, "");
        EXPECT_TRUE(replaced.empty()) << replaced.size() << " bytes left";
    } catch (TextError const& error) {
        EXPECT_EQ(error.kind(), TextError::Kind::icuFailure);
    }
}

} // namespace
} // namespace lumora::text
