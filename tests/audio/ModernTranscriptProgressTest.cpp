/*
 * Checks how transcript pieces are joined into one text and how a running transcript is built from
 * volatile and final results. Each add returns the whole text so far: the final segments, then the
 * latest volatile piece, joined by the same spacing rules.
 */
#include "audio/ModernTranscriptProgress.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(JoinTranscriptTextTest, SpacesAndPunctuation)
{
    struct Case {
        char const* soFar;
        char const* piece;
        char const* joined;
    };
    // Pieces are trimmed and joined with one space, except before a comma, full stop, ellipsis or
    // closing bracket and after an apostrophe or opening bracket. An exclamation mark keeps its
    // space.
    Case const cases[] = {
        { "", "  bonjour ", "bonjour" },
        { " bonjour\n", "", "bonjour" },
        { "", "", "" },
        { "bonjour", "à tous", "bonjour à tous" },
        { "bonjour", ", dit-il", "bonjour, dit-il" },
        { "fin", ".", "fin." },
        { "et", "\u2026 puis", "et\u2026 puis" },
        { "(note", ")", "(note)" },
        { "liste", "]", "liste]" },
        { "bloc", "}", "bloc}" },
        { "l'", "avion", "l'avion" },
        { "aujourd\u2019", "hui", "aujourd\u2019hui" },
        { "voir (", "ci-dessous", "voir (ci-dessous" },
        { "[", "x", "[x" },
        { "{", "y", "{y" },
        { "bonjour", "! oui", "bonjour ! oui" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(joinTranscriptText(c.soFar, c.piece), c.joined) << c.soFar << " + " << c.piece;
    }
}

TEST(ModernTranscriptProgressTest, VolatileResultsAreReplacedAndFinalOnesKept)
{
    ModernTranscriptProgress progress;
    EXPECT_EQ(progress.add("bonjour", false), "bonjour");
    EXPECT_EQ(progress.add("bonjour à", false), "bonjour à");
    EXPECT_EQ(progress.add(" Bonjour à tous. ", true), "Bonjour à tous.");
    EXPECT_EQ(progress.add("comment", false), "Bonjour à tous. comment");
    // An empty volatile result still replaces "comment", leaving the final text alone.
    EXPECT_EQ(progress.add("", false), "Bonjour à tous.");
    EXPECT_EQ(progress.add("(enfin", true), "Bonjour à tous. (enfin");
    EXPECT_EQ(progress.add(")", true), "Bonjour à tous. (enfin)");
    // Segments stay separate and trimmed; "(enfin" and ")" meet without a space only in the joined
    // text.
    EXPECT_EQ(progress.finalSegments, (std::vector<std::string> { "Bonjour à tous.", "(enfin", ")" }));
}

TEST(ModernTranscriptProgressTest, BlankFinalAddsNoSegmentAndClearsTheVolatileText)
{
    ModernTranscriptProgress progress;
    progress.add("Oui.", true);
    progress.add("peut-être", false);
    EXPECT_EQ(progress.add(" \n ", true), "Oui.");
    EXPECT_EQ(progress.finalSegments.size(), 1U);
    EXPECT_TRUE(progress.volatileText.empty());
}

} // namespace
} // namespace lumora
