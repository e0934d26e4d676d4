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

} // namespace
} // namespace lumora::text
