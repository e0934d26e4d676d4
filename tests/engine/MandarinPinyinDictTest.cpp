/*
 * Checks the reader of two binary pinyin dictionaries, one for single characters and one for
 * words. Small builders assemble records in memory, and damaged copies of them show which name a
 * LoadError carries. Temporary files then show the order in which load reads its two inputs. The
 * last test needs the real dictionary, the sentence fixture and node, because it compares the
 * converted data with what a reference script reports.
 */
#include "engine/tts/mandarin/MandarinPinyinDict.hpp"

#include "MandarinTestData.hpp"
#include "platform/files/FileError.hpp"
#include "platform/text/TextFolding.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Dict = MandarinPinyinDict;

// Writes the lowest byte first whatever the byte order of the host: 0x4E2D becomes 2D 4E 00 00.
std::string le32(std::uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// Holds lengths up to 65535; higher bits would be lost in the cast. A length of 6 becomes 06 00.
std::string le16(std::size_t value) { return { static_cast<char>(value & 0xFF), static_cast<char>(value >> 8) }; }

// Writes a count byte, then a length byte and the text for each reading. Both are single bytes, so
// 255 is the limit for the count and for a reading. Lengths are in UTF-8 bytes, not letters:
// "zhōng" has five letters and a length of 6.
std::string readings(std::vector<std::string> const& values)
{
    std::string out(1, static_cast<char>(values.size()));
    for (auto const& value : values)
        out += static_cast<char>(value.size()) + value;
    return out;
}

std::string single(std::uint32_t scalar, std::vector<std::string> const& values)
{
    return le32(scalar) + readings(values);
}

// The length in front counts bytes, so 北京 is written as 6. The count of readings then sits at
// offset 2 + 6 = 8, which a row below overwrites.
std::string phrase(std::string const& word, std::vector<std::string> const& values)
{
    return le16(word.size()) + word + readings(values);
}

TEST(MandarinPinyinDict, ParsesRecordsAndNamesEachTruncation)
{
    enum class File { singles, phrases };
    struct Row {
        char const* name;
        File file;
        std::string data;
        std::optional<std::string> failure; // the name the error carries
    };
    auto const zhong = single(0x4E2D, { "zhōng", "zhòng" });
    auto const beijing = phrase("北京", { "běi", "jīng" });
    // Each failing row stops the parser at a different point of a record, and the name tells
    // which. Cutting two bytes from the 19 of the first sample leaves 4 of the 6 bytes of its last
    // reading, a payload fault. A count of 2 followed by one reading ends where a length byte is
    // due, which has a name of its own.
    std::vector<Row> const rows = {
        { "empty singles", File::singles, "", std::nullopt },
        { "empty phrases", File::phrases, "", std::nullopt },
        { "four bytes of singles", File::singles, le32(0x4E2D), "singles" },
        { "two bytes of phrases", File::phrases, le16(6), "phrases" },
        { "singles reading cut inside its text", File::singles, zhong.substr(0, zhong.size() - 2),
            "singles pinyin payload" },
        { "singles reading length missing", File::singles, le32(0x4E2D) + "\x02\x06zh\xC5\x8Dng", "singles pinyin" },
        { "word count byte missing", File::phrases, le16(6) + "北京", "phrases payload" },
        { "word longer than the file", File::phrases, le16(60) + "北京\x01", "phrases payload" },
        { "word reading cut inside its text", File::phrases, beijing.substr(0, beijing.size() - 1),
            "phrases pinyin payload" },
        { "word reading length missing", File::phrases, phrase("北京", { "běi" }).replace(8, 1, "\x02"),
            "phrases pinyin" },
        { "singles reading not UTF-8", File::singles, single(0x4E2D, { "zh\xFFng" }), "singles pinyin utf8" },
        { "word reading not UTF-8", File::phrases, phrase("北京", { "b\xC3" }), "phrases pinyin utf8" },
        { "word not UTF-8", File::phrases, phrase("\xE5\x8C", { "běi" }), "phrases utf8" },
        { "singles trailing padding", File::singles, zhong + std::string(3, '\0'), "singles" },
        { "phrases trailing padding", File::phrases, beijing + std::string(1, '\0'), "phrases" },
        { "singles reading of length 0", File::singles, single(0x4E2D, { "" }), std::nullopt },
        { "no readings", File::singles, single(0x4E2D, {}), std::nullopt },
        { "255 readings of 255 bytes", File::singles,
            single(0x4E2D, std::vector<std::string>(255, std::string(255, 'a'))), std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            if (row.file == File::singles)
                Dict::parseSingles(row.data);
            else
                Dict::parsePhrases(row.data);
            // Reached only when the parse succeeds, so a row that expects a failure is reported
            // here and not passed over silently.
            EXPECT_FALSE(row.failure) << "parsed";
        } catch (Dict::LoadError const& error) {
            ASSERT_TRUE(row.failure) << error.what();
            EXPECT_EQ(error.name(), *row.failure);
            EXPECT_EQ(std::string(error.what()), "Mandarin G2P dict " + *row.failure + " is truncated");
        }
    }
}

TEST(MandarinPinyinDict, KeepsTheLastRecordAndEmptyListsAndCountsCharacters)
{
    // The second record for 0x884C replaces the first instead of adding to it. The value 0x110000
    // lies one above the last Unicode code point.
    auto const singles = Dict::parseSingles(single(0x884C, { "háng" }) + single(0x4E00, {})
        + single(0x884C, { "xíng", "háng" }) + single(0x110000, { "x" }) + single(0x4E01, { "" }));
    EXPECT_EQ(singles.at(0x884C), (std::vector<std::string> { "xíng", "háng" }));
    // Asserted first because at() would throw on a missing key. A record without readings must
    // stay as an entry with an empty list.
    ASSERT_TRUE(singles.contains(0x4E00));
    EXPECT_TRUE(singles.at(0x4E00).empty());
    EXPECT_EQ(singles.at(0x110000), std::vector<std::string> { "x" }) << "the value is not checked";
    EXPECT_EQ(singles.at(0x4E01), std::vector<std::string> { "" });
    // Count and length are both the byte 0xFF here. Read as a signed char it would be -1, so this
    // fails if the parser forgets to treat the bytes as unsigned.
    auto const big = Dict::parseSingles(single(0x4E2D, std::vector<std::string>(255, std::string(255, 'a'))));
    EXPECT_EQ(big.at(0x4E2D).size(), 255U);

    auto const decomposed = std::string("e\u0301e\u0301e\u0301");
    // The constructor takes the words first, while load takes the file of single characters first.
    Dict const dict(Dict::parsePhrases(phrase("银行", { "yín", "hang" }) + phrase("银行", { "yín", "háng" })
                        + phrase("图书馆", { "tú", "shū", "guǎn" }) + phrase(decomposed, { "a", "b", "c" })),
        {});
    EXPECT_EQ(dict.phrases().at("银行"), (std::vector<std::string> { "yín", "háng" }));
    EXPECT_EQ(dict.maxPhraseCharCount(), 3) << "nine bytes and six scalars are three characters";
    EXPECT_TRUE(dict.phrases().contains(lumora::text::nfc(decomposed))) << "found by its composed form";
    // An empty dictionary still reports 1, so a search that takes this as its longest piece can
    // always move on by one character.
    EXPECT_EQ(Dict({}, {}).maxPhraseCharCount(), 1);
}

TEST(MandarinPinyinDict, LoadStopsAtTheFirstFileThatFails)
{
    lumora::test::TemporaryFolder work;
    auto const singlesFile = work.path() / "pinyin_single.bin";
    auto const phrasesFile = work.path() / "pinyin_phrases.bin";
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before load opens the file. The later writes rely on the same thing.
    std::ofstream(singlesFile, std::ios::binary) << le32(0x4E2D);
    EXPECT_THROW(Dict::load(singlesFile, work.path() / "absent.bin"), Dict::LoadError)
        << "the word file is not read once the first fails";
    std::ofstream(singlesFile, std::ios::binary) << single(0x4E2D, { "zhōng" });
    // With the first file now whole, load goes on to the second, and its absence surfaces as a
    // FileError and not as a LoadError.
    EXPECT_THROW(Dict::load(singlesFile, work.path() / "absent.bin"), lumora::files::FileError);
    std::ofstream(phrasesFile, std::ios::binary) << phrase("中国", { "zhōng", "guó" });
    auto const dict = Dict::load(singlesFile, phrasesFile);
    EXPECT_EQ(dict.singles().at(0x4E2D), std::vector<std::string> { "zhōng" });
    EXPECT_EQ(dict.phrases().at("中国"), (std::vector<std::string> { "zhōng", "guó" }));
}

// The converted package gives, for every character of the fixture and every word of the dictionary found in it, the
// readings the package's own Pinyin class gives (node runs it over the checked file).
TEST(MandarinPinyinDict, RealDictionaryReadsAsThePackageDoes)
{
    auto const& data = test::MandarinTestData::shared();
    auto const& dict = *data.dict();
    // These counts belong to the dictionary file in use and must be updated together with it.
    EXPECT_EQ(dict.singles().size(), 41244U);
    EXPECT_EQ(dict.phrases().size(), 41140U);
    // 5,744 characters list two readings or more, two of them one reading twice.
    EXPECT_EQ(std::count_if(dict.singles().begin(), dict.singles().end(),
                  [](auto const& entry) { return entry.second.size() >= 2; }),
        5742);

    // Sets drop repeats across sentences, so each character and word is compared once.
    std::set<std::string> chars;
    std::set<std::string> words;
    for (auto const& sentence : test::MandarinTestData::sentences()) {
        lumora::text::CharacterView const view(sentence);
        for (std::size_t i = 0; i < view.count(); ++i) {
            // The package reads a character by its first UTF-16 unit: only characters of one BMP scalar reach it.
            auto const scalars = lumora::text::unicodeScalars(view[i]);
            // The lower bound leaves out ASCII. A letter followed by a combining mark has two
            // scalars and is skipped as well.
            if (scalars.size() == 1 && scalars.front() >= 0x80 && scalars.front() < 0x10000)
                chars.emplace(view[i]);
            // Tries every stretch of two characters up to the longest word, from every start, so
            // overlapping words are all collected. This is a search for entries, not a
            // segmentation of the sentence.
            for (std::size_t m = 2; i + m <= view.count() && m <= static_cast<std::size_t>(dict.maxPhraseCharCount());
                 ++m) {
                if (dict.phrases().contains(view.slice(i, i + m)))
                    words.emplace(view.slice(i, i + m));
            }
        }
    }
    // With few or no words the comparison below would pass without having checked much.
    ASSERT_GE(words.size(), 100U);
    lumora::test::TemporaryFolder work;
    std::ofstream(work.path() / "in.json") << nlohmann::json { { "chars", chars }, { "words", words } }.dump();
    // The script receives the package source, the input written above and the path of the output,
    // which is read back next.
    test::MandarinTestData::run("/usr/bin/node " + test::MandarinTestData::script("pinyin_reference.js") + " '"
        + test::MandarinTestData::pinyinSource().string() + "' '" + (work.path() / "in.json").string() + "' '"
        + (work.path() / "out.json").string() + "'");
    auto const reference = nlohmann::json::parse(std::ifstream(work.path() / "out.json"));
    for (auto const& c : chars) {
        auto const expected = reference["chars"][c].get<std::vector<std::string>>();
        // The dictionary is keyed by scalar. Taking the front loses nothing, since the filter
        // above let through only characters of one scalar.
        auto const found = dict.singles().find(static_cast<std::uint32_t>(lumora::text::unicodeScalars(c).front()));
        // The reference answers with the character itself when it knows no reading. Such a
        // character must be absent from the dictionary too, while a missing entry for any other is
        // an error.
        if (expected == std::vector<std::string> { c })
            EXPECT_EQ(found, dict.singles().end()) << c << " is not in the package";
        else if (found == dict.singles().end())
            ADD_FAILURE() << c << " is missing";
        else
            EXPECT_EQ(found->second, expected) << c;
    }
    // at() cannot miss here, because a word entered the set only after contains had found it.
    for (auto const& w : words)
        EXPECT_EQ(dict.phrases().at(w), reference["words"][w].get<std::vector<std::string>>()) << w;
    // Stored with the test result, these counts show how much of the dictionary the fixture
    // reached.
    RecordProperty("characters", static_cast<int>(chars.size()));
    RecordProperty("words", static_cast<int>(words.size()));
}

} // namespace
} // namespace velquor
