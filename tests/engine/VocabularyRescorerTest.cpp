/*
 * Checks how heard words are swapped for vocabulary terms when the term scores better on CTC
 * log-probability rows. Most tests go through the same helpers: termOf and rescorerOf build the
 * rescorer, timingsOf turns words into token timings, and rescored runs one pass and returns the
 * text. Uniform rows make all token sequences that fit score alike, which leaves the decision to
 * spelling and weight, while quiet rows with a few heard tokens bring the sound into play. The
 * spotter's rescue pass is off unless a test hands in its own configuration, so the term pass can
 * be judged by itself.
 */
#include "engine/vocabulary/VocabularyRescorer.hpp"

#include "engine/CtcRowsFixture.hpp"
#include "engine/CtcVocabularyFixture.hpp"
#include "engine/ScopedEnvironment.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Rescorer = VocabularyRescorer;
using Ids = std::vector<std::int64_t>;

constexpr std::int64_t rescorerBlank = test::ctcTestBlankId;
// The blank is the last id, so a row needs one entry more than the blank's value.
constexpr std::size_t rescorerWidth = rescorerBlank + 1;
constexpr double frameSeconds = 0.08;

// Every entry of every frame the same: any token sequence that fits a window scores that value, so the weight alone
// decides between a term and the heard words.
CtcDPAlgorithm::Rows uniformRows(std::size_t frames = 120)
{
    // At 0.08 s a frame, the default 120 frames last 9.6 s, which reaches past the last word of
    // the lists used with these rows.
    return { frames, std::vector<float>(rescorerWidth, -1.0F) };
}

// The default of one token id matters: a term with an empty id list is skipped by the rescorer, as
// the case TermWithoutTokensSkipped shows. An empty alias list is passed on as no value rather
// than as an empty list.
CustomVocabularyTerm termOf(std::string text, Ids ids = { 5 }, std::vector<std::string> aliases = {},
    std::optional<float> minSimilarity = std::nullopt)
{
    return CustomVocabularyTerm(std::move(text), std::nullopt,
        aliases.empty() ? std::nullopt : std::optional(std::move(aliases)), std::nullopt, std::move(ids),
        minSimilarity);
}

Rescorer::Config noRescue()
{
    // Plain auto makes a copy, so switching the rescue off here does not touch the defaults that
    // other tests read.
    auto config = Rescorer::Config::defaults();
    config.spotterRescueEnabled = false;
    return config;
}

Rescorer rescorerOf(std::vector<CustomVocabularyTerm> terms, Rescorer::Config config = noRescue())
{
    static lumora::test::TemporaryFolder const folder("rescorer");
    // A function-local static is initialised once, so the comma expression writes the tokenizer on
    // the first call and later calls reuse it. It has to stand after the folder it writes into.
    static bool const written = (test::writeTokenizer(folder.path(), test::ctcTokenizerDocument()), true);
    static_cast<void>(written);
    CustomVocabularyContext vocabulary;
    vocabulary.terms = std::move(terms);
    // The spotter gets empty models, which is enough because the tests hand the log-probability
    // rows in directly.
    return lumora::syncWait(
        Rescorer::create(CtcKeywordSpotter(CtcModels {}, rescorerBlank), vocabulary, config, folder.path()));
}

// A heard word and how long it lasts; with the usual spacing of 1 s, the default of 0.8 s leaves a
// gap of 0.2 s before the next word.
struct Spoken {
    std::string word;
    double seconds = 0.8;
};

// One word-initial token per word, a word every `spacing` seconds.
std::vector<TokenTiming> timingsOf(std::vector<Spoken> const& words, double spacing = 1.0)
{
    std::vector<TokenTiming> timings;
    for (std::size_t i = 0; i < words.size(); ++i) {
        double const start = static_cast<double>(i) * spacing;
        // U+2581 is the tokenizer's mark for the start of a word. The id is 0 for every word, so
        // only the text tells heard words apart.
        timings.push_back({ "\u2581" + words[i].word, 0, start, start + words[i].seconds, 1.0F });
    }
    return timings;
}

std::string rescored(Rescorer const& rescorer, std::vector<Spoken> const& words, float cbw = 3.0F,
    float minSimilarity = 0.52F, CtcDPAlgorithm::Rows const& rows = uniformRows(), double margin = 0.1,
    double spacing = 1.0)
{
    // The transcript "unused" would come back only if the rescorer gave up early; otherwise the
    // text is rebuilt from the timings, so a wrong early return shows in the result.
    return rescorer.ctcTokenRescore("unused", timingsOf(words, spacing), rows, frameSeconds, cbw, margin, minSimilarity)
        .text;
}

TEST(VocabularyRescorerWords, TokensJoinIntoWordsWithTheirTimes)
{
    // Padding, blank and empty tokens add neither text nor time: "Hello," ends at 0.3 s with its
    // comma although the blank after it runs to 0.9 s, and "world" ends at 0.6 s although the
    // empty token runs to 2.0 s.
    auto const words = Rescorer::makeWordTimings({ { "\u2581Hel", 1, 0.0, 0.1, 1 }, { "<pad>", 2, 0.1, 0.5, 1 },
        { "lo", 3, 0.1, 0.2, 1 }, { ",", 4, 0.2, 0.3, 1 }, { "<blank>", 0, 0.3, 0.9, 1 },
        { "\u2581world", 5, 0.4, 0.6, 1 }, { "", 6, 0.6, 2.0, 1 } });
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "Hello,");
    EXPECT_EQ(words[0].startTime, 0.0);
    EXPECT_EQ(words[0].endTime, 0.3);
    EXPECT_EQ(words[1].word, "world");
    EXPECT_EQ(words[1].endTime, 0.6);
    // The first token opens a word even without a mark, and a leading plain space opens one just
    // as U+2581 does.
    auto const unmarked = Rescorer::makeWordTimings({ { "lo", 1, 0.0, 0.1, 1 }, { " x", 2, 0.1, 0.2, 1 } });
    ASSERT_EQ(unmarked.size(), 2u);
    EXPECT_EQ(unmarked[0].word, "lo");
    EXPECT_EQ(unmarked[1].word, "x");
    // A mark followed by nothing but white space leaves no word behind.
    EXPECT_TRUE(Rescorer::makeWordTimings({ { "<blank>", 0, 0, 1, 1 }, { "\u2581\t", 1, 1, 2, 1 } }).empty());
}

struct RescorerNormalizeCase {
    char const* name;
    // GoogleTest finds this overload by argument-dependent lookup and prints the case's name
    // instead of the bytes of the struct.
    friend void PrintTo(RescorerNormalizeCase const& row, std::ostream* out) { *out << row.name; }
    std::string text;
    std::string normalized;
};

class VocabularyNormalize : public testing::TestWithParam<RescorerNormalizeCase> { };

TEST_P(VocabularyNormalize, KeepsLettersDigitsApostrophesAndHyphens)
{
    EXPECT_EQ(Rescorer::normalizeForMatching(GetParam().text), GetParam().normalized);
}

// Dropped characters leave no gap, so the em dash joins "Roll" and "Live" into "rolllive", and the
// no-break space joins "New" and "York". The ASCII apostrophe is kept where the typographic one is
// lost. In "a, b" the space that remains comes from the text, not from the comma.
INSTANTIATE_TEST_SUITE_P(Texts, VocabularyNormalize,
    testing::Values(
        RescorerNormalizeCase { "PunctuationDroppedWithoutSpace", "  Rock'n'Roll\u2014Live! ", "rock'n'rolllive" },
        RescorerNormalizeCase { "TabBecomesOneSpace", "Mid-Year\tReview", "mid-year review" },
        RescorerNormalizeCase { "TypographicApostropheDropped", "it\u2019s", "its" },
        RescorerNormalizeCase { "NoBreakSpaceIsNoSeparator", "New\u00A0York", "newyork" },
        RescorerNormalizeCase { "CommaThenSpace", "a, b", "a b" },
        RescorerNormalizeCase { "MarksAndDigitsKept", "Cafe\u0301 42", "cafe\u0301 42" },
        RescorerNormalizeCase { "Empty", "", "" }),
    [](auto const& info) { return info.param.name; });

TEST(VocabularyRescorerText, SimilarityFormsCapitalsAndStopwords)
{
    // One edit in ten characters gives 1 - 1/10 = 0.9. Two empty strings count as equal, an empty
    // one against a letter scores 0, and case makes no difference.
    EXPECT_FLOAT_EQ(Rescorer::stringSimilarity("kubernetes", "cubernetes"), 0.9F);
    EXPECT_FLOAT_EQ(Rescorer::stringSimilarity("", ""), 1.0F);
    EXPECT_FLOAT_EQ(Rescorer::stringSimilarity("a", ""), 0.0F);
    EXPECT_FLOAT_EQ(Rescorer::stringSimilarity("GitHub", "github"), 1.0F);

    auto const rescorer = rescorerOf({ termOf("GitHub", { 5 }, { "git hub", "GitHub" }) });
    // The alias "GitHub" normalises to the same form as the term and is listed once; the number
    // beside each form is its count of words.
    auto const forms = rescorer.normalizedForms(rescorer.vocabulary().terms[0]);
    EXPECT_EQ(forms, (std::vector<Rescorer::NormalizedForm> { { "github", 1 }, { "git hub", 2 } }));
    EXPECT_EQ(rescorer.vocabularyFormSet(), (std::unordered_set<std::string> { "github", "git hub" }));

    // Only a leading capital is carried over, so "iOS" becomes "IOS" with its other letters kept.
    // A heard word in lower case does not lower a term that is written with a capital.
    EXPECT_EQ(Rescorer::applyCapitalization("Cube", "kubectl"), "Kubectl");
    EXPECT_EQ(Rescorer::applyCapitalization("cube", "kubectl"), "kubectl");
    EXPECT_EQ(Rescorer::applyCapitalization("Ios", "iOS"), "IOS");
    EXPECT_EQ(Rescorer::applyCapitalization("kubernetes", "Kubernetes"), "Kubernetes");

    // The sizes pin both lists, so adding or removing a stopword has to be matched here.
    EXPECT_EQ(Rescorer::singleWordStopwords().size(), 122u);
    EXPECT_EQ(Rescorer::spanStopwords().size(), 83u);
    EXPECT_TRUE(Rescorer::spanStopwords().contains("of"));
    EXPECT_FALSE(Rescorer::spanStopwords().contains("great"));
}

TEST(VocabularyRescorerConfig, AdaptiveWeightTapersShortTermsAndGrowsLongOnes)
{
    auto const defaults = Rescorer::Config::defaults();
    EXPECT_FLOAT_EQ(defaults.adaptiveCbw(3, 3), 3.0F);
    // The expected factors follow 1 + 0.3 times log2(count / 3): 4 tokens give 1 + 0.3 times 0.415
    // = 1.1245, 6 tokens give 1.3 and 12 give 1.6.
    EXPECT_NEAR(defaults.adaptiveCbw(3, 4), 1.1245F * 3, 1e-3);
    EXPECT_NEAR(defaults.adaptiveCbw(3, 6), 1.3F * 3, 1e-5);
    EXPECT_NEAR(defaults.adaptiveCbw(3, 12), 1.6F * 3, 1e-5);
    Rescorer::Config tapered { true, 3, 3, 2.0F, 0, 0, true };
    // Below three tokens the weight shrinks by (count / 3) to the power 2.0, so one token keeps 3
    // times 1/9 = 0.3333. A count of 0 is treated like 1 and does not bring the weight to zero.
    EXPECT_NEAR(tapered.adaptiveCbw(3, 1), 0.3333F, 1e-4);
    EXPECT_NEAR(tapered.adaptiveCbw(3, 0), 0.3333F, 1e-4);
    EXPECT_FLOAT_EQ(tapered.adaptiveCbw(3, 3), 3.0F);
    Rescorer::Config fixed { false, 3, 3, 2.0F, 0, 0, true };
    // With the first field false the weight stays at 3, whatever the number of tokens.
    for (std::int64_t count : { 0, 1, 4, 12 }) {
        EXPECT_FLOAT_EQ(fixed.adaptiveCbw(3, count), 3.0F) << count;
    }
}

TEST(VocabularyRescorerConfig, DefaultsAreReadOncePerProcess)
{
    // This call comes before the environment changes, so the values have been read by then. It is
    // kept as a copy, because a reference to the shared object would only be compared with itself.
    auto const before = Rescorer::Config::defaults();
    test::ScopedEnvironment const changed(
        { { "MIRLO_SPOTTER_RESCUE", "false" }, { "MIRLO_CBW_TAPER_PIVOT", "7" }, { "MIRLO_SPOTTER_MIN_SIM", "0.9" } });
    auto const& after = Rescorer::Config::defaults();
    EXPECT_EQ(after.spotterRescueEnabled, before.spotterRescueEnabled);
    EXPECT_EQ(after.shortTermCbwTaperPivot, before.shortTermCbwTaperPivot);
    EXPECT_EQ(after.spotterRescueMinSimilarity, before.spotterRescueMinSimilarity);
}

// One vocabulary and one list of heard words, with the similarity threshold for the call and the
// text expected back.
struct MatchCase {
    char const* name;
    friend void PrintTo(MatchCase const& row, std::ostream* out) { *out << row.name; }
    std::vector<CustomVocabularyTerm> terms;
    std::vector<Spoken> words;
    float minSimilarity;
    std::string text;
};

// Many rows place a similarity above the given threshold and let another rule refuse it. "jen"
// against "jenkins" scores 3/7 = 0.43, over 0.4, yet stays because it is short; "the" against
// "thea" scores 0.75, over 0.5, yet stays as a stopword; "kotlin" against "kotlix" scores 0.83,
// yet stays because it is a term itself.
class VocabularyTermMatching : public testing::TestWithParam<MatchCase> { };

// The rows favour every term by the weight alone: what changes is decided by the written forms.
TEST_P(VocabularyTermMatching, AdmitsOnlyPlacesWhoseWrittenFormIsCloseEnough)
{
    auto const& row = GetParam();
    EXPECT_EQ(rescored(rescorerOf(row.terms), row.words, 3.0F, row.minSimilarity), row.text);
}

// Compounds are compared without the space between the words, so "git" and "hub" read as "github".
// "ofcourse" against "ofcourseyy" has two edits in ten characters, 0.8: enough for the threshold
// of 0.7 but not for the 0.85 asked once "of" takes part, while "xfcourse" passes at the same 0.8.
// "cube kubernetes" would reach 10/14 = 0.71 as a compound, but the second word already reads as
// the term. "visual studio coat" is two edits in 18 characters away, 0.89.
INSTANTIATE_TEST_SUITE_P(Places, VocabularyTermMatching,
    testing::Values(
        MatchCase { "TwoWordsFormTheCompound", { termOf("GitHub") }, { { "git" }, { "hub" } }, 0.52F, "GitHub" },
        MatchCase { "ThreeCharacterTermFormsNoCompound", { termOf("AWS") }, { { "aw" }, { "s" } }, 0.52F, "aw s" },
        MatchCase { "FourCharacterTermDoes", { termOf("Jira") }, { { "ji" }, { "ra" } }, 0.52F, "Jira" },
        MatchCase { "WordReadingAsTheTermBlocksCompounds", { termOf("Kubernetes") }, { { "cube" }, { "kubernetes" } },
            0.52F, "cube kubernetes" },
        MatchCase { "CapitalCarriedOver", { termOf("kubectl") }, { { "Cubectl" } }, 0.52F, "Kubectl" },
        MatchCase { "StopwordNeverReplacedAlone", { termOf("Thea") }, { { "the" } }, 0.5F, "the" },
        MatchCase { "CompoundWithOfNeeds085", { termOf("Ofcourseyy") }, { { "of" }, { "course" } }, 0.7F, "of course" },
        MatchCase { "SameCompoundWithoutStopwordPasses", { termOf("Xfcourseyy") }, { { "xf" }, { "course" } }, 0.7F,
            "Xfcourseyy" },
        MatchCase { "ShortWordMeetsTheShortWordFloor", { termOf("Jenkins") }, { { "jen" } }, 0.4F, "jen" },
        MatchCase { "LongerWordOnlyTheTermsThreshold", { termOf("Jenkins") }, { { "jenkin" } }, 0.4F, "Jenkins" },
        MatchCase { "AliasWrittenBackAsTheTerm", { termOf("Kubernetes", { 5 }, { "k8s" }) }, { { "k8s" } }, 0.52F,
            "Kubernetes" },
        MatchCase {
            "AnotherTermsWordsStay", { termOf("Kotlin"), termOf("Kotlix") }, { { "kotlin" } }, 0.52F, "kotlin" },
        MatchCase { "PerTermThresholdWins", { termOf("Jenkins", { 5 }, {}, 0.95F) }, { { "jenkin" } }, 0.4F, "jenkin" },
        MatchCase { "MultiWordFormOverARun", { termOf("Visual Studio Code") },
            { { "visual" }, { "studio" }, { "coat" } }, 0.52F, "Visual Studio Code" },
        MatchCase { "TermWithoutTokensSkipped", { termOf("Jenkins", {}) }, { { "jenkin" } }, 0.4F, "jenkin" }),
    [](auto const& info) { return info.param.name; });

TEST(VocabularyRescorerCtc, TheWeightMustMakeTheTermStrictlyBetter)
{
    // The term's single token fits even a window of one frame, which the second half of the test
    // relies on.
    auto const rescorer = rescorerOf({ termOf("Jenkins") });
    // Equal scores: with no weight the term does not win.
    EXPECT_EQ(rescored(rescorer, { { "jenkin" } }, 0.0F), "jenkin");
    // Heard words that cannot fit the window score -infinity: any term that fits wins, even without weight.
    auto const output = rescorer.ctcTokenRescore(
        "jenkinsz", timingsOf({ { "jenkinsz", 0.1 } }), uniformRows(), frameSeconds, 0.0F, 0.0, 0.52F);
    // With no margin, a word of 0.1 s spans little more than one frame of 0.08 s, too few for the
    // pieces of "jenkinsz". The spelling passes at 7/8 = 0.875, so the term's -1 beats minus
    // infinity without help from the weight.
    EXPECT_EQ(output.text, "Jenkins");
    ASSERT_EQ(output.replacements.size(), 1u);
    EXPECT_EQ(output.replacements[0].reason, "CTC-vs-CTC: 'Jenkins'=-1.00 > 'jenkinsz'=-inf");
    EXPECT_EQ(output.replacements[0].originalScore, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(output.replacements[0].replacementScore, -1.0F);
}

TEST(VocabularyRescorerCtc, HeardWordsTheRowsPreferStay)
{
    // The rows hear "▁mir" (id 36) over the word: the term's id 5 ("d") is never heard.
    auto rows = test::quietRows(40, rescorerWidth, rescorerBlank);
    // Frame 2 lies at 0.16 s, inside the word's 0 to 0.8 s, and the spelling passes at 3/4 = 0.75,
    // so the rows are what keeps "mir" at the usual weight.
    test::hear(rows, 2, 36);
    auto const rescorer = rescorerOf({ termOf("Mirx", { 5 }) });
    EXPECT_EQ(rescored(rescorer, { { "mir" } }, 3.0F, 0.52F, rows), "mir");
    // A large enough weight still overrules the sound: the rows' preference is a score to be
    // outweighed, not a veto.
    EXPECT_EQ(rescored(rescorer, { { "mir" } }, 200.0F, 0.52F, rows), "Mirx");
}

TEST(VocabularyRescorerOutput, TranscriptComesBackUnchangedWithoutWordsRowsOrAUsableFrameDuration)
{
    auto const rescorer = rescorerOf({ termOf("Jenkins") });
    // The outer spaces tell the two paths apart: an early return keeps them, while a rebuilt text
    // would lose them.
    std::string const transcript = "  jenkin  ";
    auto const timings = timingsOf({ { "jenkin" } });
    struct Unchanged {
        char const* name;
        std::vector<TokenTiming> timings;
        CtcDPAlgorithm::Rows rows;
        double frameDuration;
        double margin;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // All rows but the first two carry a word that would become "Jenkins", so an unchanged text
    // means the input was refused. In the last row the margin is 1e10 / 1e-300 frames, which
    // overflows a double and has no 64-bit frame index.
    for (auto const& row : std::vector<Unchanged> { { "NoTimings", {}, uniformRows(), frameSeconds, 0.1 },
             { "OnlyBlanks", { { "<blank>", 0, 0, 1, 1 } }, uniformRows(), frameSeconds, 0.1 },
             { "NoRows", timings, {}, frameSeconds, 0.1 }, { "ZeroDuration", timings, uniformRows(), 0.0, 0.1 },
             { "NegativeDuration", timings, uniformRows(), -0.08, 0.1 },
             { "NaNDuration", timings, uniformRows(), std::nan(""), 0.1 },
             { "InfiniteMargin", timings, uniformRows(), frameSeconds, inf },
             { "MarginPast64Bits", timings, uniformRows(), 1e-300, 1e10 } }) {
        auto const output
            = rescorer.ctcTokenRescore(transcript, row.timings, row.rows, row.frameDuration, 3.0F, row.margin, 0.52F);
        EXPECT_EQ(output.text, transcript) << row.name;
        EXPECT_FALSE(output.wasModified) << row.name;
    }
    // Past those, the text is rebuilt from the words even when nothing changes.
    auto const plain = rescorer.ctcTokenRescore(
        "  hello   world ", timingsOf({ { "hello" }, { "world" } }), uniformRows(), frameSeconds, 3.0F, 0.1, 0.52F);
    EXPECT_EQ(plain.text, "hello world");
    EXPECT_FALSE(plain.wasModified);
}

TEST(VocabularyRescorerOutput, HigherSimilarityBucketWinsAWordAndEachWordIsReplacedOnce)
{
    // "mirlovelqukotlin" (16 characters): two edits from the first term (0.875, bucket 18), one from the second
    // (0.9375, bucket 19).
    auto const rescorer = rescorerOf({ termOf("mirlovelxxkotlin"), termOf("mirlovelqxkotlin") });
    // Buckets are twentieths, rounded: 0.875 times 20 = 17.5 gives 18 and 0.9375 times 20 = 18.75
    // gives 19. The weaker term is listed first, so taking terms in vocabulary order would give
    // the other text.
    auto const output = rescorer.ctcTokenRescore(
        "", timingsOf({ { "mirlovelqukotlin" } }), uniformRows(), frameSeconds, 3.0F, 0.1, 0.52F);
    EXPECT_EQ(output.text, "mirlovelqxkotlin");
    ASSERT_EQ(output.replacements.size(), 1u);
}

TEST(VocabularyRescorerOutput, WithinABucketTheShorterPlaceWins)
{
    // One word at 8/9 = 0.89 and a two-word compound at 10/11 = 0.91 share "mirlovelq": both bucket 18.
    auto const rescorer = rescorerOf({ termOf("mirlovelqkx"), termOf("mirlovelx") });
    // In twentieths these are 17.8 and 18.2, which both round to 18, so the compound's slightly
    // higher similarity does not count. Once "mirlovelq" is replaced, the compound that needs the
    // same word is dropped and "ko" stays.
    auto const output = rescorer.ctcTokenRescore(
        "", timingsOf({ { "mirlovelq" }, { "ko" } }), uniformRows(), frameSeconds, 3.0F, 0.1, 0.52F);
    EXPECT_EQ(output.text, "mirlovelx ko");
    ASSERT_EQ(output.replacements.size(), 1u);
    EXPECT_EQ(output.replacements[0].originalWord, "mirlovelq");
}

TEST(VocabularyRescorerOutput, AThreeWordReplacementTakesItsWordsAndListsInOrderApplied)
{
    auto const rescorer = rescorerOf({ termOf("Visual Studio Code"), termOf("Kubernetes", { 5 }, { "k8s" }) });
    auto const output
        = rescorer.ctcTokenRescore("", timingsOf({ { "visual" }, { "studio" }, { "coat" }, { "and" }, { "k8s" } }),
            uniformRows(), frameSeconds, 3.0F, 0.1, 0.52F);
    EXPECT_EQ(output.text, "Visual Studio Code and Kubernetes");
    ASSERT_EQ(output.replacements.size(), 2u);
    // The exact alias match is in bucket 20 and the three-word run, at 16/18 = 0.89, in bucket 18.
    // The list therefore runs opposite to the order of the words in the text.
    EXPECT_EQ(output.replacements[0].originalWord, "k8s") << "similarity 1.0 is applied first";
    EXPECT_EQ(output.replacements[1].originalWord, "visual studio coat");
    EXPECT_EQ(output.replacements[1].replacementWord, "Visual Studio Code");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the scores after it open.
    EXPECT_EQ(output.replacements[1].reason.rfind("CTC-vs-CTC (multi-word): 'Visual Studio Code'=", 0), 0u);
    EXPECT_TRUE(output.wasModified);
}

// Rows that hear "▁kot" "li" "n" at three frames from `first`, quiet elsewhere.
CtcDPAlgorithm::Rows kotlinHeard(std::size_t first)
{
    auto rows = test::quietRows(120, rescorerWidth, rescorerBlank);
    auto const ids = test::kotlinIds();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        test::hear(rows, first + i, ids[i]);
    }
    return rows;
}

// The count includes Kotlin itself, so withFillers(10) is the largest vocabulary the rescue still
// serves and withFillers(11) the first it leaves alone. Fillers differ in length, which keeps them
// distinct, and their token is not among those heard.
std::vector<CustomVocabularyTerm> withFillers(std::size_t count)
{
    std::vector<CustomVocabularyTerm> terms { termOf("Kotlin", test::kotlinIds()) };
    for (std::size_t i = 1; i < count; ++i) {
        terms.push_back(termOf("filler" + std::string(i, 'q'), { 5 }));
    }
    return terms;
}

// One rescue attempt: the vocabulary, the switch, the words with their spacing, and where the rows
// hear Kotlin.
struct RescueCase {
    char const* name;
    friend void PrintTo(RescueCase const& row, std::ostream* out) { *out << row.name; }
    std::vector<CustomVocabularyTerm> terms;
    bool rescueEnabled;
    std::vector<Spoken> words;
    double spacing; // seconds from one word's start to the next
    // Kotlin is heard for three frames from here. Frame 9 gives 0.72 s to 0.96 s, between "bird"
    // (0 to 0.05 s) and "frog" (1.0 to 1.05 s); the midpoint 0.84 s is nearer to that of "frog",
    // so that word is replaced.
    std::size_t firstHeardFrame;
    std::string text;
};

// The detection from 0.08 s to 0.32 s takes the words it overlaps, up to four. At a spacing of
// 0.075 s "wren" ends at 0.05 s, before it, and "newt" starts at 0.3 s, within it, so four words
// are replaced. At 0.06 s "lark" also starts at 0.3 s, which makes five, and nothing is changed.
class VocabularySpotterRescue : public testing::TestWithParam<RescueCase> { };

TEST_P(VocabularySpotterRescue, MapsSpottedTermsBackToTheWordsHeardThere)
{
    auto const& row = GetParam();
    auto config = Rescorer::Config::defaults();
    config.spotterRescueEnabled = row.rescueEnabled;
    // Zero floors let a word as unlike the term as "bird" be rescued. The cases with "the" and
    // "mirlo" show that stopwords and other terms are still kept.
    config.spotterRescueMinSimilarity = 0;
    config.spotterRescueMultiWordMinSimilarity = 0;
    EXPECT_EQ(rescored(rescorerOf(row.terms, config), row.words, 3.0F, 0.52F, kotlinHeard(row.firstHeardFrame), 1.0,
                  row.spacing),
        row.text);
}

// "bird" reads nothing like "kotlin": only the spotter, which hears the term over frames 1 to 3 (0.08 s to 0.32 s),
// can find it there.
INSTANTIATE_TEST_SUITE_P(Detections, VocabularySpotterRescue,
    testing::Values(RescueCase { "RescuedWhereTheTermPassCannot", withFillers(1), true, { { "bird" }, { "sings" } },
                        1.0, 1, "Kotlin sings" },
        RescueCase { "TenTermsStillRescued", withFillers(10), true, { { "bird" } }, 1.0, 1, "Kotlin" },
        RescueCase { "ElevenTermsNever", withFillers(11), true, { { "bird" } }, 1.0, 1, "bird" },
        RescueCase { "SwitchedOff", withFillers(1), false, { { "bird" } }, 1.0, 1, "bird" },
        RescueCase { "FourWordsTakenTogether", withFillers(1), true,
            { { "wren", 0.05 }, { "bird", 0.05 }, { "frog", 0.05 }, { "toad", 0.05 }, { "newt", 0.05 } }, 0.075, 1,
            "wren Kotlin" },
        RescueCase { "FiveWordsSkipped", withFillers(1), true,
            { { "wren", 0.05 }, { "bird", 0.05 }, { "frog", 0.05 }, { "toad", 0.05 }, { "newt", 0.05 },
                { "lark", 0.05 } },
            0.06, 1, "wren bird frog toad newt lark" },
        RescueCase { "NearestMidpointBetweenWords", withFillers(1), true, { { "bird", 0.05 }, { "frog", 0.05 } }, 1.0,
            9, "bird Kotlin" },
        RescueCase { "StopwordNotRescued", withFillers(1), true, { { "the" } }, 1.0, 1, "the" },
        RescueCase { "AnotherTermNotRescuedInto",
            { termOf("Kotlin", test::kotlinIds()), termOf("Mirlo", test::mirloIds()) }, true, { { "mirlo" } }, 1.0, 1,
            "mirlo" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
