/*
 * Follows a hand-made correction from the text to the dictionary and back out again.
 * Candidate::detect compares the raw transcript with the final text and yields at most one
 * spoken-to-written pair; Observation::record counts such pairs in a list; strongestCandidate
 * picks the pair to propose; and a DictionaryLearningEntry keeps what revert needs to undo a
 * learned term. The tests take each of these steps on its own, with hand-written input instead of
 * the previous step's result. Record hands back the updated list, so a test has to feed each
 * result into the next call for the counts to build up.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/LibraryPayload.hpp"
#include "text/DictationCorrections.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningCandidate.hpp"
#include "text/DictionaryLearningEntry.hpp"

namespace lumora {
namespace {

using Observation = DictionaryCorrectionObservation;
using Candidate = DictionaryLearningCandidate;

// Fixed instants instead of the clock, so that order and equality of dates are the same on each
// run. The base lies 30 years of 365 days after Date {}, which leaves room for a negative
// argument: at(-1) is simply one minute before at(0).
Date at(int minutes) { return Date {} + std::chrono::hours(24 * 365 * 30) + std::chrono::minutes(minutes); }

// Letters written as "e" and a combining accent: one character of two scalars each.
std::string accented(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Three bytes in UTF-8, so accented(40) is 120 bytes and 80 scalars but 40 characters. A
        // limit counted in bytes or scalars would reject it and fail the row that expects a
        // candidate.
        text += "e\u0301";
    }
    return text;
}

// Words that differ only in case or punctuation count as unchanged, and what is left between the
// unchanged words is the pair. In the first row "code" and "Code" match, so the pair is "cloud"
// and "Claude", not the two-word name. The rows with no expected candidate cover texts without a
// replacement, and replacements that must not be learned: digits, addresses, credential words and
// terms over 40 characters.
TEST(DictionaryLearningDetect, OneShortReplacement)
{
    struct Case {
        char const* name;
        std::string raw;
        std::string final;
        std::optional<Candidate> expected;
    };
    // Exactly at the limit: 40 characters are still accepted as a term, and the row that appends
    // "y" makes 41, which gives no candidate.
    std::string const forty(40, 'x');
    std::vector<Case> const cases {
        { "replacement in the middle", "je travaille avec cloud code demain", "je travaille avec Claude Code demain",
            Candidate { "cloud", "Claude" } },
        { "hyphenated neighbour", "rendez-vous mardi", "rendez-vous mercredi", Candidate { "mardi", "mercredi" } },
        { "two words for one", "ouvre visual studio", "ouvre VSCode", Candidate { "visual studio", "VSCode" } },
        { "three spoken words", "mardi non plutôt mercredi", "mercredi", std::nullopt },
        { "identical", "bonjour à tous", "bonjour à tous", std::nullopt },
        { "case only", "bonjour à tous", "Bonjour À Tous", std::nullopt },
        { "punctuation only", "bonjour à tous", "Bonjour, à tous !", std::nullopt },
        { "removed word", "je vais vraiment bien", "je vais bien", std::nullopt },
        { "digit", "rendez-vous à neuf heures", "rendez-vous à 9 heures", std::nullopt },
        { "web address", "voir www.exemple.fr ici", "voir le site ici", std::nullopt },
        { "e-mail address", "écris à paul@exemple.fr vite", "écris à Paul vite", std::nullopt },
        { "credential word", "le token est faux", "le jeton est faux", std::nullopt },
        { "term of 40 characters", "mot court", "mot " + forty, Candidate { "court", forty } },
        { "term of 41 characters", "mot court", "mot " + forty + "y", std::nullopt },
        { "40 accented characters", "un mot", "un " + accented(40), Candidate { "mot", accented(40) } },
        { "41 accented characters", "un mot", "un " + accented(41), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Candidate::detect(c.raw, c.final), c.expected);
    }
}

// Composed as the dictation does it: the transcript and its records come from the correction pipeline.
TEST(DictionaryLearningDetect, ASnippetExpansionIsNeverACandidate)
{
    std::vector<Snippet> const snippets { { UUID {}, "ma signature", "Jean Dupont" } };
    // The whole dictation is the snippet's trigger, so the pipeline replaces all of it and notes
    // that in the corrections it returns.
    auto const expanded = applyDictationCorrections("ma signature", true, {}, snippets, "fr-FR");
    ASSERT_EQ(expanded.text, "Jean Dupont");
    // The records are the third argument because the two texts alone look like an ordinary
    // replacement of two words by two others. With them, detect can tell that the pipeline made
    // this change and not the user.
    EXPECT_EQ(Candidate::detect("ma signature", expanded.text, expanded.corrections), std::nullopt);

    // The counterpart: the same snippet is configured but its trigger isn't spoken, so it must not
    // stop a real correction from being found.
    auto const corrected = applyDictationCorrections("je code avec cloud", true, {}, snippets, "fr-FR");
    // The extra parentheses around the expected value are needed: the preprocessor doesn't treat
    // braces as grouping, so the comma inside them would otherwise split the macro's arguments.
    EXPECT_EQ(Candidate::detect("je code avec cloud", "je code avec Claude", corrected.corrections),
        (Candidate { "cloud", "Claude" }));
}

// Case doesn't matter, and "api key" is caught with a space or an underscore. Credential words
// must stand as whole words, which is why "apikeys" and "tokenisation" pass. A key prefix needs
// enough characters behind it: eight after "ghp_" are sensitive, three are not. A single digit
// anywhere is enough, as in "version 2".
TEST(DictionaryLearningDetect, SensitiveTexts)
{
    struct Case {
        char const* text;
        bool sensitive;
    };
    std::vector<Case> const cases {
        { "voir https://exemple.fr", true },
        { "WWW.exemple.fr", true },
        { "paul.dupont+x@exemple.co", true },
        { "version 2", true },
        { "mon api key", true },
        { "mon API_KEY", true },
        { "le Password", true },
        { "Bearer abc", true },
        { "une clé sk-abcdefgh", true },
        { "un jeton ghp_abcdefgh", true },
        { "ghp_abc", false },
        { "apikeys", false },
        { "tokenisation", false },
        { "rien de spécial", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Candidate::looksSensitive(c.text), c.sensitive);
    }
}

// A pair is recognised whatever its case, so "cloud"/"CLAUDE" adds to "Cloud"/"Claude" instead of
// starting a second observation. The count and the date move on, while the spellings stay those of
// the first call.
TEST(DictionaryLearningObservations, CountingKeepsTheFirstSpellingAndTheDeclinedFlag)
{
    auto list = Observation::record("Cloud", "Claude", {}, at(0));
    list = Observation::record("cloud", "CLAUDE", list, at(5));
    // An assertion that ends the test, since the lines below read list[0] and would be undefined
    // on an empty list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (Observation { "Cloud", "Claude", 2, at(5), false }));
    // The id is built from both texts in lower case, joined by an arrow, so it is the same for
    // each spelling of the pair.
    EXPECT_EQ(list[0].id(), "cloud\u2192claude");

    // Once declined, a pair stays declined however often it comes back; only its count still
    // grows, here from 2 to 3. Resetting the flag would propose again what the user has refused.
    list[0].declined = true;
    list = Observation::record("cloud", "claude", list, at(6));
    EXPECT_TRUE(list[0].declined);
    EXPECT_EQ(list[0].occurrences, 3);
}

TEST(DictionaryLearningObservations, TheTwoHundredAndFirstPairDropsTheOldest)
{
    std::vector<Observation> list;
    // The written term is the same throughout, so only the spoken text keeps these 200 pairs
    // apart. The list is full after the loop, with nothing dropped yet.
    for (int i = 0; i < 200; ++i) {
        // The oldest sits in the middle, so that dropping the last one would be wrong.
        list = Observation::record("mot" + std::to_string(i), "Mot", list, at(i == 100 ? -1 : i));
    }
    // Pair 201, later than all the others. It comes in at the front and the size stays at 200, so
    // one must go: mot100, dated at(-1), although mot0 was recorded first.
    list = Observation::record("nouveau", "Nouveau", list, at(500));
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front().spokenText, "nouveau");
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](auto const& o) { return o.spokenText == "mot100"; }));
}

// The rank goes by count, then by the later date, then by the earlier place in the list. Declined
// pairs and those whose spoken text is already an alias drop out before the ranking, so "b" with 2
// beats a declined "a" with 10.
TEST(DictionaryLearningObservations, ProposalOrder)
{
    std::map<std::string, std::string> const aliases { { "Kube", "Kubernetes" } };
    struct Case {
        char const* name;
        std::vector<Observation> observations;
        std::optional<std::string> proposed;
    };
    std::vector<Case> const cases {
        { "more recent of equal counts", { { "a", "A", 3, at(1), false }, { "b", "B", 3, at(2), false } }, "b" },
        { "earlier of equal counts and dates", { { "a", "A", 3, at(1), false }, { "b", "B", 3, at(1), false } }, "a" },
        { "more occurrences win", { { "a", "A", 4, at(1), false }, { "b", "B", 3, at(9), false } }, "a" },
        { "one occurrence never", { { "a", "A", 1, at(1), false } }, std::nullopt },
        { "declined never", { { "a", "A", 10, at(1), true }, { "b", "B", 2, at(0), false } }, "b" },
        { "already an alias in any case", { { "KUBE", "K8s", 5, at(1), false } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the least number of occurrences: 2 is enough, 1 is not.
        auto const proposal = Observation::strongestCandidate(c.observations, aliases, 2);
        EXPECT_EQ(proposal ? std::optional(proposal->spokenText) : std::nullopt, c.proposed);
    }
}

// The alias and the word are undone separately. The alias goes back to its previous term, or is
// removed if there was none, but only while its key still leads to the learned term. The word goes
// only if learning added it and no alias that remains still writes it. With "k8s" also leading to
// "kubernetes", undoing "kube" therefore leaves the word in place.
TEST(DictionaryLearningEntryRevert, TouchesOnlyWhatStillMatches)
{
    using Aliases = std::map<std::string, std::string>;
    using Words = std::vector<std::string>;
    // Only the two facts that decide the outcome vary: the term the alias had before, if there was
    // one, and whether learning added the word to the list.
    auto entry = [](std::optional<std::string> previous, bool added) {
        return DictionaryLearningEntry { UUID::random(), at(0), "kube", "Kubernetes", std::move(previous), added,
            DictionaryLearningEntry::Source::suggestion };
    };
    struct Case {
        char const* name;
        DictionaryLearningEntry entry;
        Aliases aliases;
        Words words;
        Aliases expectedAliases;
        Words expectedWords;
    };
    // Terms are compared without regard to case, so the word "kubernetes" goes with the entry
    // "Kubernetes". Alias keys are compared exactly: in the last row "Kube" is another alias than
    // "kube", so it stays, and because it still writes the term the word stays too.
    std::vector<Case> const cases {
        { "new alias and word", entry(std::nullopt, true), { { "kube", "Kubernetes" } }, { "Go", "kubernetes" }, {},
            { "Go" } },
        { "previous term restored", entry("K8s", true), { { "kube", "Kubernetes" } }, { "Kubernetes" },
            { { "kube", "K8s" } }, {} },
        { "alias changed by hand: the alias stays, the added word goes", entry(std::nullopt, true),
            { { "kube", "Kube!" } }, { "Kubernetes" }, { { "kube", "Kube!" } }, {} },
        { "term not added by learning", entry(std::nullopt, false), { { "kube", "Kubernetes" } }, { "Kubernetes" }, {},
            { "Kubernetes" } },
        { "another alias writes the term", entry(std::nullopt, true),
            { { "kube", "Kubernetes" }, { "k8s", "kubernetes" } }, { "Kubernetes" }, { { "k8s", "kubernetes" } },
            { "Kubernetes" } },
        { "key compared exactly", entry(std::nullopt, true), { { "Kube", "Kubernetes" } }, { "Kubernetes" },
            { { "Kube", "Kubernetes" } }, { "Kubernetes" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const reverted = c.entry.revert(c.aliases, c.words);
        EXPECT_EQ(reverted.aliases, c.expectedAliases);
        EXPECT_EQ(reverted.words, c.expectedWords);
    }
}

TEST(DictionaryLearningEntryRevert, StoredWithoutAnAbsentPreviousTerm)
{
    LibraryPayload payload;
    // One entry without a previous term and one with it, and one of each source used here, so that
    // both stored forms appear in the same document.
    payload.dictionaryLearningHistory = std::vector<DictionaryLearningEntry> {
        { UUID::random(), at(0), "kube", "Kubernetes", std::nullopt, true,
            DictionaryLearningEntry::Source::repeatedCorrection },
        { UUID::random(), at(1), "pg", "PostgreSQL", "Postgres", false, DictionaryLearningEntry::Source::suggestion },
    };
    auto const bytes = encodeLibraryPayload(payload);
    auto const document = nlohmann::json::parse(bytes);
    auto const& entries = document.at("dictionaryLearningHistory");
    // An absent term means no key at all, not a null value; contains would be true for a stored
    // null.
    EXPECT_FALSE(entries[0].contains("previousTerm"));
    EXPECT_EQ(entries[0].at("source"), "repeatedCorrection");
    EXPECT_EQ(entries[1].at("previousTerm"), "Postgres");
    // Reading back must restore the absent term as absent. The dates are whole minutes, so there
    // is no fraction of a second to lose on the way.
    EXPECT_EQ(decodeLibraryPayload(bytes).dictionaryLearningHistory, payload.dictionaryLearningHistory);
}

} // namespace
} // namespace lumora
