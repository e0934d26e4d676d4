/*
 * Checks the readers and writers of the two exchange formats, CSV for the dictionary and JSON for
 * snippets, without a model or a disk. Text goes in and records come out, or a LibraryImportError
 * whose message is compared word for word with what the user reads. Each format is also exported
 * and read back, which ties the writer to the reader. The last test covers the trimming and length
 * rule for snippet fields directly.
 */
#include <gtest/gtest.h>

#include "library/DictionaryImportRecord.hpp"
#include "library/LibraryImportError.hpp"
#include "library/SnippetImportRecord.hpp"

namespace lumora {
namespace {

using Record = DictionaryImportRecord;
using Rows = std::vector<DictionaryImportRecord::Row>;

// Turns the outcome of a read into text so that a table can list it. Other exception types pass
// through and fail the test, which means a parser's own exception must not escape the import code.
std::string importError(std::function<void()> const& read)
{
    try {
        read();
    } catch (LibraryImportError const& error) {
        return error.what();
    }
    // Differs from every expected message, so a file that is wrongly accepted fails the
    // comparison.
    return "no error";
}

TEST(DictionaryCsv, ReadsHeadersInAnyOrderCaseAndSpacing)
{
    // The header puts the pronunciation in column 0 and the term in column 2, with an ignored
    // column between them. The leading bytes are a UTF-8 byte order mark, which must not become
    // part of the first column's name. The last row has a pronunciation of 305 characters, above
    // the limit of 200, but no term.
    auto const records = Record::records("\xEF\xBB\xBF"
                                         " Pronunciation ,notes, TERM\r\n"
                                         "kube,x,Kubernetes\r\n"
                                         ",,NoAlias\r\n"
                                         "\r\n"
                                         " , ,  \n"
                                         "long "
        + std::string(300, 'p') + ",,\n");
    EXPECT_EQ(records, (std::vector<Record> { { "Kubernetes", "kube" }, { "NoAlias", std::nullopt } }))
        << "blank rows vanish; a row without term is skipped even with a long pronunciation";
}

TEST(DictionaryCsv, CrlfReadsLikeLfAndLoneCarriageReturnIsDropped)
{
    EXPECT_EQ(Record::records("term,pronunciation\r\nA,a\r\nB,b"), Record::records("term,pronunciation\nA,a\nB,b"));
    // A carriage return inside a cell neither ends the row nor stays in the value: AB and CD join
    // into ABCD.
    EXPECT_EQ(Record::records("term\nAB\rCD"), (std::vector<Record> { { "ABCD", std::nullopt } }));
}

TEST(DictionaryCsv, QuotedCells)
{
    // Spaces before the opening quote are dropped, and the comma and line break inside the quotes
    // belong to the cell. Each doubled quote yields one quote, and text after the closing quote is
    // appended, giving a first cell that ends in "q"tail.
    EXPECT_EQ(Record::csvRows("  \"a,b\nc \"\"q\"\"\"tail,next\n"), (Rows { { "a,b\nc \"q\"tail", "next" } }));
    EXPECT_EQ(Record::csvRows("a;b\tc"), (Rows { { "a;b\tc" } })) << "only the comma separates";
}

TEST(DictionaryCsv, FileErrors)
{
    // Blank rows are skipped before the header is sought, so a file of blank rows fails like an
    // empty one. A quote that appears after plain text, as in ab"c", is malformed, and so is a
    // quoted cell left open at the end of the file.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "terme,prononciation\nA,a", "Le CSV doit contenir une colonne « term »." },
        { "", "Le CSV doit contenir une colonne « term »." },
        { "\n  \n,,\n", "Le CSV doit contenir une colonne « term »." },
        { "term\nab\"c\"", "Le fichier CSV est mal formé." },
        { "term\n\"open", "Le fichier CSV est mal formé." },
        { "term\ncaf\xE9", "Le fichier doit être encodé en UTF-8." },
        { "term\n" + std::string(201, 'x'), "Un terme dépasse 200 caractères." },
        { "term,pronunciation\nok," + std::string(201, 'y'), "Une prononciation dépasse 200 caractères." },
    };
    for (auto const& [file, message] : cases) {
        // The label is cut to 40 bytes because some of the files are over 200 characters long.
        EXPECT_EQ(importError([&] { Record::records(file); }), message) << file.substr(0, 40);
    }
    // The other side of the boundary: 200 characters are accepted where 201 were refused above.
    EXPECT_EQ(Record::records("term\n" + std::string(200, 'x')).size(), 1u);
}

TEST(DictionaryCsv, ExportQuotesAndOrders)
{
    std::vector<std::string> const words { "zeta", "Alpha, Inc", "say \"hi\"" };
    // "Zeta" differs from the word "zeta" in case but still belongs to it, and its row takes the
    // word's spelling. "Ghost" is not among the words, so its two aliases must come out as rows of
    // their own.
    std::map<std::string, std::string> const aliases { { "zed", "Zeta" }, { "zee", "zeta" }, { "orphan b", "Ghost" },
        { "orphan a", "Ghost" } };

    // Words come first in sorted order, with an empty second cell when they have no alias, then
    // the aliases without a word. A word with two aliases takes two rows, and the last row has no
    // line break.
    EXPECT_EQ(Record::csvData(words, aliases),
        "term,pronunciation\n"
        "\"Alpha, Inc\",\n"
        "\"say \"\"hi\"\"\",\n"
        "zeta,zed\n"
        "zeta,zee\n"
        "Ghost,orphan a\n"
        "Ghost,orphan b");
}

TEST(DictionaryCsv, ExportReadsBackAsTheSameRecords)
{
    // The second word holds the separator, quotes and a line break, the characters that force
    // quoting, so it comes back whole only if writer and reader agree on the escapes.
    std::vector<std::string> const words { "Kubernetes", "a,\"b\"\nc" };
    std::map<std::string, std::string> const aliases { { "kube", "Kubernetes" } };
    EXPECT_EQ(Record::records(Record::csvData(words, aliases)),
        (std::vector<Record> { { "a,\"b\"\nc", std::nullopt }, { "Kubernetes", "kube" } }));
}

TEST(SnippetJson, ReadsTrimmedRecordsWithOptionalIds)
{
    // Identifiers may be missing, null or in lower case, unknown keys are ignored, and both fields
    // lose their surrounding white space.
    auto const records = SnippetImportRecord::records(
        R"([{"trigger": " sig ", "content": "Cordialement\n", "extra": 1},
            {"id": "0c1d2e3f-4a5b-4c6d-8e7f-a0b1c2d3e4f5", "trigger": "b", "content": "c"},
            {"id": null, "trigger": "d", "content": "e"}])");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (SnippetImportRecord { std::nullopt, "sig", "Cordialement" }));
    EXPECT_EQ(records[1].id->uuidString(), "0C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5");
    EXPECT_FALSE(records[2].id);
    EXPECT_TRUE(SnippetImportRecord::records("[]").empty());
}

TEST(SnippetJson, FileErrors)
{
    std::string const invalid = "Le JSON doit contenir une liste de raccourcis valide.";
    // Wrong structure or types give the general message, while blank and oversized fields have
    // their own. The 1e400 case overflows a double under a key the reader ignores, and still the
    // whole file is refused.
    std::vector<std::pair<std::string, std::string>> const cases {
        { R"({"trigger": "a", "content": "b"})", invalid },
        { "not json", invalid },
        { R"([{"trigger": "a"}])", invalid },
        { R"([{"trigger": 1, "content": "b"}])", invalid },
        { R"([{"id": "nope", "trigger": "a", "content": "b"}])", invalid },
        { R"([{"trigger": "a", "content": "b", "ignored": 1e400}])", invalid },
        { R"([{"trigger": "a", "content": "   "}])", "Chaque raccourci doit avoir un déclencheur et un contenu." },
        { R"([{"trigger": ")" + std::string(201, 't') + R"(", "content": "b"}])",
            "Un raccourci dépasse la taille autorisée." },
        { R"([{"trigger": "a", "content": ")" + std::string(12'001, 'c') + R"("}])",
            "Un raccourci dépasse la taille autorisée." },
    };
    for (auto const& [file, message] : cases) {
        EXPECT_EQ(importError([&] { SnippetImportRecord::records(file); }), message) << file.substr(0, 40);
    }
}

// The snippet has an identifier in memory, yet the export omits it, so reading the file back gives
// a record with no identifier.
TEST(SnippetJson, ExportHasNoIdentifiers)
{
    auto const bytes = SnippetImportRecord::jsonData({ { UUID::random(), "sig", "a/b" } });
    EXPECT_EQ(bytes.find("\"id\""), std::string::npos);
    EXPECT_EQ(
        SnippetImportRecord::records(bytes), (std::vector<SnippetImportRecord> { { std::nullopt, "sig", "a/b" } }));
}

TEST(SnippetFieldRule, LimitsApplyAfterTrimming)
{
    struct Case {
        std::string trigger, content;
        bool valid;
    };
    // The limits are 200 characters for the trigger and 12,000 for the content, counted after
    // trimming: two spaces, 200 letters and a line break pass. The last case has 12,001 code
    // points but 12,000 visible characters, so counting bytes or code points would wrongly refuse
    // it.
    std::vector<Case> const cases {
        { " \n ", "x", false }, { "x", "\t\n", false }, { std::string(200, 't'), "c", true },
        { std::string(201, 't'), "c", false }, { "  " + std::string(200, 't') + "\n", "c", true },
        { "t", std::string(12'000, 'c'), true }, { "t", std::string(12'001, 'c'), false },
        { "t", "e\u0301" + std::string(11'999, 'c'), true }, // an accented letter is one character
    };
    for (auto const& c : cases) {
        EXPECT_EQ(validatedSnippetFields(c.trigger, c.content).has_value(), c.valid)
            << c.trigger.size() << "/" << c.content.size();
    }
    EXPECT_EQ(validatedSnippetFields(" sig ", " body\n"), (std::pair<std::string, std::string> { "sig", "body" }));
}

} // namespace
} // namespace lumora
