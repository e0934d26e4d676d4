/*
 * Sends one marked-up request through the three text steps in the order they depend on. The markup
 * is resolved first, the resulting plain text has its numbers spoken, and the spoken text is cut
 * into pieces. The output of each step is checked before it feeds the next, so a failure shows
 * which step changed.
 */
#include "engine/tts/text/EnglishTextNormalizer.hpp"
#include "engine/tts/text/SSMLProcessor.hpp"
#include "engine/tts/text/TextChunking.hpp"

#include "platform/text/Characters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

using OverrideTokens = std::vector<std::string>;

// A marked-up request as a caller sends it: resolved, its numbers spoken, cut into passes of 510 characters.
TEST(TextFrontEnd, MarkedUpTextIsResolvedNormalisedAndChunked)
{
    // The bare 12 and 3:30 PM stand outside any say-as element, so the first step leaves them as
    // digits and the normaliser speaks them.
    std::string const document = "<speak>On <say-as interpret-as='date' format='mdy'>12/25/2023</say-as> at "
                                 "<say-as interpret-as='time'>7:09</say-as>, add "
                                 "<say-as interpret-as='fraction'>2 3/8</say-as> cups of "
                                 "<sub alias='World Wide Web'>WWW</sub> <phoneme ph='təˈmeɪtoʊ'>tomato</phoneme> "
                                 "sauce for 12 guests at 3:30 PM. <phoneme ph=' t ə '>to</phoneme> go.";
    std::string tail;
    for (int i = 0; i < 40; ++i) {
        tail += " Then stir it for 10 minutes, taste it, and serve.";
    }
    auto const resolved = SSMLProcessor::process(document + tail + "</speak>");

    std::string const spokenHead = "<speak>On December twenty-fifth twenty twenty-three at seven oh nine, add two and "
                                   "three eighths cups of World Wide Web tomato sauce for 12 guests at 3:30 PM. to go.";
    EXPECT_EQ(resolved.text, spokenHead + tail + "</speak>");
    ASSERT_EQ(resolved.phoneticOverrides.size(), 2U);
    // Every word of the markup before an element counts: 44 words before the first, 57 before the second.
    EXPECT_EQ(resolved.phoneticOverrides[0].wordIndex, 44);
    EXPECT_EQ(resolved.phoneticOverrides[0].tokens, OverrideTokens { "təˈmeɪtoʊ" });
    EXPECT_EQ(resolved.phoneticOverrides[0].word, "tomato");
    EXPECT_EQ(resolved.phoneticOverrides[1].wordIndex, 57);
    // Spaces inside ph separate the tokens, while raw keeps the attribute with its outer spaces.
    EXPECT_EQ(resolved.phoneticOverrides[1].tokens, (OverrideTokens { "t", "ə" }));
    EXPECT_EQ(resolved.phoneticOverrides[1].raw, " t ə ");

    auto const normalized = EnglishTextNormalizer::normalize(resolved.text);
    std::string spokenTail;
    for (int i = 0; i < 40; ++i) {
        spokenTail += " Then stir it for ten minutes, taste it, and serve.";
    }
    EXPECT_EQ(normalized,
        "<speak>On December twenty-fifth twenty twenty-three at seven oh nine, add two and three eighths cups of World "
        "Wide Web tomato sauce for twelve guests at three thirty p m. to go."
            + spokenTail + "</speak>");

    auto const chunks = chunkTextForSynthesis(normalized, 510, synthesisBreakCharacters());
    // The spoken tail alone is 40 × 51 = 2040 characters, exactly four full passes, so the head
    // forces at least a fifth.
    ASSERT_GE(chunks.size(), 5U);
    std::string rejoined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto const length = lumora::text::CharacterView(chunks[i]).count();
        EXPECT_LE(length, 510U) << i;
        // Greedy: the next chunk's first word would not have fitted after this one's last space.
        if (i + 1 < chunks.size()) {
            // A piece of 505 followed by "taste" passes, as 505 + 1 + 5 = 511; a piece of 504
            // would have had room for the word. The byte offset from find can be added to a
            // character count because this text is plain ASCII.
            EXPECT_GT(length + 1 + chunks[i + 1].find(' '), 510U) << i;
        }
        // One space restores the text because a cut drops the single space it falls on. A cut
        // inside "serve.</speak>", where no space stands, would break the comparison.
        rejoined += (rejoined.empty() ? "" : " ") + chunks[i];
    }
    EXPECT_EQ(rejoined, normalized);
}

} // namespace
} // namespace velquor
