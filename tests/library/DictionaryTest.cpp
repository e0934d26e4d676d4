/*
 * Checks the personal dictionary through a loaded model: terms, aliases, stars, learning from
 * corrections, undo and list filtering. Library state holds the words, aliases and stars, while
 * dictation state holds the counted correction observations, the current suggestion and the
 * learning journal. Confirming, declining, accepting and undoing are library calls that read or
 * change the dictation side too. The user-visible result is read back from operationMessage.
 * Corrections enter either through the observe helper, which writes the observation list directly,
 * or through observeDictationCorrection, which works out the pair itself.
 */
#include <gtest/gtest.h>

#include "dictation/DictationState.hpp"
#include "library/DictionaryFilter.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"

namespace lumora {
namespace {

using Source = DictionaryLearningEntry::Source;

class Dictionary : public test::LibraryModelFixture {
protected:
    // The term travels through the newDictionaryWord field because addDictionaryWord takes no
    // argument. The field is emptied after a successful add and keeps its text after a refusal, so
    // tests can read it afterwards.
    void addWord(std::string text)
    {
        model_->library().newDictionaryWord = std::move(text);
        model_->library().addDictionaryWord();
    }

    // The term uses the same newDictionaryWord field as addWord, so both fields are set on each
    // call and nothing left over from a refused add can leak in.
    void addAlias(std::string spoken, std::string term)
    {
        model_->library().newDictionaryAlias = std::move(spoken);
        model_->library().newDictionaryWord = std::move(term);
        model_->library().addDictionaryAlias();
    }

    // Appends one observation by copying the published list, changing the copy and assigning it
    // back whole. This sets counts, ages and the declined flag without replaying corrections.
    // minutesAgo counts back from startDate(), so a larger number means an older observation.
    void observe(
        std::string spoken, std::string term, std::int64_t occurrences, int minutesAgo = 0, bool declined = false)
    {
        auto observations = *model_->dictation().dictionaryCorrectionObservations;
        observations.push_back({ std::move(spoken), std::move(term), occurrences,
            startDate() - std::chrono::minutes(minutesAgo), declined });
        model_->dictation().dictionaryCorrectionObservations = observations;
    }

    std::unique_ptr<LumoraModel> model_ = loadedModel();
};

TEST_F(Dictionary, TermsAreTrimmedUniqueIgnoringCaseAndSorted)
{
    addWord("  Kubernetes \n");
    EXPECT_EQ(*model_->library().dictionaryWords, std::vector<std::string> { "Kubernetes" });
    EXPECT_EQ(*model_->library().newDictionaryWord, "");
    EXPECT_EQ(*model_->operationMessage, message("dictionary.toast.termAdded", { { "word", "Kubernetes" } }));

    // The duplicate check runs on the trimmed text and ignores case. The message quotes the
    // trimmed new spelling, not the stored "Kubernetes".
    addWord(" KUBERNETES ");
    EXPECT_EQ(*model_->operationMessage, message("dictionary.error.duplicate", { { "word", "KUBERNETES" } }));
    EXPECT_EQ(*model_->library().newDictionaryWord, " KUBERNETES ") << "the field keeps its text";

    // The accents separate a language-aware sort from a byte sort: by bytes "élan" would come
    // last, after "zèbre", because its first byte is above every ASCII letter.
    addWord("élan");
    addWord("zèbre");
    addWord("Ami");
    EXPECT_EQ(*model_->library().dictionaryWords, (std::vector<std::string> { "Ami", "élan", "Kubernetes", "zèbre" }));
}

TEST_F(Dictionary, TermLengthLimits)
{
    // 200 characters is the last accepted length and 201 the first refused. Two spaces trim to
    // nothing, and both refusals give the same termRequired message.
    for (auto const& [text, accepted] : std::vector<std::pair<std::string, bool>> {
             { std::string(200, 'a'), true }, { std::string(201, 'b'), false }, { "  ", false } }) {
        // The rows share one model, so the size is taken again before each add: it goes 0 to 1,
        // then stays at 1 twice.
        auto const before = model_->library().dictionaryWords->size();
        addWord(text);
        EXPECT_EQ(model_->library().dictionaryWords->size(), before + (accepted ? 1 : 0)) << text.size();
        if (!accepted) {
            EXPECT_EQ(*model_->operationMessage, message("dictionary.error.termRequired"));
        }
    }
}

TEST_F(Dictionary, AliasesCompareSpokenFormsIgnoringCaseOnly)
{
    addWord("Kubernetes");
    // Adding an alias also adds its term when the word list lacks it. "KUBERNETES" matches the
    // listed "Kubernetes" ignoring case, so the list stays as it is, yet the alias keeps the
    // spelling that was typed.
    addAlias("kube", "KUBERNETES");
    EXPECT_EQ(*model_->library().dictionaryWords, std::vector<std::string> { "Kubernetes" })
        << "present in another case";
    EXPECT_EQ(model_->library().dictionaryAliases->at("kube"), "KUBERNETES");

    // The clash is on the spoken form alone: "KUBE" meets "kube" even though the new term differs.
    // The refused text stays in its field.
    addAlias("KUBE", "Other");
    EXPECT_EQ(*model_->operationMessage, message("dictionary.error.aliasExists"));
    EXPECT_EQ(*model_->library().newDictionaryAlias, "KUBE");

    // Case is ignored but accents are not, so "kubé" is a second key beside "kube". "Postgres" was
    // not listed, so this call adds it as a term as well.
    addAlias("kubé", "Postgres");
    EXPECT_EQ(model_->library().dictionaryAliases->size(), 2u) << "an accent makes another spoken form";
    EXPECT_EQ(*model_->library().dictionaryWords, (std::vector<std::string> { "Kubernetes", "Postgres" }));

    model_->library().removeDictionaryWord("Postgres");
    EXPECT_EQ(model_->library().dictionaryAliases->at("kubé"), "Postgres") << "aliases outlive their term";
    model_->library().removeDictionaryAlias("kubé");
    EXPECT_EQ(model_->library().dictionaryAliases->count("kubé"), 0u);
}

TEST_F(Dictionary, StarringToggles)
{
    // "Orvalin" was never added as a word: starring does not require the term to be in the word
    // list. The second call removes the star instead of adding another.
    model_->library().toggleStarredDictionaryWord("Orvalin");
    EXPECT_EQ(*model_->operationMessage, message("dictionary.toast.starred", { { "term", "Orvalin" } }));
    model_->library().toggleStarredDictionaryWord("Orvalin");
    EXPECT_TRUE(model_->library().starredDictionaryWords->empty());
    EXPECT_EQ(*model_->operationMessage, message("dictionary.toast.unstarred", { { "term", "Orvalin" } }));
}

TEST_F(Dictionary, ConfirmLearnsTheStrongestRepeatedCorrection)
{
    // A single occurrence is below the threshold; the decline test shows that two are enough.
    observe("once", "Once", 1);
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->size(), 1u);
    model_->library().confirmDictionaryLearning();
    EXPECT_TRUE(model_->library().dictionaryAliases->empty()) << "one occurrence is never offered";

    // Ranking goes by count first, then by the latest observation. Both candidates have 3, so the
    // one seen 1 minute ago beats the one seen 10 minutes ago. The declined pair is left out
    // before ranking, or its 9 would win.
    observe("kube", "Kubernetes", 3, 10);
    observe("postgres", "PostgreSQL", 3, 1); // same count, more recent: wins
    observe("k8s", "Kubernetes", 9, 0, true); // declined: never chosen
    // A suggestion for the pair about to be learned is put in place first, to show that confirming
    // also clears it.
    model_->dictation().dictionarySuggestion = DictionaryLearningCandidate { "postgres", "PostgreSQL" };
    model_->library().confirmDictionaryLearning();

    EXPECT_EQ(model_->library().dictionaryAliases->at("postgres"), "PostgreSQL");
    EXPECT_FALSE(model_->dictation().dictionarySuggestion->has_value());
    ASSERT_EQ(model_->dictation().dictionaryLearningHistory->size(), 1u);
    EXPECT_EQ(model_->dictation().dictionaryLearningHistory->front().source, Source::repeatedCorrection);
    // True because "PostgreSQL" was not in the word list before this learning.
    EXPECT_TRUE(model_->dictation().dictionaryLearningHistory->front().addedTerm);
    // Four observations went in and the learned one is removed, leaving "once", "kube" and the
    // declined "k8s".
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->size(), 3u);
    EXPECT_EQ(*model_->operationMessage,
        message("dictionary.learning.confirmed", { { "spoken", "postgres" }, { "term", "PostgreSQL" } }));
}

TEST_F(Dictionary, DeclineMarksTheObservation)
{
    observe("kube", "Kubernetes", 2);
    model_->library().declineDictionaryLearning();
    // Declining keeps the observation in the list and only flags it, which is what later choices
    // use to skip it.
    EXPECT_TRUE(model_->dictation().dictionaryCorrectionObservations->front().declined);
    EXPECT_EQ(*model_->operationMessage, message("dictionary.learning.declined"));

    // The message is cleared first so that the second call's silence can be told apart from the
    // message of the first.
    model_->operationMessage = std::nullopt;
    model_->library().declineDictionaryLearning();
    EXPECT_FALSE(model_->operationMessage->has_value()) << "nothing left to decline";
}

TEST_F(Dictionary, UndoRevertsOnlyWhatIsStillAsLearned)
{
    // Assigning the map directly gives "pg" an earlier value without making a journal entry.
    model_->library().dictionaryAliases = std::map<std::string, std::string> { { "pg", "Postgres" } };
    model_->library().learnDictionaryAlias("pg", "PostgreSQL", Source::suggestion); // had a previous value
    model_->library().learnDictionaryAlias("kube", "Kubernetes", Source::suggestion); // new alias and term
    model_->library().learnDictionaryAlias("k8s", "Kubernetes", Source::suggestion);
    // The journal is newest first, so index 2 is "pg" and index 0 is "k8s". Each undo takes its
    // entry out of the live history, so the test works from a copy whose indexes do not shift.
    auto const journal = *model_->dictation().dictionaryLearningHistory;
    ASSERT_EQ(journal.size(), 3u);

    // The alias had a value before learning, so undo puts "Postgres" back instead of erasing the
    // key.
    model_->library().undoDictionaryLearning(journal[2]); // pg
    EXPECT_EQ(model_->library().dictionaryAliases->at("pg"), "Postgres");

    // Learning "kube" added the term "Kubernetes", but a remaining alias still uses it. Undo
    // therefore erases the alias and leaves the word.
    model_->library().undoDictionaryLearning(journal[1]); // kube: "k8s" still points to Kubernetes
    EXPECT_EQ(model_->library().dictionaryAliases->count("kube"), 0u);
    EXPECT_NE(
        std::find(model_->library().dictionaryWords->begin(), model_->library().dictionaryWords->end(), "Kubernetes"),
        model_->library().dictionaryWords->end());

    // After this change "k8s" no longer holds the learned term, so undo must not overwrite it. The
    // entry still leaves the journal and the message is still reported.
    auto aliases = *model_->library().dictionaryAliases;
    aliases["k8s"] = "K8s by hand";
    model_->library().dictionaryAliases = aliases;
    model_->library().undoDictionaryLearning(journal[0]); // changed since: alias stays
    EXPECT_EQ(model_->library().dictionaryAliases->at("k8s"), "K8s by hand");
    EXPECT_TRUE(model_->dictation().dictionaryLearningHistory->empty());
    EXPECT_EQ(*model_->operationMessage,
        message("dictionary.learning.undone", { { "spoken", "k8s" }, { "term", "Kubernetes" } }));
}

TEST_F(Dictionary, UndoOfAnAddedTermRemovesItWhenNothingPointsToIt)
{
    // With no earlier alias value and no other alias using the term, undo takes away both the
    // alias and the word it added.
    model_->library().learnDictionaryAlias("kube", "Kubernetes", Source::suggestion);
    model_->library().undoDictionaryLearning(model_->dictation().dictionaryLearningHistory->front());
    EXPECT_TRUE(model_->library().dictionaryWords->empty());
    EXPECT_TRUE(model_->library().dictionaryAliases->empty());
}

TEST_F(Dictionary, JournalKeepsTheNewestTwoHundred)
{
    // 201 learnings against a cap of 200: "spoken 0" drops off the back, which leaves "spoken 200"
    // at the front and "spoken 1" at the back.
    for (int i = 0; i < 201; ++i) {
        model_->library().learnDictionaryAlias("spoken " + std::to_string(i), "Term", Source::suggestion);
    }
    ASSERT_EQ(model_->dictation().dictionaryLearningHistory->size(), 200u);
    EXPECT_EQ(model_->dictation().dictionaryLearningHistory->front().spokenText, "spoken 200");
    EXPECT_EQ(model_->dictation().dictionaryLearningHistory->back().spokenText, "spoken 1");
}

TEST_F(Dictionary, AcceptingTheSuggestionLearnsIt)
{
    model_->dictation().dictionarySuggestion = DictionaryLearningCandidate { "vs code", "VS Code" };
    model_->library().acceptDictionarySuggestion();
    EXPECT_EQ(model_->library().dictionaryAliases->at("vs code"), "VS Code");
    // Accepting records the source as suggestion, where confirming a counted pair records
    // repeatedCorrection.
    EXPECT_EQ(model_->dictation().dictionaryLearningHistory->front().source, Source::suggestion);
    EXPECT_FALSE(model_->dictation().dictionarySuggestion->has_value());
}

TEST_F(Dictionary, ObservingACorrectionSuggestsAndCountsItsPair)
{
    // Only the words that really differ form the pair. "code" and "Code" differ in case alone, so
    // they do not widen it to "cloud code".
    model_->dictation().observeDictationCorrection(
        "je travaille avec cloud code demain", "je travaille avec Claude Code demain");
    EXPECT_EQ(*model_->dictation().dictionarySuggestion, (DictionaryLearningCandidate { "cloud", "Claude" }));
    ASSERT_EQ(model_->dictation().dictionaryCorrectionObservations->size(), 1u);
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->front().occurrences, 1);
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->front().lastObservedAt, startDate());
    EXPECT_EQ(decodeLibraryPayload(readDocument()).dictionaryCorrectionObservations,
        *model_->dictation().dictionaryCorrectionObservations)
        << "saved";
    EXPECT_TRUE(model_->library().dictionaryAliases->empty()) << "learned only on acceptance";

    // Pairs are matched ignoring case, so "Cloud" and "CLAUDE" raise the existing count from 1 to
    // 2 instead of adding a second observation.
    clock_.advance(std::chrono::minutes(1));
    model_->dictation().observeDictationCorrection("Cloud", "CLAUDE");
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->front().occurrences, 2);
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->front().spokenText, "cloud")
        << "first spelling kept";

    model_->dictation().observeDictationCorrection("bonjour", "bonjour");
    EXPECT_FALSE(model_->dictation().dictionarySuggestion->has_value()) << "no candidate clears the suggestion";
}

TEST_F(Dictionary, ObservingDoesNothingButClearWhenOffOrAlreadyAnAlias)
{
    // A leftover suggestion is set first, because even with suggestions disabled the call must
    // clear it while recording nothing.
    model_->dictation().dictionarySuggestion = DictionaryLearningCandidate { "a", "b" };
    model_->dictation().dictionarySuggestionsDisabledForSession = true;
    model_->dictation().observeDictationCorrection("cloud", "Claude");
    EXPECT_FALSE(model_->dictation().dictionarySuggestion->has_value());
    EXPECT_TRUE(model_->dictation().dictionaryCorrectionObservations->empty());

    model_->dictation().dictionarySuggestionsDisabledForSession = false;
    // "CLOUD" covers the spoken "cloud" ignoring case. That is enough to stop the observation,
    // even though the alias points to "Cloud" and not to "Claude".
    model_->library().dictionaryAliases = std::map<std::string, std::string> { { "CLOUD", "Cloud" } };
    model_->dictation().observeDictationCorrection("cloud", "Claude");
    EXPECT_FALSE(model_->dictation().dictionarySuggestion->has_value());
    EXPECT_TRUE(model_->dictation().dictionaryCorrectionObservations->empty());
}

TEST_F(Dictionary, AutomaticLearningAcceptsTheObservedPairAtOnce)
{
    // With this setting one correction goes all the way to an alias, without waiting for a repeat.
    // The pair is still counted as an observation and journaled with the suggestion source.
    model_->library().autoLearnDictionary = true;
    model_->dictation().observeDictationCorrection("rendez-vous mardi", "rendez-vous mercredi");
    EXPECT_EQ(model_->library().dictionaryAliases->at("mardi"), "mercredi");
    EXPECT_FALSE(model_->dictation().dictionarySuggestion->has_value());
    ASSERT_EQ(model_->dictation().dictionaryLearningHistory->size(), 1u);
    EXPECT_EQ(model_->dictation().dictionaryLearningHistory->front().source, Source::suggestion);
    EXPECT_EQ(model_->dictation().dictionaryCorrectionObservations->size(), 1u);
}

TEST(DictionaryFilter, MatchesTermsAndAliasesIgnoringCase)
{
    std::vector<std::string> const words { "Kubernetes", "Postgres", "Kafka" };
    std::map<std::string, std::string> const aliases { { "zk", "Kafka" }, { "kube", "Kubernetes" },
        { "pg", "Postgres" } };

    // A blank query filters nothing. The words are deliberately unsorted here, so equality also
    // shows that the input order is kept.
    auto const all = filterDictionary(words, aliases, "  ");
    EXPECT_EQ(all.words, words);
    EXPECT_EQ(all.aliases.size(), 3u);

    // The query is trimmed and matched as a substring ignoring case: "ka" is found in "Kafka". The
    // alias "zk" does not contain it and is kept through its term.
    auto const found = filterDictionary(words, aliases, " KA ");
    EXPECT_EQ(found.words, std::vector<std::string> { "Kafka" });
    EXPECT_EQ(found.aliases, (std::vector<std::pair<std::string, std::string>> { { "zk", "Kafka" } }));
}

} // namespace
} // namespace lumora
