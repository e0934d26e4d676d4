/*
 * Checks the tokenizer in two stages: turning a vocabulary file into token ids, then encoding
 * characters into a fixed window of ids, mask, type ids and character positions. An id is the
 * zero-based number of the token's line, and a vocabulary without its special tokens is refused.
 * Files are written in binary into temporary folders, so line ends and invalid bytes reach the
 * loader exactly as spelled here.
 */
#include "engine/tts/mandarin/MandarinBertTokenizer.hpp"

#include "platform/files/FileError.hpp"
#include "platform/text/TextError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Tokenizer = MandarinBertTokenizer;

TEST(MandarinBertTokenizer, LoadsVocabularyFiles)
{
    struct Row {
        char const* name;
        std::string text;
        std::optional<std::string> failure; // the description
        std::vector<std::pair<std::string, std::int32_t>> ids; // expected entries
        // Counts distinct tokens, not lines: six lines with 行 on two of them leave 5 entries.
        std::size_t size = 0;
    };
    // Blank lines still take an id, which is why [SEP] gets 2 in the row with a blank second line.
    // A file of one blank line therefore fails for a missing [CLS], not as an empty vocabulary.
    std::vector<Row> const rows = {
        { "special tokens first", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n行\n长\n", std::nullopt,
            { { "[PAD]", 0 }, { "[UNK]", 1 }, { "[CLS]", 2 }, { "[SEP]", 3 }, { "行", 4 }, { "长", 5 } }, 6 },
        { "CRLF lines", "[PAD]\r\n[UNK]\r\n[CLS]\r\n[SEP]\r\n行\r\n", std::nullopt, { { "行", 4 }, { "[SEP]", 3 } },
            5 },
        { "no final line feed", "[CLS]\n[SEP]\n[PAD]\n[UNK]", std::nullopt, { { "[UNK]", 3 } }, 4 },
        { "a blank line inside maps the empty string", "[CLS]\n\n[SEP]\n[PAD]\n[UNK]\n", std::nullopt,
            { { "", 1 }, { "[SEP]", 2 } }, 5 },
        { "a line written twice keeps its later id", "[CLS]\n行\n[SEP]\n[PAD]\n[UNK]\n行\n", std::nullopt,
            { { "行", 5 } }, 5 },
        { "without the separator", "[PAD]\n[UNK]\n[CLS]\n行\n", "BERT vocab is missing required special token '[SEP]'",
            {}, 0 },
        { "one blank line", "\n", "BERT vocab is missing required special token '[CLS]'", {}, 0 },
        { "lower-case tokens are other tokens", "[pad]\n[unk]\n[cls]\n[sep]\n",
            "BERT vocab is missing required special token '[CLS]'", {}, 0 },
    };
    lumora::test::TemporaryFolder work;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const file = work.path() / "vocab.txt";
        // Each row reuses the same file, and truncation removes the text of the row before. The
        // temporary stream closes at the end of this statement, so the bytes are on disk before
        // the load.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << row.text;
        try {
            auto const tokenizer = Tokenizer::load(file);
            // Reached when loading succeeded, so a row that expects a failure must stop here.
            ASSERT_FALSE(row.failure) << "loaded";
            EXPECT_EQ(tokenizer.vocab().size(), row.size);
            for (auto const& [token, id] : row.ids)
                EXPECT_EQ(tokenizer.vocab().at(token), id) << token;
        } catch (Tokenizer::LoadError const& error) {
            ASSERT_TRUE(row.failure) << error.what();
            EXPECT_EQ(error.kind(), Tokenizer::LoadError::Kind::missingSpecialToken);
            EXPECT_EQ(std::string(error.what()), *row.failure);
        }
    }
    std::ofstream(work.path() / "first.txt", std::ios::binary) << rows[0].text;
    auto const tokenizer = Tokenizer::load(work.path() / "first.txt");
    EXPECT_EQ(tokenizer.padId(), 0);
    EXPECT_EQ(tokenizer.unkId(), 1);
    EXPECT_EQ(tokenizer.clsId(), 2);
    EXPECT_EQ(tokenizer.sepId(), 3);
}

TEST(MandarinBertTokenizer, RefusesEmptyUnreadableAndNonUtf8Files)
{
    lumora::test::TemporaryFolder work;
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(work.path() / "empty.txt");
    try {
        Tokenizer::load(work.path() / "empty.txt");
        FAIL() << "loaded";
    } catch (Tokenizer::LoadError const& error) {
        EXPECT_EQ(error.kind(), Tokenizer::LoadError::Kind::emptyVocab);
        EXPECT_EQ(std::string(error.what()), "BERT vocab at " + (work.path() / "empty.txt").string() + " is empty");
    }
    EXPECT_THROW(Tokenizer::load(work.path() / "absent.txt"), lumora::files::FileError);
    // In UTF-8 the byte E9 starts a three-byte sequence, so the line feed after it makes the text
    // invalid.
    std::ofstream(work.path() / "latin1.txt", std::ios::binary) << "[CLS]\n[SEP]\n[PAD]\n[UNK]\n\xE9\n";
    EXPECT_THROW(Tokenizer::load(work.path() / "latin1.txt"), lumora::text::TextError);
    EXPECT_THROW(Tokenizer(Tokenizer::Vocab {}), Tokenizer::LoadError);
}

TEST(MandarinBertTokenizer, EncodesIntoTheWindow)
{
    // The last key is spelled decomposed, as e plus a combining accent, for the lookup of the
    // composed form below.
    Tokenizer const tokenizer(
        { { "[PAD]", 0 }, { "[UNK]", 1 }, { "[CLS]", 2 }, { "[SEP]", 3 }, { "行", 4 }, { "e\u0301", 5 } });

    // A window of 512 keeps 510 characters, as [CLS] and [SEP] take one place each. The last
    // character kept sits at position 510 and [SEP] at 511.
    std::vector<std::string> const long_(600, "行");
    auto const cut = tokenizer.encode(long_, 512);
    ASSERT_EQ(cut.inputIds.size(), 512U);
    EXPECT_EQ(cut.tokenPositionForChar.size(), 510U);
    EXPECT_EQ(cut.tokenPositionForChar.back(), 510);
    EXPECT_EQ(cut.inputIds.front(), 2);
    EXPECT_EQ(cut.inputIds.back(), 3);
    EXPECT_EQ(std::count(cut.inputIds.begin(), cut.inputIds.end(), 0), 0) << "no padding";
    EXPECT_EQ(cut.attentionMask, std::vector<std::int32_t>(512, 1));
    EXPECT_EQ(cut.tokenTypeIds, std::vector<std::int32_t>(512, 0));

    // The two special tokens fill this window, so no character gets a position.
    auto const two = tokenizer.encode({ "行", "行" }, 2);
    EXPECT_EQ(two.inputIds, (std::vector<std::int32_t> { 2, 3 }));
    EXPECT_TRUE(two.tokenPositionForChar.empty());

    auto const none = tokenizer.encode({}, 6);
    EXPECT_EQ(none, (Tokenizer::Encoded { { 2, 3, 0, 0, 0, 0 }, { 1, 1, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0 }, {} }));

    // Positions are shifted by one for [CLS]: the four characters sit at 1 to 4, [SEP] at 5, and
    // two pads with mask 0 fill the window.
    auto const unknown = tokenizer.encode({ "行", "😀", "\u00E9", "行" }, 8);
    EXPECT_EQ(unknown,
        (Tokenizer::Encoded {
            { 2, 4, 1, 5, 4, 3, 0, 0 }, { 1, 1, 1, 1, 1, 1, 0, 0 }, std::vector<std::int32_t>(8, 0), { 1, 2, 3, 4 } }))
        << "an unknown character takes one position; a composed form finds its decomposed token";
}

} // namespace
} // namespace velquor
