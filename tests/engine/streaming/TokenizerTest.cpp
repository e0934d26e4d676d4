/*
 * Checks how a vocabulary file becomes a map from ids to text pieces, and how a list of ids is
 * joined back into text. Each test writes its own small JSON file into a temporary folder, loads
 * it and looks at the pieces, the decoded text or the exception. The tables cover which member
 * names count as ids, which of two names for the same id wins, which files are refused, and what
 * decoding does with marks, blanks and unknown ids.
 */
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/StreamingAsrUtils.hpp"
#include "platform/files/FileError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::test::TemporaryFolder;
using Ids = std::vector<std::int64_t>;

class VocabularyFile : public testing::Test {
protected:
    // Truncates what an earlier call in the same test wrote. The stream is a temporary, so the
    // file is flushed and closed before the path is returned to the loader.
    std::filesystem::path write(std::string const& text)
    {
        auto const path = folder / "vocab.json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    TemporaryFolder folder;
};

struct NameCase {
    char const* name;
    char const* member;
    // None when the name is no id and its member is skipped.
    std::optional<std::int64_t> id;

    friend void PrintTo(NameCase const& row, std::ostream* out) { *out << row.name; }
};

class MemberNames : public VocabularyFile, public testing::WithParamInterface<NameCase> { };

TEST_P(MemberNames, NameAnIdWithAnOptionalSignAndDigitsOnly)
{
    auto const& row = GetParam();
    // The name goes into the JSON text unescaped, so a row must not hold a quote, backslash or
    // control character.
    auto const tokenizer = Tokenizer::load(write(R"({")" + std::string(row.member) + R"(": "piece"})"));
    if (row.id) {
        EXPECT_EQ(tokenizer->vocabulary(), (TokenVocabulary { { *row.id, "piece" } }));
        EXPECT_EQ(tokenizer->piece(*row.id), "piece");
    } else {
        // A name that is no id is no error either: the file loads and the member is left out.
        EXPECT_TRUE(tokenizer->vocabulary().empty());
    }
}

// The whole name must parse: a blank or letter beside the digits, a second sign or a non-ASCII
// minus disqualifies it. Twenty nines exceed the 64-bit range and are skipped rather than clamped,
// while the largest 64-bit value is still accepted.
INSTANTIATE_TEST_SUITE_P(Tokenizer, MemberNames,
    testing::Values(NameCase { "LeadingZeros", "007", 7 }, NameCase { "PlusSign", "+7", 7 },
        NameCase { "MinusSign", "-1", -1 }, NameCase { "LetterBefore", "x7", std::nullopt },
        NameCase { "SpaceAfter", "7 ", std::nullopt }, NameCase { "SignAlone", "+", std::nullopt },
        NameCase { "TwoSigns", "+-7", std::nullopt }, NameCase { "TypographicMinus", "\u22121", std::nullopt },
        NameCase { "PastSixtyFourBits", "99999999999999999999", std::nullopt },
        NameCase { "LargestId", "9223372036854775807", 9223372036854775807 }),
    [](auto const& info) { return std::string(info.param.name); });

struct SameIdCase {
    char const* name;
    char const* document;
    char const* kept;

    friend void PrintTo(SameIdCase const& row, std::ostream* out) { *out << row.name; }
};

class SameId : public VocabularyFile, public testing::WithParamInterface<SameIdCase> { };

// Names such as 7, 07 and +7 all parse to id 7, so one piece must win whatever order the file
// lists them in.
TEST_P(SameId, KeepsThePlainSpellingElseTheFirstInByteOrder)
{
    EXPECT_EQ(Tokenizer::load(write(GetParam().document))->piece(7), GetParam().kept);
}

// Each pair appears in both orders to show that position in the file does not matter. Without a
// plain 7, +7 beats 07 because the plus sign (0x2B) sorts before the zero (0x30).
INSTANTIATE_TEST_SUITE_P(Tokenizer, SameId,
    testing::Values(SameIdCase { "PlainAfter", R"({"07": "padded", "7": "plain"})", "plain" },
        SameIdCase { "PlainBefore", R"({"7": "plain", "07": "padded"})", "plain" },
        SameIdCase { "NoPlainByteOrder", R"({"07": "padded", "+7": "signed"})", "signed" },
        SameIdCase { "NoPlainByteOrderReversed", R"({"+7": "signed", "07": "padded"})", "signed" }),
    [](auto const& info) { return std::string(info.param.name); });

struct BadFileCase {
    char const* name;
    std::optional<char const*> document; // none: no file at all
    // Gets the caught exception and the path that was loaded, since one of the messages names that
    // path.
    std::function<void(std::exception_ptr const&, std::filesystem::path const&)> expect;

    friend void PrintTo(BadFileCase const& row, std::ostream* out) { *out << row.name; }
};

// Rethrowing is how a stored exception gets its type back. One of another type passes the handler,
// leaves the helper and fails the test; the other two helpers rely on the same.
void expectInvalidFormat(std::exception_ptr const& error, std::filesystem::path const& path)
{
    try {
        std::rethrow_exception(error);
    } catch (ASRError const& failure) {
        EXPECT_EQ(failure.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(failure.what(), "ASR processing failed: Invalid vocab.json format: " + path.string());
    }
}

void expectNotJson(std::exception_ptr const& error, std::filesystem::path const&)
{
    try {
        std::rethrow_exception(error);
    } catch (lumora::json::JsonDecodeError const& failure) {
        EXPECT_EQ(failure.kind(), lumora::json::JsonDecodeError::Kind::dataCorrupted);
    }
}

void expectNoFile(std::exception_ptr const& error, std::filesystem::path const&)
{
    try {
        std::rethrow_exception(error);
    } catch (lumora::files::FileError const& failure) {
        EXPECT_EQ(failure.kind(), lumora::files::FileError::Kind::notFound);
    }
}

class BadFiles : public VocabularyFile, public testing::WithParamInterface<BadFileCase> { };

TEST_P(BadFiles, FailWithTheReadersErrorOrAnInvalidFormat)
{
    auto const& row = GetParam();
    // Without a document nothing is written, so the path names a file that does not exist in the
    // folder.
    auto const path = row.document ? write(*row.document) : folder / "vocab.json";
    std::exception_ptr error;
    try {
        Tokenizer::load(path);
    } catch (...) {
        error = std::current_exception();
    }
    // A load that succeeds leaves the pointer null, and rethrowing a null exception pointer is
    // undefined, so the test must stop here.
    ASSERT_TRUE(error);
    row.expect(error, path);
}

// Broken JSON keeps the reader's own error, while well-formed JSON of the wrong shape becomes an
// invalid format. The last row shows that a value must be a string even under a name that is not
// an id and would otherwise be skipped.
INSTANTIATE_TEST_SUITE_P(Tokenizer, BadFiles,
    testing::Values(BadFileCase { "Missing", std::nullopt, expectNoFile },
        BadFileCase { "NotJson", "{\"0\": ", expectNotJson },
        BadFileCase { "TopLevelArray", R"(["a", "b"])", expectInvalidFormat },
        BadFileCase { "TopLevelString", R"("a")", expectInvalidFormat },
        BadFileCase { "NumberValue", R"({"0": "a", "1": 2})", expectInvalidFormat },
        BadFileCase { "NullValueUnderSkippedName", R"({"0": "a", "name": null})", expectInvalidFormat }),
    [](auto const& info) { return std::string(info.param.name); });

struct PieceJoinCase {
    char const* name;
    Ids ids;
    char const* text;

    friend void PrintTo(PieceJoinCase const& row, std::ostream* out) { *out << row.name; }
};

// Pieces as a model folder holds them: word-boundary marks, separators and a control piece.
constexpr char const* tokenizerDecodingVocabulary = R"({
    "0": "▁Hello", "1": "▁world", "2": " ", "3": "\t", "4": "\n", "5": "<unk>", "6": "▁▁", "7": "\u3000",
    "8": "\u00a0", "9": "lo", "-2": "▁neg"
})";

class PieceDecoding : public VocabularyFile, public testing::WithParamInterface<PieceJoinCase> { };

TEST_P(PieceDecoding, JoinsPiecesWithSpacesForMarksTrimmedOfSpacesAndTabs)
{
    auto const tokenizer = Tokenizer::load(write(tokenizerDecodingVocabulary));
    // The direct call and the helper must agree on each row.
    EXPECT_EQ(tokenizer->decode(GetParam().ids), GetParam().text);
    EXPECT_EQ(StreamingAsrUtils::decodeTokens(GetParam().ids, *tokenizer), GetParam().text);
}

// Each mark becomes one space and only the ends are trimmed. Ids 0, 6, 1 carry one, two and one
// marks: the first space is trimmed, the other three stay between the words. A line break is not
// trimmed and also shields the space next to it, so 4, 0, 4 gives a line break, a space, Hello and
// a line break.
INSTANTIATE_TEST_SUITE_P(Tokenizer, PieceDecoding,
    testing::Values(PieceJoinCase { "Nothing", {}, "" }, PieceJoinCase { "OnlyUnknownIds", { 99, -1 }, "" },
        PieceJoinCase { "Words", { 0, 1 }, "Hello world" },
        PieceJoinCase { "UnknownIdsLeaveNoMark", { 0, 42, 9, 1 }, "Hellolo world" },
        PieceJoinCase { "SpacesAndTabsTrimmed", { 2, 3, 0, 3, 2 }, "Hello" },
        PieceJoinCase { "OtherSpaceSeparatorsTrimmed", { 7, 8, 0, 8, 7 }, "Hello" },
        PieceJoinCase { "LineBreakKeptAtEitherEnd", { 4, 0, 4 }, "\n Hello\n" },
        PieceJoinCase { "ControlPieceKept", { 5, 0 }, "<unk> Hello" },
        PieceJoinCase { "InnerSpacesNotCollapsed", { 0, 6, 1 }, "Hello   world" },
        PieceJoinCase { "NegativeIdNamedInTheFile", { -2 }, "neg" }),
    [](auto const& info) { return std::string(info.param.name); });

// Looking up a single piece returns it as stored; turning marks into spaces and trimming belong to
// decoding. An id absent from the file gives no value rather than an empty string.
TEST_F(VocabularyFile, PieceKeepsTheWordBoundaryMark)
{
    auto const tokenizer = Tokenizer::load(write(tokenizerDecodingVocabulary));
    EXPECT_EQ(tokenizer->piece(0), "▁Hello");
    EXPECT_EQ(tokenizer->rawToken(0), "▁Hello");
    EXPECT_EQ(tokenizer->piece(-1), std::nullopt);
    EXPECT_EQ(tokenizer->rawToken(12), std::nullopt);
}

// Ids at both ends of the 64-bit range: too far apart for a table by index, decoded through the map all the same.
TEST_F(VocabularyFile, DecodesIdsFarApart)
{
    auto const tokenizer
        = Tokenizer::load(write(R"({"-9223372036854775808": "▁far", "0": "x", "9223372036854775807": "▁away"})"));
    // Id 5 is not in the file and adds nothing, so far and x join directly; the mark before away
    // supplies the only space left after trimming.
    Ids const ids { std::numeric_limits<std::int64_t>::min(), 0, 5, std::numeric_limits<std::int64_t>::max() };
    EXPECT_EQ(tokenizer->decode(ids), "farx away");
}

} // namespace
} // namespace velquor
