/*
 * Turns raw dictation into finished text through a chain of correction steps and checks both the
 * text and the record left by each step that changed something. A record holds the kind of step,
 * the text before and after it, and a count. The automatic formatting flag decides whether
 * fillers, repetitions, spoken corrections and lists are handled; aliases and snippets work
 * without it. Whole-word replacement is also tested directly, and the last test makes the same
 * call from several threads.
 */
#include "text/DictationCorrections.hpp"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace lumora {
namespace {

using CorrectionKind = DictationCorrectionKind;
using Aliases = std::map<std::string, std::string>;

Snippet snippet(std::string trigger, std::string content)
{
    return { UUID {}, std::move(trigger), std::move(content) };
}

TEST(DictationCorrections, RecordsEachChangingStepInOrder)
{
    // Each record starts from the text the previous one ended with. The filler goes together with
    // its comma but leaves a leading space, which survives until the final normalization trims it;
    // that trim is the only reason for the fourth record.
    auto const result = applyDictationCorrections("euh, je je viens mardi non plutôt mercredi", true, {}, {}, "fr-FR");
    EXPECT_EQ(result.text, "je viens mercredi");
    std::vector<AppliedDictationCorrection> const expected {
        { CorrectionKind::hesitation, "euh, je je viens mardi non plutôt mercredi",
            " je je viens mardi non plutôt mercredi", 1 },
        { CorrectionKind::repetition, " je je viens mardi non plutôt mercredi", " je viens mardi non plutôt mercredi",
            1 },
        { CorrectionKind::spokenCorrection, " je viens mardi non plutôt mercredi", " je viens mercredi", 1 },
        { CorrectionKind::punctuationAndNormalization, " je viens mercredi", "je viens mercredi", 1 },
    };
    EXPECT_EQ(result.corrections, expected);
    // The identifier joins kind, before and after with colons. The space after the second colon
    // belongs to the text after the step, which begins with one.
    EXPECT_EQ(result.corrections[0].id(),
        "hesitation:euh, je je viens mardi non plutôt mercredi: je je viens mardi non plutôt mercredi");
}

TEST(DictationCorrections, CountsAndLaterSteps)
{
    auto const fillers = applyDictationCorrections("euh euh hum bonjour", true, {}, {}, "fr-FR");
    ASSERT_FALSE(fillers.corrections.empty());
    EXPECT_EQ(fillers.corrections[0].kind, CorrectionKind::hesitation);
    EXPECT_EQ(fillers.corrections[0].occurrenceCount, 3);

    auto const repeated = applyDictationCorrections("le le le chat", true, {}, {}, "fr-FR");
    ASSERT_EQ(repeated.corrections.size(), 1u);
    // Counts the copies removed and not the words seen: three "le" leave one, so the count is 2.
    EXPECT_EQ(repeated.corrections[0].occurrenceCount, 2);

    auto const list = applyDictationCorrections("Il faut du pain, du lait et des œufs", true, {}, {}, "fr-FR");
    EXPECT_EQ(list.text, "Il faut\n• du pain\n• du lait\n• des œufs");
    ASSERT_EQ(list.corrections.size(), 1u);
    // A list has no kind of its own and is recorded as punctuation and normalization.
    EXPECT_EQ(list.corrections[0].kind, CorrectionKind::punctuationAndNormalization);

    auto const address = applyDictationCorrections("écrivez à jean arobase exemple point fr", true, {}, {}, "fr-FR");
    EXPECT_EQ(address.text, "écrivez à jean@exemple.fr");
    ASSERT_EQ(address.corrections.size(), 1u);
    // Assembling an address shares its kind with aliases, so this record appears although the
    // alias map is empty.
    EXPECT_EQ(address.corrections[0].kind, CorrectionKind::aliasOrEntity);

    auto const paragraphs = applyDictationCorrections("Un. Deux. Trois. Quatre. Cinq.", true, {}, {}, "en-US");
    EXPECT_EQ(paragraphs.text, "Un. Deux. Trois. Quatre.\n\nCinq.");
}

TEST(DictationCorrections, LineFeedPreventsLists)
{
    // The same sentence without "\nmerci" becomes a bullet list in the test above; a line feed
    // anywhere in the text turns that off.
    auto const result = applyDictationCorrections("Il faut du pain, du lait et des œufs\nmerci", true, {}, {}, "fr-FR");
    EXPECT_EQ(result.text, "Il faut du pain, du lait et des œufs\nmerci");
    EXPECT_TRUE(result.corrections.empty());
}

TEST(DictationCorrections, AutoFormatOffKeepsOnlyScriptAliasesAndSnippets)
{
    // With formatting off, "euh" and "je je" stay. The glued "мир" is still removed, but without a
    // record: the only record already starts from a text that lacks it.
    auto const result
        = applyDictationCorrections("euh je je vais sur cloudмир", false, { { "cloud", "Claude" } }, {}, "fr-FR");
    EXPECT_EQ(result.text, "euh je je vais sur Claude");
    ASSERT_EQ(result.corrections.size(), 1u);
    EXPECT_EQ(result.corrections[0],
        (AppliedDictationCorrection {
            CorrectionKind::aliasOrEntity, "euh je je vais sur cloud", "euh je je vais sur Claude", 1 }));

    // An alias whose spoken form is blank has to be skipped, or it could match the spaces between
    // words.
    EXPECT_TRUE(
        applyDictationCorrections("Bonjour tout le monde", true, { { "  ", "x" } }, {}, "fr-FR").corrections.empty());
}

TEST(DictationCorrections, ReplacesWholeWordsIgnoringCaseAndDiacritics)
{
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
        int count;
    };
    // An apostrophe before the word is a boundary only after a French elision: "l'cloud" is
    // replaced, "o'cloud" is not. In "ccloud cloud" the first candidate fails because a letter
    // precedes it, and the search must go on to find the second. In the address row only the last
    // "cloud" counts, hence 1.
    std::vector<Case> const cases {
        { "case and diacritics", "cloud Cloud clôud", "Claude Claude Claude", 3 },
        { "word characters around", "icloud cloud_sync cloud-based o'cloud", "icloud cloud_sync cloud-based o'cloud",
            0 },
        { "after a French elision", "l'cloud, d’cloud et qu'cloud", "l'Claude, d’Claude et qu'Claude", 3 },
        { "punctuation around", "cloud, (cloud) «cloud»", "Claude, (Claude) «Claude»", 3 },
        { "overlapping start still found", "ccloud cloud", "ccloud Claude", 1 },
        { "a possessive", "cloud's plan and cloud’s team", "Claude's plan and Claude’s team", 2 },
        { "inside addresses", "contact@cloud.io, www.cloud.fr, https://cloud.dev and cloud",
            "contact@cloud.io, www.cloud.fr, https://cloud.dev and Claude", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const replaced = replacingWholeWords("cloud", "Claude", c.text, "fr-FR");
        EXPECT_EQ(replaced.text, c.expected);
        EXPECT_EQ(replaced.count, c.count);
    }
    EXPECT_EQ(replacingWholeWords(" \n", "x", "a b", "fr-FR").count, 0);
    // The searched form is folded like the text, so an accented, mixed-case "Clôud" finds "CLOUD".
    EXPECT_EQ(replacingWholeWords("Clôud", "Claude", "le CLOUD", "fr-FR").text, "le Claude");
}

TEST(DictationCorrections, AssembledAddressesKeepTheirWords)
{
    std::map<std::string, std::string> const aliases { { "orvalin", "Orvalin" }, { "github", "GitHub" } };
    struct Case {
        char const* name;
        std::string dictated;
        std::string written;
    };
    // Aliases must leave finished addresses alone. In "orvalin: www orvalin point fr" the first
    // word gets its capital while the same word inside the address stays lowercase.
    std::vector<Case> const cases {
        { "an e-mail address", "Écrivez à contact arobase orvalin point io", "Écrivez à contact@orvalin.io" },
        { "a web address", "Le site est www orvalin point fr.", "Le site est www.orvalin.fr." },
        { "the name beside an address", "orvalin: www orvalin point fr", "Orvalin : www.orvalin.fr" },
        { "a possessive", "I forked github's repository.", "I forked GitHub's repository." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyDictationCorrections(c.dictated, true, aliases, {}, "fr-FR").text, c.written);
    }
}

TEST(DictationCorrections, LongerAliasesFirstThenLocalizedOrder)
{
    auto const york = applyDictationCorrections(
        "new york and york", false, { { "york", "York" }, { "new york", "New York" } }, {}, "en-US");
    // Aliases run one after another on the text so far: "new york" makes 1 replacement, then
    // "york" matches both York and york for 2 more, which gives the count of 3 below.
    EXPECT_EQ(york.text, "New York and York");
    // One record for the aliases; the shorter form also counts the York that the longer one wrote.
    std::vector<AppliedDictationCorrection> const expected {
        { CorrectionKind::aliasOrEntity, "new york and york", "New York and York", 3 },
    };
    EXPECT_EQ(york.corrections, expected);

    // Byte order would try "Ba" first and stop at "ba"; the localized order tries "ab" first.
    auto const ordered = applyDictationCorrections("ab", false, { { "Ba", "zz" }, { "ab", "ba" } }, {}, "en-US");
    // "ab" first becomes "ba"; the alias "Ba" then matches that, ignoring case, and writes "zz".
    EXPECT_EQ(ordered.text, "zz");
}

TEST(DictationCorrections, SnippetReplacesAWholeUtterance)
{
    // The blank trigger must never match, and of two triggers equal apart from case the first one
    // wins, so "autre" does not appear.
    std::vector<Snippet> const snippets { snippet(" ", "vide"), snippet("Ma Signature", "**Jean** Dupont"),
        snippet("ma signature", "autre") };
    for (auto const* utterance : { "Ma signature.", "  ma signâture !", "…ma signature…" }) {
        SCOPED_TRACE(utterance);
        auto const result = applyDictationCorrections(utterance, false, {}, snippets, "fr-FR");
        EXPECT_EQ(result.text, "Jean Dupont");
        ASSERT_EQ(result.corrections.size(), 1u);
        // The record keeps the stored trigger and the raw content, bold marks included, and not
        // the words as spoken or the plain text inserted.
        EXPECT_EQ(result.corrections[0],
            (AppliedDictationCorrection { CorrectionKind::snippetExpansion, "Ma Signature", "**Jean** Dupont", 1 }));
    }
    EXPECT_EQ(applyDictationCorrections("voici ma signature", false, {}, snippets, "fr-FR").text, "voici ma signature");
}

TEST(DictationCorrections, RunsOnSeveralThreadsAtOnce)
{
    std::string const text = "euh je je vais sur clôud, écrivez à jean arobase exemple point fr. Il faut ça";
    Aliases const aliases { { "cloud", "Claude" } };
    // Computed on one thread beforehand, as the reference for the parallel runs.
    auto const expected = applyDictationCorrections(text, true, aliases, {}, "fr-FR");
    // Sized before the threads start, so each one writes to its own element and no element moves.
    std::vector<DictationCorrectionResult> results(4);
    {
        // The jthreads join when this inner block ends, so the results are complete before they
        // are read below.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            // Capturing the loop reference is sound because it refers to the vector's element,
            // which outlives the iteration.
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    result = applyDictationCorrections(text, true, aliases, {}, "fr-FR");
                }
            });
        }
    }
    for (auto const& result : results) {
        EXPECT_EQ(result.text, expected.text);
        EXPECT_EQ(result.corrections, expected.corrections);
    }
}

} // namespace
} // namespace lumora
