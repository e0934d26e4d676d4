/*
 * Checks a segmenter that tags characters as begin, middle, end or single and cuts words from the
 * tags. The tables come first: byte strings made by floats() and record() go through parsing,
 * validation, encoding and loading from a folder. Segmentation follows, with designed tables whose
 * answers can be worked out by hand, and finally with real tables compared with python3-jieba. For
 * that, a script converts the tables once per process and is run again to give the reference cuts.
 * Scores are listed in the order begin, middle, end, single, and the higher one wins.
 */
#include "engine/tts/mandarin/MandarinJiebaHmm.hpp"

#include "engine/tts/mandarin/MandarinNumberNormalizer.hpp"
#include "platform/files/FileError.hpp"
#include "platform/text/RegularExpression.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Tables = MandarinJiebaHmmTables;

// Writes each value as its four bytes, lowest first; the shifts make this independent of the
// host's byte order. 1.0F has the bits 3F800000 and becomes 00 00 80 3F.
std::string floats(std::vector<float> const& values)
{
    std::string out;
    for (auto const value : values) {
        auto const bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    return out;
}

// Builds one emission record: the scalar in four bytes, lowest first, then its values. With four
// values that makes 20 bytes, the unit an emit table is measured in. U+4E2D begins 2D 4E 00 00.
std::string record(std::uint32_t scalar, std::vector<float> const& values)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((scalar >> (8 * i)) & 0xFF));
    return out + floats(values);
}

// Well-formed start and trans tables of 4 and 4 × 4 floats, 16 and 64 bytes, so that a test can
// spoil one table and leave the others valid.
std::string const zeroStart = floats({ 0, 0, 0, 0 });
std::string const zeroTrans = floats(std::vector<float>(16, 0));

// Joined words must equal the input again; otherwise a cut has lost or changed characters.
std::string jiebaJoined(std::vector<std::string> const& words)
{
    std::string out;
    for (auto const& word : words)
        out += word;
    return out;
}

TEST(MandarinJiebaHmmTables, RefusesFilesOfTheWrongShape)
{
    struct Row {
        char const* name;
        std::string start;
        std::string trans;
        std::string emit;
        std::string description;
    };
    // The 60-byte trans is one float short. The surrogate sits in the second record, so a check of
    // the first record alone would miss it, and 0x110000 is one past the last scalar, U+10FFFF.
    Row const rows[] = {
        { "start of 15 bytes", zeroStart.substr(0, 15), zeroTrans, "",
            "Jieba HMM table start has size 15 bytes, expected 16" },
        { "trans of 60 bytes", zeroStart, zeroTrans.substr(0, 60), "",
            "Jieba HMM table trans has size 60 bytes, expected 64" },
        { "emit of 30 bytes", zeroStart, zeroTrans, std::string(30, '\0'),
            "Jieba HMM table emit (size not a multiple of 20) is truncated" },
        { "surrogate scalar", zeroStart, zeroTrans, record('a', { 0, 0, 0, 0 }) + record(0xD800, { 0, 0, 0, 0 }),
            "Jieba HMM table emit codepoint U+d800 is truncated" },
        { "scalar past the last", zeroStart, zeroTrans, record(0x110000, { 0, 0, 0, 0 }),
            "Jieba HMM table emit codepoint U+110000 is truncated" },
    };
    for (auto const& row : rows) {
        try {
            Tables(row.start, row.trans, row.emit);
            // ADD_FAILURE does not return, so the remaining rows still run.
            ADD_FAILURE() << row.name << ": no error";
        } catch (Tables::LoadError const& error) {
            EXPECT_EQ(error.what(), row.description) << row.name;
        }
    }
    // The first row's input again, now for the separate fields of the error instead of its text.
    try {
        Tables(zeroStart.substr(0, 15), zeroTrans, "");
    } catch (Tables::LoadError const& error) {
        EXPECT_EQ(error.kind(), Tables::LoadError::Kind::wrongSize);
        EXPECT_EQ(error.name(), "start");
        EXPECT_EQ(error.expected(), 16);
        EXPECT_EQ(error.actual(), 15);
    }
}

// Tables given as numbers instead of bytes report a wrong shape as std::invalid_argument, not as
// LoadError. The row of five stands among four rows, so counting the rows is not enough and the
// width of each matters too.
TEST(MandarinJiebaHmmTables, TablesOfTheWrongShapeAreAnErrorNamingTheTable)
{
    std::vector<std::vector<double>> const trans(4, std::vector<double>(4, 0.0));
    struct Row {
        char const* name;
        std::vector<double> start;
        std::vector<std::vector<double>> trans;
        Tables::Emissions emit;
        std::string table;
    };
    Row const rows[] = {
        { "three start values", { 0, 0, 0 }, trans, {}, "start" },
        { "three rows", { 0, 0, 0, 0 }, { trans[0], trans[0], trans[0] }, {}, "trans" },
        { "a row of five", { 0, 0, 0, 0 }, { trans[0], trans[0], trans[0], { 0, 0, 0, 0, 0 } }, {}, "trans" },
        { "three emissions", { 0, 0, 0, 0 }, trans, { { "a", { 0, 0, 0 } } }, "emit" },
    };
    for (auto const& row : rows) {
        try {
            Tables(row.start, row.trans, row.emit);
            ADD_FAILURE() << row.name << ": no error";
        } catch (std::invalid_argument const& error) {
            EXPECT_NE(std::string(error.what()).find("table " + row.table + " "), std::string::npos)
                << row.name << ": " << error.what();
        }
    }
}

TEST(MandarinJiebaHmmTables, ParsesRecordsAndEncodesThemBack)
{
    // Four records for three characters, out of scalar order and with U+4E2D, 中, given twice. Its
    // later values replace the earlier ones, and encoding writes one record per character by
    // ascending scalar: U+0061, U+4E2D, U+1F600.
    auto const emit = record(0x4E2D, { -1, -2, -3, -4 }) + record('a', { -5, -6, -7, -8 })
        + record(0x4E2D, { -9, -10, -11, -12 }) + record(0x1F600, { -0.5F, -1.5F, -2.5F, -3.5F });
    Tables const tables(floats({ -0.25F, -3.14e38F, -3.14e38F, -1.5F }), zeroTrans, emit);
    // The expected -3.14e38F is a float widened to double, because the double literal -3.14e38 is
    // a slightly different number.
    EXPECT_EQ(tables.start(), (std::vector<double> { -0.25, double(-3.14e38F), double(-3.14e38F), -1.5 }));
    ASSERT_EQ(tables.emit().size(), 3U);
    EXPECT_EQ(*tables.emission("中"), (std::vector<double> { -9, -10, -11, -12 })) << "the later record wins";

    auto const encoded = tables.encoded();
    EXPECT_EQ(encoded.start, floats({ -0.25F, -3.14e38F, -3.14e38F, -1.5F }));
    EXPECT_EQ(encoded.trans, zeroTrans);
    EXPECT_EQ(encoded.emit,
        record('a', { -5, -6, -7, -8 }) + record(0x4E2D, { -9, -10, -11, -12 })
            + record(0x1F600, { -0.5F, -1.5F, -2.5F, -3.5F }));
    // The values came from floats, so another pass through the bytes loses nothing and exact
    // comparison is right.
    Tables const back(encoded.start, encoded.trans, encoded.emit);
    EXPECT_EQ(back.start(), tables.start());
    EXPECT_EQ(back.trans(), tables.trans());
    EXPECT_EQ(back.emit(), tables.emit());

    // An empty emit table is valid. With all paths tied, the last character becomes an end and the
    // one before it a begin, which leaves 中 as a word of its own.
    Tables const empty(zeroStart, zeroTrans, "");
    EXPECT_TRUE(empty.emit().empty());
    // Every emission unknown and every other score equal: the tie rules alone decide.
    EXPECT_EQ(MandarinJiebaHmm(empty).segment("中国人"), (std::vector<std::string> { "中", "国人" }));
}

TEST(MandarinJiebaHmmTables, LoadStopsAtTheFirstFileItCannotRead)
{
    lumora::test::TemporaryFolder const folder("jieba-tables");
    // A later file that cannot be read either would fail differently: a folder is not a regular file.
    std::filesystem::create_directory(folder.path() / "jieba_hmm_trans.bin");
    // An empty emit file is valid and trans is a folder, so an error that names start proves that
    // start is read before trans.
    std::ofstream(folder.path() / "jieba_hmm_emit.bin", std::ios::binary) << "";
    try {
        Tables::load(folder.path());
        FAIL() << "no error";
    } catch (lumora::files::FileError const& error) {
        EXPECT_EQ(error.kind(), lumora::files::FileError::Kind::notFound);
        EXPECT_EQ(error.path(), folder.path() / "jieba_hmm_start.bin");
    }
    // With start in place the load gets one file further and stops at the folder.
    std::ofstream(folder.path() / "jieba_hmm_start.bin", std::ios::binary) << zeroStart;
    try {
        Tables::load(folder.path());
        FAIL() << "no error";
    } catch (lumora::files::FileError const& error) {
        EXPECT_EQ(error.path(), folder.path() / "jieba_hmm_trans.bin");
    }
}

// Characters tied to one state each: b begins, m is inside, e ends, s stands alone; é prefers to stand alone.
Tables designedTables()
{
    // Start and transition scores are 0, so the emissions decide: a tied character costs nothing
    // in its own state and -100 in another. The entry for a is 0 throughout and leaves the choice
    // to the tie rules.
    std::vector<double> const start(4, 0.0);
    std::vector<std::vector<double>> const trans(4, std::vector<double>(4, 0.0));
    return Tables(start, trans,
        { { "b", { 0, -100, -100, -100 } }, { "m", { -100, 0, -100, -100 } }, { "e", { -100, -100, 0, -100 } },
            { "s", { -100, -100, -100, 0 } }, { "\u00E9", { -100, -100, -100, 0 } }, { "a", { 0, 0, 0, 0 } } });
}

TEST(MandarinJiebaHmm, SegmentsByTheMostProbableTags)
{
    MandarinJiebaHmm const hmm(designedTables());
    auto const nan = std::numeric_limits<double>::quiet_NaN();
    MandarinJiebaHmm const withNaN(Tables(std::vector<double>(4, 0.0),
        std::vector<std::vector<double>>(4, std::vector<double>(4, 0.0)), { { "n", { nan, nan, nan, nan } } }));
    struct Row {
        char const* name;
        MandarinJiebaHmm const& hmm;
        std::string text;
        std::vector<std::string> expected;
    };
    // For sbe the tags single, begin, end add up to 0, while a path with one character misplaced
    // comes to -100, so the cut falls after s. A lone b is returned although its single score is
    // -100. The decomposed é uses the entry of U+00E9, yet the word keeps the spelling of the
    // input.
    Row const rows[] = {
        { "empty", hmm, "", {} },
        { "one character, whatever the tables", hmm, "b", { "b" } },
        { "begin, middle, end, single", hmm, "bmmes", { "bmme", "s" } },
        { "single then begin and end", hmm, "sbe", { "s", "be" } },
        { "singles", hmm, "sss", { "s", "s", "s" } },
        { "decomposed form of a key", hmm, "se\u0301s", { "s", "e\u0301", "s" } },
        { "equal final scores give the end", hmm, "aa", { "aa" } },
        { "equal previous scores keep the first listed", hmm, "aaa", { "a", "aa" } },
        { "not-a-number scores lose every comparison", withNaN, "nnn", { "n", "nn" } },
    };
    for (auto const& row : rows) {
        auto const words = row.hmm.segment(row.text);
        EXPECT_EQ(words, row.expected) << row.name;
        EXPECT_EQ(jiebaJoined(words), row.text) << row.name;
    }
    // Lookup accepts a canonically equivalent spelling, so e with a combining acute finds U+00E9.
    // An s with the acute is another character than the key s and must not fall back to it.
    EXPECT_NE(hmm.tables().emission("e\u0301"), nullptr);
    EXPECT_EQ(hmm.tables().emission("s\u0301"), nullptr) << "no precomposed form";
    EXPECT_EQ(hmm.tables().emission("👍🏽"), nullptr);
}

TEST(MandarinJiebaHmm, AnUnknownRunIsDecidedByStartAndTransitions)
{
    std::vector<std::vector<double>> const trans(4, std::vector<double>(4, 0.0));
    // Large enough to survive beside the unknown emissions' -3.14e38.
    MandarinJiebaHmm const alone(Tables({ -1e30, 0, 0, 0 }, trans, {}));
    // The two segmenters differ in their start scores: the penalty on begin gives two words, the
    // penalty on single gives one. Neighbouring doubles near 3.14e38 are about 3.8e22 apart, so
    // -1e30 still changes a sum there, while a score such as -5 would vanish in it.
    MandarinJiebaHmm const together(Tables({ 0, 0, 0, -1e30 }, trans, {}));
    EXPECT_EQ(alone.segment("甲乙"), (std::vector<std::string> { "甲", "乙" }));
    EXPECT_EQ(together.segment("甲乙"), (std::vector<std::string> { "甲乙" }));
    // The emoji and its skin tone modifier are two scalars but one character to the segmenter, so
    // they must not be cut apart.
    EXPECT_EQ(alone.segment("👍🏽x"), (std::vector<std::string> { "👍🏽", "x" }));
}

// The real tables converted from python3-jieba, made once per test process.
class JiebaTables {
public:
    // The first call runs the script, and the folder then lives as long as the static. If the
    // constructor throws, the static stays uninitialised and the next call tries again.
    static JiebaTables const& shared()
    {
        static JiebaTables const tables;
        return tables;
    }
    std::filesystem::path const& folder() const { return folder_.path(); }

    // The reference's answer for each run, in order.
    std::vector<nlohmann::json> reference(std::vector<std::string> const& runs) const
    {
        // The inner scope closes runs.txt, so its content is written out before the script reads
        // it. A run must hold no line break, because answers are matched to runs by line order.
        lumora::test::TemporaryFolder const work("jieba-runs");
        {
            std::ofstream out(work.path() / "runs.txt", std::ios::binary);
            for (auto const& run : runs)
                out << run << '\n';
        }
        run("--reference '" + folder().string() + "' '" + (work.path() / "runs.txt").string() + "' '"
            + (work.path() / "out.txt").string() + "'");
        std::ifstream in(work.path() / "out.txt", std::ios::binary);
        std::vector<nlohmann::json> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    JiebaTables()
        : folder_("jieba-tables")
    {
        run("'" + folder().string() + "'");
    }

    // Waits for the script and turns a non-zero status into an exception, so a test does not go on
    // with missing or partial output.
    static void run(std::string const& arguments)
    {
        auto const script = lumora::test::sourceTree() / "tests/engine/make_jieba_tables.py";
        auto const command = "/usr/bin/python3 '" + script.string() + "' " + arguments;
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("table script failed: " + command);
    }

    lumora::test::TemporaryFolder folder_;
};

// An unreadable file gives an empty list here and no error; the caller's minimum of 200 sentences
// catches that.
std::vector<std::string> fixtureSentences()
{
    std::ifstream in(lumora::test::sourceTree() / "tests/fixtures/mandarin/sentences.txt", std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            out.push_back(line);
    }
    return out;
}

// The runs of CJK unified ideographs the segmenter is handed.
std::vector<std::string> hanRuns(std::string const& text)
{
    // A character outside the range, such as a comma, a digit or 〇 (U+3007), ends a run and is
    // left out of the result.
    static auto const han = lumora::text::RegularExpression::create("[\\x{4E00}-\\x{9FD5}]+");
    std::vector<std::string> out;
    for (auto const& match : han.matches(text))
        out.emplace_back(match.range.of(text));
    return out;
}

TEST(MandarinJiebaHmm, RealTablesCutTheFixtureAsTheReferenceDoes)
{
    auto const tables = Tables::load(JiebaTables::shared().folder());
    EXPECT_EQ(tables.emit().size(), 14632U);
    MandarinJiebaHmm const hmm(tables);

    // Each sentence as written, and as the pipeline hands it over after the numbers are spelled out.
    std::vector<std::string> runs;
    auto const sentences = fixtureSentences();
    ASSERT_GE(sentences.size(), 200U);
    for (auto const& sentence : sentences) {
        // Numbers spelled out in Han characters join the text around them, so the normalised form
        // can give longer runs than the sentence as written.
        for (auto const& text : { sentence, MandarinNumberNormalizer::normalize(sentence) }) {
            for (auto& run : hanRuns(text))
                runs.push_back(std::move(run));
        }
    }
    auto const reference = JiebaTables::shared().reference(runs);
    // Answers are paired with runs by index, so the counts must agree before the loop starts.
    ASSERT_EQ(reference.size(), runs.size());
    std::size_t flipped = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto const words = hmm.segment(runs[i]);
        EXPECT_EQ(jiebaJoined(words), runs[i]);
        // The reference cut made with the converted tables must be met exactly. The original
        // tables may prefer another cut, and then the path chosen here is judged by its score in
        // them: for a best score of -1000 it may differ by at most 0.01.
        EXPECT_EQ(words, reference[i]["converted"].get<std::vector<std::string>>()) << runs[i];
        if (words == reference[i]["original"].get<std::vector<std::string>>())
            continue;
        // Float32 rounding may only flip a near tie of the source tables' two paths.
        ++flipped;
        auto const best = reference[i]["originalScore"].get<double>();
        auto const ours = reference[i]["convertedPathOriginalScore"].get<double>();
        EXPECT_LE(std::abs(best - ours), 1e-5 * std::abs(best)) << runs[i] << ": " << best << " against " << ours;
    }
    // Kept in the test report, so the number of flipped runs can be followed even while the test
    // passes.
    RecordProperty("runs", static_cast<int>(runs.size()));
    RecordProperty("flippedByRounding", static_cast<int>(flipped));
}

} // namespace
} // namespace velquor
