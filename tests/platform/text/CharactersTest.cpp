#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::text {
namespace {

std::vector<std::string> pieces(std::string const& text, std::vector<TextRange> const& ranges)
{
    std::vector<std::string> result;
    for (auto const& range : ranges) {
        result.emplace_back(range.of(text));
    }
    return result;
}

TEST(Characters, BoundariesAreUserPerceivedCharacters)
{
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::size_t> expected;
    };
    std::vector<Case> const cases {
        { "empty", "", { 0 } },
        { "ASCII", "ab", { 0, 1, 2 } },
        { "CR LF is one", "a\r\n", { 0, 1, 3 } },
        { "combining accent joins its letter", "e\u0301t", { 0, 3, 4 } },
        { "family emoji", "👨‍👩‍👧x", { 0, 18, 19 } },
        { "marks and CR LF between ASCII", "a\u0301\r\n😀b", { 0, 3, 5, 9, 10 } },
        { "mark after CR LF stands alone", "x\r\n\u0301", { 0, 1, 3, 5 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterBoundaries(c.text), c.expected);
    }
}

// Latin letters and signs are split without the break rules' tables; every one of them, alone, doubled, at either
// end and between ASCII, splits as the rules split it.
TEST(Characters, EveryLatinScalarSplitsAsTheBreakRulesSayWithoutThem)
{
    for (char32_t scalar = 0x80; scalar <= 0x2FF; ++scalar) {
        std::string const one { static_cast<char>(0xC0 | (scalar >> 6)), static_cast<char>(0x80 | (scalar & 0x3F)) };
        for (auto const& text :
            { one, one + one, "a" + one + "b", "a" + one + one, one + "\r\n" + one, one + "e\u0301" }) {
            SCOPED_TRACE(::testing::PrintToString(text));
            EXPECT_EQ(characterBoundaries(text).size() - 1, graphemeCount(text));
        }
    }
}

// Found from the edges alone, and the same as the first and last of all the text's characters.
TEST(Characters, FirstAndLastCharacterAreThoseOfTheWholeText)
{
    std::vector<std::pair<char const*, std::string>> const cases {
        { "empty", "" },
        { "one ASCII letter", "a" },
        { "ASCII words", "Bonjour le monde" },
        { "accent at both ends", "e\u0301 tout va bien e\u0301" },
        { "combining marks after ASCII pairs", "ab\u0301cd\u0301" },
        { "CR LF at both ends", "\r\nmilieu\r\n" },
        { "family emoji at both ends", "👨‍👩‍👧 et 👨‍👩‍👧" },
        { "flags", "🇫🇷🇩🇪 puis 🇫🇷🇩🇪" },
        { "prepended mark joins the ASCII digit after it", "\u06001 et \u06002" },
        { "only marks", "\u0301\u0301" },
        { "ill-formed bytes",
            "\xFF"
            "ab\xFE" },
    };
    for (auto const& [name, text] : cases) {
        SCOPED_TRACE(name);
        CharacterView const all(text);
        EXPECT_EQ(firstCharacter(text), all.count() ? all[0] : std::string_view {});
        EXPECT_EQ(lastCharacter(text), all.count() ? all[all.count() - 1] : std::string_view {});
    }
}

TEST(Characters, WordCharactersAndRuns)
{
    for (auto const* word : { "a", "É", "e\u0301", "٣", "_", "-", "'", "’", "中" }) {
        EXPECT_TRUE(isWordCharacter(word)) << word;
    }
    for (auto const* other : { "", " ", ",", "(", "@", ".", "😀", "\n", "e\u200D" }) {
        EXPECT_FALSE(isWordCharacter(other)) << other;
    }
    std::string const text = "l'été, (cloud-based) x_1 😀ok";
    EXPECT_EQ(pieces(text, wordRuns(text)), (std::vector<std::string> { "l'été", "cloud-based", "x_1", "ok" }));
}

TEST(Characters, PropertiesOfTheFirstScalar)
{
    EXPECT_TRUE(isLetter("é"));
    EXPECT_TRUE(isLetter("e\u0301"));
    EXPECT_FALSE(isLetter("3"));
    EXPECT_TRUE(isNumber("3"));
    EXPECT_TRUE(isNumber("٣"));
    EXPECT_FALSE(isNumber(""));
    EXPECT_TRUE(isUppercaseLetter("É"));
    EXPECT_FALSE(isUppercaseLetter("é"));
    EXPECT_TRUE(isWhitespace("\r\n"));
    EXPECT_TRUE(isWhitespace("\u00A0"));
    EXPECT_FALSE(isWhitespace("\u200B"));
}

} // namespace
} // namespace lumora::text
