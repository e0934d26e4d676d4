/*
 * Checks the list of words offered to a speech recognizer and the clean-up needed when the
 * recognizer repeats that list in its transcript. Hints come from given candidates first, then
 * from words around the cursor when the caller allows it. The last test covers the opposite
 * direction: a transcript that opens with the hints in their order loses them, provided they weigh
 * enough in it.
 */
#include "text/SpeechHints.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumora {
namespace {

FocusedTextContext contextAround(std::string prefix, std::string suffix)
{
    FocusedTextContext context;
    context.prefix = std::move(prefix);
    context.suffix = std::move(suffix);
    return context;
}

TEST(SpeechHints, BuildsTheHintList)
{
    std::vector<std::string> candidates;
    for (int i = 0; i < 80; ++i) {
        candidates.push_back("terme" + std::to_string(i));
    }
    // Candidates stop at 75 even without any context to compete with them.
    EXPECT_EQ(contextualSpeechHints(candidates, std::nullopt, true, "fr-FR").size(), 75u);

    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) {
        words.push_back("mot" + std::to_string(i));
    }
    std::string prefix;
    for (auto const& word : words) {
        prefix += word + " ";
    }
    auto const context = contextAround(prefix, "");
    // The 40 words of context may add to the 75 candidates only until the total reaches 100, so 25
    // of them fit.
    EXPECT_EQ(contextualSpeechHints(candidates, context, true, "fr-FR").size(), 100u);
    // With the flag off the same context adds nothing, which brings the size back to 75.
    EXPECT_EQ(contextualSpeechHints(candidates, context, false, "fr-FR").size(), 75u);
}

TEST(SpeechHints, CleansDropsAndDeduplicates)
{
    // Covers trimming, duplicates that differ in case, foreign script and length. For French,
    // "Kubernetesмир" is cut to its Latin part while a wholly Cyrillic entry disappears; 100
    // characters pass and 101 do not.
    std::vector<std::string> const candidates { "  Orvalin\n", "ORVALIN", "Привет мир", "Kubernetesмир",
        std::string(101, 'a'), std::string(100, 'b'), "" };
    auto const hints = contextualSpeechHints(
        candidates, contextAround("le ticket ab-1234 de l'équipe, ok", "et Orvalin xy"), true, "fr-FR");
    // Candidates come first in their own order, then the context words. Two-letter words such as
    // "le" and "xy" are left out, and the "Orvalin" of the suffix is already present.
    std::vector<std::string> const expected { "Orvalin", "Kubernetes", std::string(100, 'b'), "ticket", "ab-1234",
        "l'équipe" };
    EXPECT_EQ(hints, expected);
    // Outside Latin-script languages the guard keeps every script.
    EXPECT_EQ(contextualSpeechHints({ "Привет мир" }, std::nullopt, false, "ru-RU"),
        std::vector<std::string> { "Привет мир" });
}

TEST(SpeechHints, StripsEchoedHints)
{
    std::vector<std::string> const hints { "Orvalin", "Kubernetes", "pull request" };
    struct Case {
        char const* name;
        std::vector<std::string> hints;
        std::string transcript;
        std::string expected;
    };
    // The share of the transcript decides: 3 hint words of 13 stay, 3 of 6 go. A run of more than
    // seven words goes whatever its share, as with 8 of 17. A list of two hints strips nothing,
    // even when it covers the whole text. Once the ordered run has matched, further hint words and
    // stray punctuation after it are dropped too.
    std::vector<Case> const cases {
        { "whole echo with a full stop", hints, "Orvalin Kubernetes pull request.", "" },
        { "3 of 13 words", { "un", "deux", "trois" },
            "un deux trois quatre cinq six sept huit neuf dix onze douze treize",
            "un deux trois quatre cinq six sept huit neuf dix onze douze treize" },
        { "3 of 6 words", { "un", "deux", "trois" }, "un deux trois quatre cinq six", "quatre cinq six" },
        { "two hints never strip", { "un", "deux trois" }, "un deux trois", "un deux trois" },
        { "other order", { "un", "deux", "trois" }, "deux un trois", "deux un trois" },
        { "hint words after the run in any order", { "un", "deux", "trois", "quatre" },
            "un deux trois quatre un trois, - bonjour", "bonjour" },
        { "capitals and punctuation", { "un", "deux", "trois" }, "Un, Deux. TROIS!", "" },
        { "leading punctuation removed", { "un", "deux", "trois" }, "un deux trois … — suite", "suite" },
        { "more than 7 words", { "a1 a2 a3 a4 a5 a6 a7 a8", "x", "y" }, "a1 a2 a3 a4 a5 a6 a7 a8 b c d e f g h i j",
            "b c d e f g h i j" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripEchoedSpeechHints(c.transcript, c.hints), c.expected);
    }
}

} // namespace
} // namespace lumora
