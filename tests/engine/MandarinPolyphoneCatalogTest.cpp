/*
 * Checks the parser and the lookups of a text list whose lines pair one character with one
 * Bopomofo label. Characters lead to indices of labels, and an index leads back to the label or to
 * its form with a tone digit. The first line that does not fit ends the parse with a LoadError,
 * whose text is compared in full. Failures to read or decode the file reach the caller of load
 * under their own types.
 */
#include "engine/tts/mandarin/MandarinPolyphoneCatalog.hpp"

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

using Catalog = MandarinPolyphoneCatalog;

TEST(MandarinPolyphoneCatalog, ParsesLinesAndNamesEachFault)
{
    struct Row {
        char const* name;
        std::string text;
        std::vector<std::string> chars;
        std::vector<std::string> labels;
        std::vector<std::vector<std::int64_t>> candidates; // per character of `chars`
        std::optional<std::string> failure;
    };
    // Labels are numbered after sorting, while the candidates of a character keep the order of its
    // lines. ㄒㄧㄥˊ comes before ㄏㄤˊ in the third row but sorts after it, hence { 1, 0 }. Numbers
    // are therefore final only once the whole text is read. Only a space or tab separates the
    // columns. An ideographic space is trimmed at the ends of a line, and a line separator is
    // trimmed only from the label, so the two lead to different messages.
    std::vector<Row> const rows = {
        { "empty file", "", {}, {}, {}, {} },
        { "only comments and blank lines", "# list\n\n   \n\t# indented comment\r\n", {}, {}, {}, {} },
        { "leading white space and a trailing CR", "  行\tㄒㄧㄥˊ\r\n\u3000行 ㄏㄤˊ\r", { "行" },
            { "ㄏㄤˊ", "ㄒㄧㄥˊ" }, { { 1, 0 } }, {} },
        { "CR alone separates lines", "行 ㄏㄤˊ\r长 ㄓㄤˇ", { "行", "长" }, { "ㄏㄤˊ", "ㄓㄤˇ" }, { { 0 }, { 1 } },
            {} },
        { "extra columns stay in the label", "行\t ㄏㄤˊ  x\ty ", { "行" }, { "ㄏㄤˊ  x\ty" }, { { 0 } }, {} },
        { "a repeated line adds nothing", "行 ㄏㄤˊ\n行 ㄏㄤˊ\n", { "行" }, { "ㄏㄤˊ" }, { { 0 } }, {} },
        { "indices follow the sorted labels", "了 ㄌㄧㄠˇ\n了 ㄌㄜ˙\n得 ㄉㄜˊ\n", { "了", "得" },
            { "ㄉㄜˊ", "ㄌㄜ˙", "ㄌㄧㄠˇ" }, { { 2, 1 }, { 0 } }, {} },
        { "any single character is accepted", "a x\n", { "a" }, { "x" }, { { 0 } }, {} },
        { "no separator", "  行ㄏㄤˊ \n", {}, {}, {}, "expected '<hanzi><sep><bopomofo>', got '行ㄏㄤˊ'" },
        { "a character alone", "行\n", {}, {}, {}, "expected '<hanzi><sep><bopomofo>', got '行'" },
        { "an ideographic space does not separate", "行\u3000ㄏㄤˊ\n", {}, {}, {},
            "expected '<hanzi><sep><bopomofo>', got '行\u3000ㄏㄤˊ'" },
        { "two characters in column 1", "银行 ㄏㄤˊ\n", {}, {}, {}, "expected single hanzi in column 1, got '银行'" },
        { "a character and blanks", "行 \t\u3000", {}, {}, {}, "expected '<hanzi><sep><bopomofo>', got '行'" },
        { "a no-break space before the label", "行 \u00A0x", { "行" }, { "x" }, { { 0 } }, {} },
        { "a label of a line separator only", "行 \u2028", {}, {}, {}, "empty bopomofo for '行'" },
        { "the first bad line ends the parse", "行 ㄏㄤˊ\n银行 ㄏㄤˊ\n行\n", {}, {}, {},
            "expected single hanzi in column 1, got '银行'" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            Catalog const catalog(row.text);
            ASSERT_FALSE(row.failure) << "parsed";
            EXPECT_EQ(catalog.chars(), row.chars);
            EXPECT_EQ(catalog.labels(), row.labels);
            // Asserted so that surplus characters are noticed and the lookups by index below stay
            // within both lists.
            ASSERT_EQ(catalog.candidatesByChar().size(), row.chars.size());
            for (std::size_t i = 0; i < row.chars.size(); ++i) {
                EXPECT_EQ(catalog.candidatesByChar().at(row.chars[i]), row.candidates[i]);
                EXPECT_EQ(catalog.charIndex().at(row.chars[i]), static_cast<std::int64_t>(i));
            }
        } catch (Catalog::LoadError const& error) {
            ASSERT_TRUE(row.failure) << error.what();
            EXPECT_EQ(error.message(), *row.failure);
            // The prefix names a fixed file even though the text here comes from memory.
            EXPECT_EQ(std::string(error.what()), "POLYPHONIC_CHARS.txt parse error: " + *row.failure);
        }
    }
}

TEST(MandarinPolyphoneCatalog, LooksUpCharactersAndLabels)
{
    Catalog const catalog("行 ㄏㄤˊ\n行 ㄒㄧㄥˊ\n");
    // Must hold before the pointer is dereferenced; an unknown character gives null, not an empty
    // list.
    ASSERT_NE(catalog.candidates("行"), nullptr);
    EXPECT_EQ(*catalog.candidates("行"), (std::vector<std::int64_t> { 0, 1 }));
    EXPECT_EQ(catalog.candidates("长"), nullptr);
    EXPECT_EQ(catalog.bopomofo(1), "ㄒㄧㄥˊ");
    EXPECT_EQ(catalog.bopomofoDigitForm(0), "ㄏㄤ2");
    // Indices run from 0 to the count of labels minus 1, and anything outside gives no value,
    // negative numbers included.
    EXPECT_EQ(catalog.bopomofo(-1), std::nullopt);
    EXPECT_EQ(catalog.bopomofo(2), std::nullopt) << "the count of labels";
    EXPECT_EQ(catalog.bopomofoDigitForm(2), std::nullopt);
}

TEST(MandarinPolyphoneCatalog, ToneDigitFormReadsOnlyTheLastMark)
{
    struct Row {
        char const* name;
        std::string label;
        std::string expected;
    };
    // Only the last character counts as a mark: it is removed and its digit appended, with 5 for
    // the neutral dot. A label without one gets 1, and an empty label stays empty. The conversion
    // must not be applied twice, since "ㄏㄤ2" would become "ㄏㄤ21".
    std::vector<Row> const rows = {
        { "fourth tone", "ㄒㄧㄥˋ", "ㄒㄧㄥ4" },
        { "no mark is the first tone", "ㄒㄧㄥ", "ㄒㄧㄥ1" },
        { "empty", "", "" },
        { "a neutral dot first is not a mark", "˙ㄇㄚ", "˙ㄇㄚ1" },
        { "digit form is not recognised", "ㄏㄤ2", "ㄏㄤ21" },
        { "second, third and neutral", "ㄏㄤˊ", "ㄏㄤ2" },
        { "third", "ㄓㄤˇ", "ㄓㄤ3" },
        { "neutral", "ㄇㄚ˙", "ㄇㄚ5" },
    };
    for (auto const& row : rows)
        EXPECT_EQ(Catalog::toneDigitForm(row.label), row.expected) << row.name;
}

TEST(MandarinPolyphoneCatalog, LoadPassesFileAndTextErrorsOn)
{
    lumora::test::TemporaryFolder work;
    EXPECT_THROW(Catalog::load(work.path() / "absent.txt"), lumora::files::FileError);
    // These two bytes open a three-byte UTF-8 sequence that never ends, so decoding fails before
    // any line is parsed and no LoadError is raised.
    std::ofstream(work.path() / "bad.txt", std::ios::binary) << "\xE8\xA1 x\n";
    EXPECT_THROW(Catalog::load(work.path() / "bad.txt"), lumora::text::TextError);
    std::ofstream(work.path() / "good.txt", std::ios::binary) << "行\tㄏㄤˊ\n";
    // The catalog is a temporary that lives until the end of this statement, long enough for the
    // comparison of its labels.
    EXPECT_EQ(Catalog::load(work.path() / "good.txt").labels(), std::vector<std::string> { "ㄏㄤˊ" });
}

} // namespace
} // namespace velquor
