/*
 * Encodes text with generated vocabularies, inspects how the pieces were read, and feeds in
 * damaged models that must be refused. The two parameterised suites take their rows from tables,
 * while the plain tests look at piece ids, lengths and scores directly. Expected ids follow the
 * order of entries in the generated models, so the model script and these tables must change
 * together.
 */
#include "engine/tts/pocket/SentencePieceTokenizer.hpp"

#include "engine/tts/pocket/SentencePieceModels.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using SentencePieceProto::ParseError;
using SentencePieceProto::ParseFailure;

using test::SentencePieceModels;

// Ids of vocabulary.model: 0 markerId, 1 markerId+hello, 2 markerId+world, 3 "lo", 4 precomposed é, 5 to 30 the
// letters, 31 "lo" again, 32 a score-only entry.
constexpr int markerId = 0;
// Valid for 'a' to 'z' only: 'a' is 5, 'h' is 12 and 'z' is 30.
int letterId(char c) { return 5 + (c - 'a'); }

struct PieceEncodeCase {
    char const* name;
    std::string text;
    std::vector<int> ids;
    // Lets GoogleTest print the row's name in place of its raw bytes.
    friend void PrintTo(PieceEncodeCase const& row, std::ostream* out) { *out << row.name; }
};

class SentencePieceEncode : public SentencePieceModels, public testing::WithParamInterface<PieceEncodeCase> { };

TEST_P(SentencePieceEncode, FindsTheBestSegmentation)
{
    EXPECT_EQ(tokenizer("vocabulary.model").encode(GetParam().text), GetParam().ids);
}

// Text that is not empty gains a leading marker and every space becomes one, so a single space
// gives two markers and "hello  world " reads as ▁hello, ▁, ▁world, ▁. A tab is not treated as a
// space: it has no piece and is dropped. An e followed by a combining accent is composed before
// lookup and so finds piece 4.
INSTANTIATE_TEST_SUITE_P(SentencePiece, SentencePieceEncode,
    testing::Values(PieceEncodeCase { "Empty", "", {} },
        PieceEncodeCase { "OneSpaceIsTwoMarkers", " ", { markerId, markerId } },
        PieceEncodeCase { "WordPieces", "hello world", { 1, 2 } },
        PieceEncodeCase { "SpacesStayMarkers", "hello  world ", { 1, markerId, 2, markerId } },
        PieceEncodeCase { "LettersWhereNoWordFits", "hex", { markerId, letterId('h'), letterId('e'), letterId('x') } },
        // "!" has no piece: the whole text goes scalar by scalar, "▁hello" unused and "!" dropped.
        PieceEncodeCase { "MissingCharacterFallsBackWhole", "hello!",
            { markerId, letterId('h'), letterId('e'), letterId('l'), letterId('l'), letterId('o') } },
        PieceEncodeCase { "PrecomposedAccent", "\u00e9", { markerId, 4 } },
        PieceEncodeCase { "DecomposedAccentMeetsPrecomposedPiece", "e\u0301", { markerId, 4 } },
        PieceEncodeCase { "TabHasNoPiece", "a\tb", { markerId, letterId('a'), letterId('b') } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(SentencePieceModels, HigherTotalScoreWins)
{
    // "▁a" at −1 beats "▁" and "a" at −3 each.
    EXPECT_EQ(tokenizer("scores.model").encode("a"), (std::vector<int> { 0 }));
}

TEST_F(SentencePieceModels, ReadsPiecesAndSkipsOtherFields)
{
    auto const vocabulary = tokenizer("vocabulary.model");
    ASSERT_EQ(vocabulary.pieces().size(), 33U);
    EXPECT_EQ(vocabulary.pieces()[1], (SentencePieceProto::Piece { "\u2581hello", -3.0F }));
    // Lengths count characters and not bytes: "▁hello" is 6 characters but 8 bytes in UTF-8.
    EXPECT_EQ(vocabulary.maxPieceLength(), 6U);
    EXPECT_EQ(vocabulary.pieceId("lo"), 31) << "a repeated piece keeps its last id";

    // An entry with a score only has the empty text and matches nothing.
    EXPECT_EQ(vocabulary.pieces()[32], (SentencePieceProto::Piece { "", -1.0F }));
    auto const scoreOnly = tokenizer("score-only.model");
    EXPECT_EQ(scoreOnly.maxPieceLength(), 0U);
    // With no usable piece even the markers are dropped, so the result is empty and not an error.
    EXPECT_TRUE(scoreOnly.encode("a b").empty());
    EXPECT_TRUE(tokenizer("empty.model").pieces().empty());
}

TEST_F(SentencePieceModels, CanonicallyEquivalentPiecesAreOneKey)
{
    auto const vocabulary = tokenizer("decomposed-duplicate.model");
    EXPECT_EQ(vocabulary.pieceId("e\u0301"), 2);
    EXPECT_EQ(vocabulary.pieceId("\u00e9"), 2);
    // The length is taken after composition; the decomposed spelling would count as 2.
    EXPECT_EQ(vocabulary.maxPieceLength(), 1U);
}

struct PieceDamagedCase {
    char const* name;
    std::string file;
    ParseError error;
    friend void PrintTo(PieceDamagedCase const& row, std::ostream* out) { *out << row.name; }
};

class SentencePieceDamaged : public SentencePieceModels, public testing::WithParamInterface<PieceDamagedCase> { };

TEST_P(SentencePieceDamaged, RefusesTheModel)
{
    auto const data = bytes(GetParam().file);
    // Reading the model must throw. If it does not, FAIL reports how many pieces were read, and an
    // exception of another type escapes and fails the test as well.
    try {
        SentencePieceTokenizer const unexpected(data);
        FAIL() << "read " << unexpected.pieces().size() << " pieces";
    } catch (ParseFailure const& failure) {
        EXPECT_EQ(failure.error(), GetParam().error) << failure.what();
    }
}

// Data that stops too early is told apart from data that is malformed. A 64-bit varint needs at
// most ten bytes at seven bits each, so an eleventh is malformed however much data follows.
INSTANTIATE_TEST_SUITE_P(SentencePiece, SentencePieceDamaged,
    testing::Values(PieceDamagedCase { "EndsInsidePiece", "ends-inside-piece.model", ParseError::unexpectedEnd },
        PieceDamagedCase { "EndsInsideVarint", "ends-inside-varint.model", ParseError::unexpectedEnd },
        PieceDamagedCase { "EndsInsideScore", "ends-inside-score.model", ParseError::unexpectedEnd },
        PieceDamagedCase { "InnerFieldPastItsEntry", "inner-field-past-entry.model", ParseError::unexpectedEnd },
        PieceDamagedCase { "WireType3", "wire-type-3.model", ParseError::invalidData },
        PieceDamagedCase { "WireType6InPiece", "wire-type-6-in-piece.model", ParseError::invalidData },
        PieceDamagedCase { "ElevenByteVarint", "eleven-byte-varint.model", ParseError::invalidData },
        PieceDamagedCase { "PieceNotUtf8", "invalid-utf8.model", ParseError::invalidUtf8 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
