/*
 * Checks how cleanedTranscript strips annotations, tags and stock phrases from recognizer output,
 * and how isKnownHallucination matches those phrases. A table feeds one text per case to
 * cleanedTranscript and compares the optional it returns, while separate tests call the phrase
 * check directly and clean a very long text of unclosed openings. The cases share no state, so
 * their order is free.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "recognizers/local/TranscriptCleaning.hpp"

namespace lumora {
namespace {

struct CleaningCase {
    char const* name;
    std::string text;
    // std::nullopt means that nothing was left to keep; an empty string would not compare equal to
    // it.
    std::optional<std::string> expected;
};

class TranscriptCleaning : public ::testing::TestWithParam<CleaningCase> { };

TEST_P(TranscriptCleaning, KeepsTheSpeechOnly) { EXPECT_EQ(cleanedTranscript(GetParam().text), GetParam().expected); }

// Removing an annotation leaves the blanks on both sides of it, which must then shrink to one: "a
// <noise/> b" gives "a b", and "[a [music] b]" loses only its inner pair and gives "[a b]".
INSTANTIATE_TEST_SUITE_P(Recognizers, TranscriptCleaning,
    ::testing::Values(CleaningCase { "KeywordInBrackets", "[Musique] Bonjour à tous.", "Bonjour à tous." },
        CleaningCase { "KeywordWithInnerSpaces", "[ Music ] oui", "oui" },
        CleaningCase { "KeywordInParentheses", "(Applause) merci", "merci" },
        CleaningCase { "UnderscoreBecomesASpace", "[BLANK_AUDIO]", std::nullopt },
        CleaningCase { "NotAKeyword", "[Hello] world", "[Hello] world" },
        CleaningCase { "HyphenBecomesASpaceAndNoKeyword", "[sous-titres] voilà", "[sous-titres] voilà" },
        CleaningCase { "NoteRunsAroundWords", "♪♪ la la ♪", "la la" },
        CleaningCase { "NoteAloneInBrackets", "(♪) fin", "fin" },
        CleaningCase { "EmptyBracketsStay", "() fin", "() fin" },
        CleaningCase { "UnclosedBracketStays", "prix [en euros", "prix [en euros" },
        CleaningCase { "BracketsDoNotNest", "[a [music] b]", "[a b]" },
        CleaningCase { "SpecialToken", "<|endoftext|>merci", "merci" },
        CleaningCase { "OpeningTagSwallowsItsContent", "<music>la la</music> bonjour", "bonjour" },
        CleaningCase { "ClosingTagFoundInAnyCase", "<Music>la la</MUSIC> bonjour", "bonjour" },
        CleaningCase { "OtherTagStays", "<i>bonjour</i>", "<i>bonjour</i>" },
        CleaningCase { "SelfClosingTag", "a <noise/> b", "a b" },
        CleaningCase { "LoneLessThanStays", "3 < 4", "3 < 4" },
        CleaningCase { "PhraseAloneIsDropped", "Thanks for watching!", std::nullopt },
        CleaningCase { "PhraseInASentenceStays", "Thanks for watching, see you", "Thanks for watching, see you" },
        CleaningCase { "SubtitleCreditIsDropped", "Sous-titres réalisés par la communauté d'amara.org", std::nullopt },
        CleaningCase { "OnlyBlanksAndAnnotations", "  [music] ♪ (laughter)\t", std::nullopt },
        CleaningCase { "BlanksCollapse", "a  \t b", "a b" },
        CleaningCase { "BlanksAfterALineBreakAreDropped", "a\n  b", "a\nb" },
        CleaningCase { "OrdinaryProseIsUntouched", "Le 3 mai, j'ai payé 12,50 € (TVA comprise) à Zoë.",
            "Le 3 mai, j'ai payé 12,50 € (TVA comprise) à Zoë." }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TranscriptCleaning, KnownPhrasesIgnoreCaseEndPunctuationAndBlanks)
{
    EXPECT_TRUE(isKnownHallucination("  MERCI D'AVOIR REGARDÉ CETTE VIDÉO… \n"));
    EXPECT_TRUE(isKnownHallucination("Subtitles by the amara.org community."));
    // The phrase must be the whole text: here words follow it after a comma, so real speech that
    // merely starts like a stock phrase is kept.
    EXPECT_FALSE(isKnownHallucination("merci d'avoir regardé cette vidéo, et à demain"));
}

// Many unclosed openings are where a search per position would grow with the square of the length.
TEST(TranscriptCleaning, UnclosedOpeningsStayLinear)
{
    std::string text;
    // Nine bytes per turn make 180,000 bytes holding 60,000 openings, none of which ever finds its
    // end.
    for (int i = 0; i < 20'000; ++i) {
        text += "[<music>(";
    }
    auto const cleaned = cleanedTranscript(text + " fin");
    // Stops the test here on nullopt, since the next line dereferences the optional.
    ASSERT_TRUE(cleaned);
    EXPECT_TRUE(cleaned->ends_with("fin"));
}

} // namespace
} // namespace lumora
