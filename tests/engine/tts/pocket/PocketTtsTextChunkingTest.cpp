/*
 * Checks the way from a raw text to what the speech model is given: sentences, clauses and words
 * are split apart, packed into chunks within a token budget, and each chunk is then prepared,
 * while token ids become embedding rows and a word count becomes a frame limit. Most rules are
 * tables of named cases run through value-parameterized tests. The chunking tests share a fixture
 * whose tokenizer gives roughly one token per character, so budgets can be worked out by counting
 * letters, spaces and marks.
 */
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"

#include "engine/tts/pocket/SentencePieceModels.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velquor::PocketTtsSynthesizer {
namespace {

using PocketTexts = std::vector<std::string>;
using PocketChunks = std::vector<TextChunk>;

// Two languages whose rules differ in the cases below: only the French one keeps a sentence open
// after 'fig.' and turns guillemets into straight quotes.
constexpr auto englishPack = PocketTtsLanguage::english;
constexpr auto frenchPack = PocketTtsLanguage::french24L;

struct PocketSentenceCase {
    char const* name;
    std::string text;
    PocketTtsLanguage language;
    PocketTexts sentences;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
    // message in place of its raw bytes.
    friend void PrintTo(PocketSentenceCase const& row, std::ostream* out) { *out << row.name; }
};

class PocketTtsSentences : public testing::TestWithParam<PocketSentenceCase> { };

TEST_P(PocketTtsSentences, EndAtMarksThatCloseASentence)
{
    EXPECT_EQ(splitIntoSentences(GetParam().text, GetParam().language), GetParam().sentences);
}

// A mark can close a sentence without a space after it, so 'Really?Yes!' gives two and each stop
// of an ellipsis ends a piece of its own. A stop does not close one after a known abbreviation,
// after a single capital such as 'J.', or inside 3.50. Spaces around a sentence are dropped, but a
// newline stays at the front of the next one. Blank text gives no sentence at all.
INSTANTIATE_TEST_SUITE_P(PocketTts, PocketTtsSentences,
    testing::Values(
        PocketSentenceCase { "EllipsisIsThreeStops", "Wait... go.", englishPack, { "Wait.", ".", ".", "go." } },
        PocketSentenceCase { "LowerCaseLetterIsNoInitial", "e.g. this", englishPack, { "e.", "g.", "this" } },
        PocketSentenceCase {
            "Abbreviation", "Dr. Smith arrived. He sat.", englishPack, { "Dr. Smith arrived.", "He sat." } },
        PocketSentenceCase { "Initials", "J. R. wrote.", englishPack, { "J. R. wrote." } },
        PocketSentenceCase { "DecimalPoint", "It costs 3.50 today.", englishPack, { "It costs 3.50 today." } },
        PocketSentenceCase { "QuestionAndExclamation", "Really?Yes!  ok", englishPack, { "Really?", "Yes!", "ok" } },
        PocketSentenceCase {
            "FrenchAbbreviation", "Voir fig. 3 ici. Fin.", frenchPack, { "Voir fig. 3 ici.", "Fin." } },
        PocketSentenceCase {
            "EnglishHasNoFig", "Voir fig. 3 ici. Fin.", englishPack, { "Voir fig.", "3 ici.", "Fin." } },
        PocketSentenceCase { "NewlinesStayInside", "One.\nTwo.", englishPack, { "One.", "\nTwo." } },
        PocketSentenceCase { "Blank", " \t ", englishPack, {} }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PocketTtsClauses, BreakAfterPunctuationButNotInsideNumbers)
{
    // The comma in 1,000 stands between two digits and does not break, while the semicolon breaks
    // even with no space after it.
    EXPECT_EQ(splitAtClauseBreaks("1,000 people, then more;ok: done"),
        (PocketTexts { "1,000 people,", "then more;", "ok:", "done" }));
    // The space after the comma makes this a list of two numbers, so it does break.
    EXPECT_EQ(splitAtClauseBreaks("1, 2"), (PocketTexts { "1,", "2" }));
    // Each mark closes its own piece, even when no word stands before it.
    EXPECT_EQ(splitAtClauseBreaks(",,"), (PocketTexts { ",", "," }));
}

// characters.model: one token per character and one for the leading marker, where every character has a piece.
class PocketTtsChunking : public test::SentencePieceModels {
protected:
    // Runs before each test, so no test shares a tokenizer with another.
    void SetUp() override { tokenizer_ = std::make_unique<SentencePieceTokenizer>(tokenizer("characters.model")); }

    int tokens(std::string const& text) const { return int(tokenizer_->encode(text).size()); }

    std::unique_ptr<SentencePieceTokenizer> tokenizer_;
};

TEST_F(PocketTtsChunking, WordsPackGreedilyAndALoneLastWordTakesOneAlong)
{
    // Pins the counts that the budget of 5 below rests on: 'a b' is three characters and the
    // marker and fits, 'a b c' is 6 and does not.
    ASSERT_EQ(tokens("a b"), 4);
    ASSERT_EQ(tokens("a b c"), 6);
    // Greedy packing would give 'a b', 'c d' and a lone 'e'. The last word then takes 'd' from the
    // piece before it, leaving 'c' and 'd e'.
    EXPECT_EQ(splitByWords("a b c d e", *tokenizer_, 5), (PocketTexts { "a b", "c", "d e" }));
    EXPECT_EQ(splitByWords("a b c d", *tokenizer_, 5), (PocketTexts { "a b", "c d" }));
    // A word is never cut here: its 20 letters and the marker make 21 tokens, and it still comes
    // back whole, over the budget.
    EXPECT_EQ(splitByWords("supercalifragilistic", *tokenizer_, 5), (PocketTexts { "supercalifragilistic" }));
    // The lone last word takes nothing along this time, as 'ab' is the only word of the piece
    // before and the two together would be 24 tokens.
    EXPECT_EQ(splitByWords("ab supercalifragilistic", *tokenizer_, 5), (PocketTexts { "ab", "supercalifragilistic" }));
}

// The flag in each expected chunk tells whether the chunk starts inside a sentence, not whether it
// ends in one: the first piece of a cut sentence has false, the later ones true.
struct PocketChunkCase {
    char const* name;
    std::string text;
    int budget;
    PocketTtsLanguage language;
    PocketChunks chunks;
    friend void PrintTo(PocketChunkCase const& row, std::ostream* out) { *out << row.name; }
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class PocketTtsChunkText : public PocketTtsChunking, public testing::WithParamInterface<PocketChunkCase> { };

TEST_P(PocketTtsChunkText, FitsTheBudget)
{
    EXPECT_EQ(chunkText(GetParam().text, *tokenizer_, GetParam().budget, GetParam().language), GetParam().chunks);
}

// Pieces are merged again as long as they fit, joined by one space, which is why the ellipsis
// comes back as 'Wait. . . go.'. A count equal to the budget still fits: 'three four,' is 11
// characters and the marker, exactly 12, and 'defg hij, k.' is exactly 13. Adding 'one two,' to
// 'three four,' would need 21. Empty text still gives one chunk, with empty text in it.
INSTANTIATE_TEST_SUITE_P(PocketTts, PocketTtsChunkText,
    testing::Values(PocketChunkCase { "WholeTextFits", "  One. Two.\n", 50, englishPack, { { "One. Two.", false } } },
        PocketChunkCase { "EmptyTextIsOneChunk", "", 50, englishPack, { { "", false } } },
        // 'Wait... go. Stop here now.' is 27 tokens; the merged 'Wait. . . go.' 14.
        PocketChunkCase { "SentencesMergeBack", "Wait... go. Stop here now.", 20, englishPack,
            { { "Wait. . . go.", false }, { "Stop here now.", false } } },
        PocketChunkCase { "LongSentenceCutAtClauses", "one two, three four, five six.", 12, englishPack,
            { { "one two,", false }, { "three four,", true }, { "five six.", true } } },
        // The word pieces 'abc' and 'defg hij,' and the clause 'k.': the last two fit together again.
        PocketChunkCase { "MidSentencePiecesMergeBack", "abc defg hij, k.", 13, englishPack,
            { { "abc", false }, { "defg hij, k.", true } } },
        PocketChunkCase {
            "CurlyQuotesStraightened", "\u2018Hi\u2019 \u201CYo\u201D", 50, englishPack, { { "'Hi' \"Yo\"", false } } },
        PocketChunkCase { "FrenchGuillemetsAndNoBreakSpaces", "\u00AB\u00A0Oui\u202F\u00BB", 50, frenchPack,
            { { "\" Oui \"", false } } },
        PocketChunkCase { "OtherLanguagesKeepThem", "\u00AB\u00A0Oui\u202F\u00BB", 50, englishPack,
            { { "\u00AB\u00A0Oui\u202F\u00BB", false } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PocketTtsChunking, ALongParagraphKeepsEveryWordWithinTheBudget)
{
    std::string paragraph;
    for (int sentence = 0; sentence < 40; ++sentence) {
        paragraph += "Sentence number " + std::to_string(sentence) + " goes on, and on, with words";
        // Every third sentence runs to 104 or 105 characters and has to be cut, while the others
        // have 46 or 47 and can stand whole within 50.
        paragraph += sentence % 3 == 0 ? " that make it rather longer than one chunk can hold at all. " : ". ";
    }
    auto const chunks = chunkText(paragraph, *tokenizer_, 50, englishPack);
    // Stops the test early if the text was hardly split, since the loop below would then prove
    // little.
    ASSERT_GT(chunks.size(), 10U);
    std::string rejoined;
    for (auto const& chunk : chunks) {
        EXPECT_LE(tokens(chunk.text), 50) << chunk.text;
        // Chunks are joined by one space, which restores the paragraph only if the cuts fall at
        // spaces and no word is lost, repeated or moved.
        rejoined += (rejoined.empty() ? "" : " ") + chunk.text;
    }
    // Both sentence endings above finish with a space, which the last chunk does not keep, so that
    // one character is cut off.
    auto const trimmedParagraph = paragraph.substr(0, paragraph.size() - 1);
    EXPECT_EQ(rejoined, trimmedParagraph);
    // At least one chunk must start inside a sentence, which shows that the long sentences were
    // really cut.
    EXPECT_TRUE(std::ranges::any_of(chunks, &TextChunk::isMidSentence));
}

struct PocketPrepareCase {
    char const* name;
    std::string text;
    bool isMidSentence;
    PocketTtsLanguage language;
    PreparedChunkText prepared;
    friend void PrintTo(PocketPrepareCase const& row, std::ostream* out) { *out << row.name; }
};

class PocketTtsPrepare : public testing::TestWithParam<PocketPrepareCase> { };

TEST_P(PocketTtsPrepare, GivesTheModelsText)
{
    auto const& row = GetParam();
    EXPECT_EQ(prepareChunkText(row.text, row.isMidSentence, row.language), row.prepared);
}

// A chunk that starts a sentence gets a capital and a closing stop, and trailing break marks are
// dropped first, so 'hello, world;' becomes 'Hello, world.'. If it is short it also gets eight
// leading spaces and the second value 3 instead of 1; five words are no longer short. A chunk from
// mid-sentence gets none of this, only its whitespace runs collapsed. Text made of break marks
// alone leaves just the padding, without a stop.
INSTANTIATE_TEST_SUITE_P(PocketTts, PocketTtsPrepare,
    testing::Values(
        PocketPrepareCase { "ShortSentence", "hello, world;", false, englishPack, { "        Hello, world.", 3 } },
        PocketPrepareCase { "MidSentenceUntouched", "hello, world;", true, englishPack, { "hello, world;", 1 } },
        PocketPrepareCase {
            "FiveWordsArentShort", "one two three four five", false, englishPack, { "One two three four five.", 1 } },
        PocketPrepareCase { "WhitespaceRunsCollapse", "a\n\n b\u00A0\tc", true, englishPack, { "a b c", 1 } },
        PocketPrepareCase { "AccentedCapital", "\u00e9lan!", false, englishPack, { "        \u00C9lan!", 3 } },
        PocketPrepareCase {
            "NoLetterFirst", "\u00AB\u00A0oui\u00A0\u00BB", false, englishPack, { "        \u00AB oui \u00BB.", 3 } },
        PocketPrepareCase {
            "FrenchQuotes", "\u00AB\u00A0oui\u00A0\u00BB", false, frenchPack, { "        \" oui \".", 3 } },
        PocketPrepareCase { "OnlyBreaks", ",;:", false, englishPack, { "        ", 3 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PocketTtsEmbedding, RowsFollowTheIdsAndOutOfRangeIdsClamp)
{
    constexpr std::size_t width = 1024;
    std::vector<float> table(3 * width);
    for (std::size_t index = 0; index < table.size(); ++index) {
        // The whole part of a value names its row and the fraction its column. The fraction stays
        // below 0.25, so rows cannot be confused, and these values are exact in a float.
        table[index] = float(index / width) + float(index % width) / 4096.0F;
    }
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);

    // One id below the table, one inside and one just past its last row; they should read rows 0,
    // 1 and 2.
    std::vector<int> const ids { -1, 1, 3 };
    auto const rows = embedTokens(ids, table);
    ASSERT_EQ(rows.size(), 3U);
    for (std::size_t index = 0; index < 3; ++index) {
        ASSERT_EQ(rows[index].size(), width);
        EXPECT_EQ(rows[index].front(), float(std::vector<int> { 0, 1, 2 }[index]));
    }
    // The last value of the row, 1 + 1023/4096, shows that the row is copied over its full width.
    EXPECT_EQ(rows[1][width - 1], 1.0F + float(width - 1) / 4096.0F);
    // Only the two clamped ids are logged. This check has to come before the calls below, which
    // clamp ids again and would add messages.
    EXPECT_EQ(sink->messages(),
        (PocketTexts { "Token ID -1 out of range [0, 3), clamping", "Token ID 3 out of range [0, 3), clamping" }));

    EXPECT_TRUE(embedTokens({}, table).empty());
    EXPECT_TRUE(embedTokens(ids, std::vector<float>(width - 1)).empty()) << "no full row";
    // The five extra values are ignored, so the table has one row and all three ids are clamped or
    // resolved to it.
    EXPECT_EQ(embedTokens(ids, std::vector<float>(width + 5)).size(), 3U) << "a partial row is not one";
}

TEST(PocketTtsFrames, BudgetIsWordsPlusTwoSeconds)
{
    // Three words count as 3 seconds and 2 more are added; 5 seconds at 12.5 frames each make
    // 62.5, cut down to 62.
    EXPECT_EQ(maxFrames("one two three"), 62);
    // With no words the two extra seconds remain, which is 25 frames.
    EXPECT_EQ(maxFrames(""), 25);
    // Runs of spaces do not count as words: two words give 4 seconds, so 50 frames.
    EXPECT_EQ(maxFrames("  one   two "), 50);
}

} // namespace
} // namespace velquor::PocketTtsSynthesizer
