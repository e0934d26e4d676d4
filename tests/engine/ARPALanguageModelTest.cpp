/*
 * Checks how ARPA n-gram text becomes unigram and bigram tables, and how those tables turn into
 * scores. Many tests go through loadText, which writes a text to a temporary file, loads it and
 * returns the model with whatever was printed to standard error, so values and warnings are
 * checked together. The layout suite holds differently formatted texts to one set of expectations,
 * and the last test compares scores with sphinxbase. The file stores base-10 logarithms while the
 * model reports natural ones, so expected values are multiplied by 2.3025851.
 */
#include "engine/vocabulary/ARPALanguageModel.hpp"

#include "engine/CapturedOutput.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

// The stream is a temporary destroyed at the end of its statement, so the text is flushed and the
// file closed before the path is returned. Binary mode keeps carriage returns and invalid bytes
// exactly as the test gave them.
std::filesystem::path writeArpa(lumora::test::TemporaryFolder const& folder, std::string const& text)
{
    auto const path = folder.path() / "model.arpa";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct LoadedArpa {
    ARPALanguageModel model;
    std::string warnings;
};

LoadedArpa loadText(std::string const& text)
{
    lumora::test::TemporaryFolder const folder("arpa");
    auto const path = writeArpa(folder, text);
    // Descriptor 2 is standard error. The capture starts after the file is written and just before
    // the load, so the text holds only what loading printed.
    test::CapturedOutput errors(2);
    auto model = ARPALanguageModel::load(path);
    // Braced initialisers run left to right while errors is still alive, so the text is read
    // before the capture object is destroyed.
    return { std::move(model), errors.text() };
}

constexpr float arpaTolerance = 1e-5F;

// With no unigram table there is no entry and no back-off to add, so both forms of score fall to
// the same unknown-word value. Neither input may cause a warning.
TEST(ARPALanguageModel, EmptyFileOrHeaderOnlyScoresEveryWordAsUnknown)
{
    for (auto const* text : { "", "\\data\\\nngram 1=0\n\n\\end\\\n" }) {
        auto const [model, warnings] = loadText(text);
        EXPECT_TRUE(model.unigrams().empty());
        EXPECT_TRUE(model.bigrams().empty());
        EXPECT_FLOAT_EQ(model.score("word"), -23.026F);
        EXPECT_FLOAT_EQ(model.score("word", "other"), -23.026F);
        EXPECT_EQ(warnings, "");
    }
}

// The three unigrams differ in their back-off: "the" has one, "cat" has none, and "dog" has one
// that does not parse. The -99 is kept as an ordinary value: -99 * 2.3025851 = -227.956.
std::string const unigramsAndBigrams = "\\data\\\n"
                                       "ngram 1=3\n"
                                       "ngram 2=2\n"
                                       "\n"
                                       "\\1-grams:\n"
                                       "-1.0\tthe\t-0.5\n"
                                       "-99\tcat\n"
                                       "-2.5\tdog\tnot-a-number\n"
                                       "\n"
                                       "\\2-grams:\n"
                                       "-0.25\tthe\tcat\t-0.1\n"
                                       "-0.75\tthe\tdog\n"
                                       "\n"
                                       "\\end\\\n";

TEST(ARPALanguageModel, ValuesAreNaturalLogarithmsAndMissingBackOffsAreZero)
{
    auto const [model, warnings] = loadText(unigramsAndBigrams);
    EXPECT_EQ(warnings, "");
    ASSERT_EQ(model.unigrams().size(), 3u);
    EXPECT_NEAR(model.unigrams().at("the").logProb(), -2.3025851F, arpaTolerance);
    EXPECT_NEAR(model.unigrams().at("the").backoff(), -0.5F * 2.3025851F, arpaTolerance);
    // Neighbouring floats near 228 are about 1.5e-5 apart, which is more than arpaTolerance, so
    // this value needs a wider margin.
    EXPECT_NEAR(model.unigrams().at("cat").logProb(), -227.95593F, 1e-3F);
    EXPECT_EQ(model.unigrams().at("cat").backoff(), 0.0F);
    // An unreadable back-off counts as a missing one: the entry stays, its back-off is zero, and
    // the empty warnings above show that the line is not reported.
    EXPECT_EQ(model.unigrams().at("dog").backoff(), 0.0F);
    EXPECT_NEAR(model.bigrams().at("the").at("cat").logProb(), -0.25F * 2.3025851F, arpaTolerance);
    EXPECT_NEAR(model.bigrams().at("the").at("cat").backoff(), -0.1F * 2.3025851F, arpaTolerance);
    EXPECT_EQ(model.bigrams().at("the").at("dog").backoff(), 0.0F);
}

// The arguments of score are the word and then the previous word, the reverse of the nesting in
// bigrams(): score("cat", "the") corresponds to bigrams().at("the").at("cat").
TEST(ARPALanguageModel, ScoresTheBigramAloneOrBacksOffToTheUnigram)
{
    auto const [model, warnings] = loadText(unigramsAndBigrams);
    float const ln10 = ARPALanguageModel::log10ToNat;
    // The pair is known: its log-probability without the previous word's back-off.
    EXPECT_NEAR(model.score("cat", "the"), -0.25F * ln10, arpaTolerance);
    // Unknown pair: the previous word's back-off plus the unigram.
    EXPECT_NEAR(model.score("the", "the"), (-0.5F - 1.0F) * ln10, arpaTolerance);
    // A previous word without a unigram has no back-off; an unknown word scores unkLogProb.
    EXPECT_NEAR(model.score("dog", "nobody"), -2.5F * ln10, arpaTolerance);
    // Both fallbacks add up: the back-off of "the" is -0.5 * 2.3025851 = -1.1513, and with -23.026
    // for the unknown word that gives about -24.177.
    EXPECT_NEAR(model.score("nobody", "the"), -0.5F * ln10 - 23.026F, arpaTolerance);
    EXPECT_NEAR(model.score("dog"), -2.5F * ln10, arpaTolerance);
    EXPECT_FLOAT_EQ(model.score("nobody"), -23.026F);
    // Words are exact: no case folding.
    EXPECT_FLOAT_EQ(model.score("The"), -23.026F);
}

struct LayoutCase {
    char const* name;
    // googletest finds this overload by argument-dependent lookup and prints the short name
    // instead of the members when a row fails.
    friend void PrintTo(LayoutCase const& row, std::ostream* out) { *out << row.name; }
    std::string text;
};

class ARPALayouts : public testing::TestWithParam<LayoutCase> { };

// Every layout reads as: the -1 (back-off -0.5), cat -2; the cat -0.25.
TEST_P(ARPALayouts, GiveTheSameModel)
{
    auto const [model, warnings] = loadText(GetParam().text);
    EXPECT_EQ(warnings, "");
    // The size checks catch entries that should have been left out, such as "stray" or "late",
    // which the lookups by word below would not notice.
    ASSERT_EQ(model.unigrams().size(), 2u);
    EXPECT_NEAR(model.unigrams().at("the").logProb(), -2.3025851F, arpaTolerance);
    EXPECT_NEAR(model.unigrams().at("the").backoff(), -0.5F * 2.3025851F, arpaTolerance);
    EXPECT_NEAR(model.unigrams().at("cat").logProb(), -2 * 2.3025851F, arpaTolerance);
    ASSERT_EQ(model.bigrams().size(), 1u);
    ASSERT_EQ(model.bigrams().at("the").size(), 1u);
    EXPECT_NEAR(model.bigrams().at("the").at("cat").logProb(), -0.25F * 2.3025851F, arpaTolerance);
}

// Duplicates are settled by the last entry, back-off included: "the" goes from -7 to -1 with -0.5.
// Sections above bigrams are passed over, and a missing data header, end marker or final line feed
// does no harm. Outside the sections, "-4 stray" is ignored without a warning, and so is even "not
// a number" once the end marker has been read.
INSTANTIATE_TEST_SUITE_P(Files, ARPALayouts,
    testing::Values(
        LayoutCase { "Tabs", "\\data\\\n\\1-grams:\n-1\tthe\t-0.5\n-2\tcat\n\\2-grams:\n-0.25\tthe\tcat\n\\end\\\n" },
        LayoutCase { "TabThenSpaces", "\\data\\\n\\1-grams:\n-1\tthe -0.5\n-2\tcat\n\\2-grams:\n-0.25\tthe cat\n" },
        LayoutCase { "CarriageReturnsAndIndentation",
            "\\data\\\r\n  \\1-grams:\r\n  -1   the\t\t-0.5  \r\n-2 cat\r\n\\2-grams:\r\n -0.25 the cat\r\n" },
        LayoutCase { "Trigrams",
            "\\data\\\nngram 3=1\n\\1-grams:\n-1 the -0.5\n-2 cat\n\\2-grams:\n-0.25 the cat -0.2\n"
            "\\3-grams:\n-0.1 the cat the\n\\end\\\n" },
        LayoutCase { "DuplicatesReplaceEarlierEntries",
            "\\1-grams:\n-7 the\n-1 the -0.5\n-2 cat\n\\2-grams:\n-3 the cat\n-0.25 the cat\n" },
        LayoutCase { "EntriesBeforeAnyHeaderAndAfterEnd",
            "-4 stray\n\\1-grams:\n-1 the -0.5\n-2 cat\n\\2-grams:\n-0.25 the cat\n\\end\\\n-9 late\nnot a number\n" },
        LayoutCase { "NoFinalLineFeed", "\\1-grams:\n-1 the -0.5\n-2 cat\n\\2-grams:\n-0.25 the cat" },
        LayoutCase { "ShortEntriesDroppedSilently",
            "\\1-grams:\n-1 the -0.5\n-2 cat\n-3\n\\2-grams:\n-0.25 the cat\n"
            "-1 the\n" }),
    [](auto const& info) { return info.param.name; });

// A line is malformed when its first field is not wholly a number. "1,5" is therefore rejected
// rather than read as 1, and a line of prose before the data header is reported too. Reading goes
// on after each, so "the" and "cat" both survive.
TEST(ARPALanguageModel, MalformedLinesAreWarnedAndSkipped)
{
    auto const [model, warnings]
        = loadText("This is an ARPA file\n\\data\\\n\\1-grams:\n-1 the\nthe -1\n1,5 cat\n-2 cat\n");
    EXPECT_EQ(model.unigrams().size(), 2u);
    EXPECT_NE(warnings.find("Skipping malformed ARPA line: This is an ARPA file"), std::string::npos);
    EXPECT_NE(warnings.find("Skipping malformed ARPA line: the -1"), std::string::npos);
    EXPECT_NE(warnings.find("Skipping malformed ARPA line: 1,5 cat"), std::string::npos);
}

TEST(ARPALanguageModel, InvalidUtf8ReadsAsReplacementCharacters)
{
    auto const [model, warnings] = loadText("\\1-grams:\n-1 caf\xE9\n");
    ASSERT_EQ(model.unigrams().size(), 1u);
    // A lone E9 byte is not valid UTF-8, so it is stored as U+FFFD, whose encoding is EF BF BD. A
    // lookup has to use the replaced spelling.
    EXPECT_EQ(model.unigrams().begin()->first, "caf\xEF\xBF\xBD");
}

TEST(ARPALanguageModel, AnOverlongLineIsDroppedAndTheRestStillRead)
{
    std::string const endless(3 * ARPALanguageModel::maximumLineBytes, 'x');
    // The second text ends inside the overlong line, so the loader must also stop cleanly when no
    // line feed ever follows. It keeps only "the", while the first text goes on to "cat".
    for (auto const& text :
        { "\\1-grams:\n-1 the\n-1 " + endless + "\n-2 cat\n", "\\1-grams:\n-1 the\n-1 " + endless }) {
        auto const [model, warnings] = loadText(text);
        EXPECT_EQ(model.unigrams().size(), text.ends_with('\n') ? 2u : 1u);
        EXPECT_TRUE(model.unigrams().contains("the"));
        EXPECT_NE(warnings.find("Skipping malformed ARPA line: -1 xxx"), std::string::npos);
        // The warning quotes only the start of the line, so its size does not grow with the input.
        EXPECT_LT(warnings.size(), 1024u);
    }
}

TEST(ARPALanguageModel, AFileThatCannotBeOpenedOrReadFailsNamingItsPath)
{
    lumora::test::TemporaryFolder const folder("arpa");
    // The second path is the folder itself. On Linux a directory can be opened for reading and
    // fails only when read, so this covers a failure that the missing file does not reach.
    for (auto const& path : { folder.path() / "missing.arpa", folder.path() }) {
        try {
            ARPALanguageModel::load(path);
            FAIL() << "loaded " << path;
        } catch (ARPAError const& error) {
            EXPECT_EQ(error.kind(), ARPAError::Kind::cannotOpen);
            EXPECT_EQ(error.errorDescription(), "Cannot open ARPA file: " + path.string());
        }
    }
}

// PocketSphinx's turtle model, written as ARPA by sphinxbase, read by both.
TEST(ARPALanguageModel, TurtleModelScoresAsSphinxbaseDoes)
{
    lumora::test::TemporaryFolder const folder("turtle");
    auto const arpa = folder.path() / "turtle.arpa";
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* reference
        = ngram_model_read(nullptr, "/usr/share/pocketsphinx/test/data/turtle.lm.bin", NGRAM_AUTO, logmath);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(ngram_model_write(reference, arpa.c_str(), NGRAM_ARPA), 0);

    test::CapturedOutput errors(2);
    auto const model = ARPALanguageModel::load(arpa);
    auto const warnings = errors.text();
    EXPECT_NE(warnings.find("Skipping malformed ARPA line: "), std::string::npos) << "the line before the header";

    auto const counts = ngram_model_get_counts(reference);
    EXPECT_EQ(model.unigrams().size(), counts[0]);
    std::vector<std::string> words;
    // Word ids run from 0 to counts[0] - 1, so an index into words is also the sphinxbase id of
    // that word.
    for (std::int32_t wid = 0; wid < static_cast<std::int32_t>(counts[0]); ++wid) {
        words.emplace_back(ngram_word(reference, wid));
    }
    std::size_t compared = 0;
    for (std::size_t a = 0; a < words.size(); ++a) {
        for (std::size_t b = 0; b < words.size(); ++b) {
            std::int32_t used = 0;
            // ngram_bg_score also takes the word before its predecessor, so b is the word and a
            // the previous one, as in the call to model.score below.
            auto const score
                = ngram_bg_score(reference, static_cast<std::int32_t>(b), static_cast<std::int32_t>(a), &used);
            if (score <= logmath_get_zero(logmath) / 2) {
                continue; // -99 in the file, clamped differently by each reader
            }
            // sphinxbase scores are integers in steps of ln 1.0001, about 0.0001, so the tolerance
            // allows roughly twenty steps of rounding.
            EXPECT_NEAR(model.score(words[b], words[a]), logmath_log_to_ln(logmath, score), 2e-3)
                << words[a] << " " << words[b];
            ++compared;
        }
    }
    // Without this check the test would pass even if every pair had been skipped.
    EXPECT_GT(compared, 50u);
    ngram_model_free(reference);
    logmath_free(logmath);
}

} // namespace
} // namespace velquor
