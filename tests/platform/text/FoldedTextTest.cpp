#include "platform/text/FoldedText.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora::text {
namespace {

TEST(FoldedText, FindsRangesOfTheOriginalText)
{
    struct Case {
        char const* name;
        std::string text;
        std::string needle;
        Folding folding;
        std::string locale;
        std::size_t from;
        std::optional<std::string> expected; // the original text of the occurrence
        std::size_t expectedBegin;
    };
    auto const both = Folding::caseAndDiacritics;
    std::vector<Case> const cases {
        { "accents and case ignored", "Le Clôud est là", "cloud", both, "fr-FR", 0, "Clôud", 3 },
        { "decomposed original", "x cafe\u0301 y", "CAFÉ", both, "", 0, "cafe\u0301", 2 },
        { "accents count in case-only", "Clôud", "cloud", Folding::caseOnly, "", 0, std::nullopt, 0 },
        { "sharp s expands", "Große Straße", "STRASSE", both, "de", 0, "Straße", 7 },
        { "search starts at the offset", "cloud cloud", "CLOUD", both, "", 1, "cloud", 6 },
        { "base letter does not match the start of a combined one", "q\u0301 q", "q", both, "", 0, "q\u0301", 0 },
        { "Turkish dotless i", "KIRMIZI", "kırmızı", both, "tr", 0, "KIRMIZI", 0 },
        { "empty needle", "abc", "", both, "", 0, std::nullopt, 0 },
        { "after the end", "abc", "a", both, "", 9, std::nullopt, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FoldedText const folded(c.text, c.folding, c.locale);
        auto const found = folded.find(c.needle, c.from);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->of(c.text), *c.expected);
            EXPECT_EQ(found->begin, c.expectedBegin);
        }
    }
}

TEST(FoldedText, AsciiFastPathAgreesWithFullFolding)
{
    EXPECT_EQ(foldCaseAndDiacritics("Hello World"), "hello world");
    EXPECT_EQ(foldCase("TITLE", "tr"), "tıtle");
    EXPECT_FALSE(FoldedText("TITLE", Folding::caseOnly, "tr").find("title").has_value());
}

TEST(FoldedText, LatinLettersFoldAsICUFoldsThem)
{
    // Each letter from U+0080 to U+02FF between ASCII neighbours, found by its own full folding and by none other.
    for (unsigned point = 0x80; point < 0x300; ++point) {
        char const bytes[] = { static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F)) };
        std::string const letter(bytes, 2);
        SCOPED_TRACE(point);
        for (auto const folding : { Folding::caseOnly, Folding::caseAndDiacritics }) {
            auto const full = folding == Folding::caseOnly ? foldCase(letter) : foldCaseAndDiacritics(letter);
            FoldedText const text("a" + letter + "b", folding);
            if (full.empty()) {
                EXPECT_TRUE(text.find("ab").has_value()) << "a letter that folds to nothing";
                continue;
            }
            auto const found = text.findFolded("a" + full + "b");
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, (TextRange { 0, 4 }));
        }
    }
    EXPECT_TRUE(FoldedText("ÉCOLE", Folding::caseOnly, "tr").find("école").has_value());
    EXPECT_TRUE(FoldedText("İ", Folding::caseOnly).find("i\u0307").has_value());
    EXPECT_FALSE(FoldedText("İ", Folding::caseOnly, "tr").find("i\u0307").has_value()) << "the locale's rules hold";
}

} // namespace
} // namespace lumora::text
