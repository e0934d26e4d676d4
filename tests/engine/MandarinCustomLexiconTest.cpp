/*
 * Checks how a custom lexicon is parsed, validated, merged and loaded, and that its entries come
 * out as the intended phonetic symbols. A token is either a pinyin syllable with a tone digit or,
 * after '@', symbols taken as written. Failures are compared by their full message, through a
 * helper that turns the exception into a value. The last test follows a file through loading,
 * merging, erhua, sandhi and the bopomofo map.
 */
#include "engine/tts/mandarin/MandarinCustomLexicon.hpp"

#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/mandarin/MandarinBopomofoMap.hpp"
#include "engine/tts/mandarin/MandarinToneSandhi.hpp"
#include "platform/files/FileError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Lexicon = MandarinCustomLexicon;
using Syllable = MandarinPinyinNormalizer::Syllable;

// The message of the lexicon's failure, or none when it built.
std::optional<std::string> failureOf(std::function<void()> const& build)
{
    // Exceptions of other types pass through and fail the calling test.
    try {
        build();
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::inputProcessingFailed);
        return error.text();
    }
    return std::nullopt;
}

// The file name is fixed, so a second call with the same folder overwrites the first file and
// returns the same path.
std::filesystem::path writeFile(lumora::test::TemporaryFolder const& folder, std::string const& bytes)
{
    auto const path = folder.path() / "lexicon.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(MandarinCustomLexicon, EachFaultHasItsMessage)
{
    using Map = std::map<std::string, std::vector<std::string>>;
    struct Row {
        char const* name;
        // Deferred, so that the exception is thrown inside failureOf and not while the table is
        // being built.
        std::function<void()> build;
        std::string message;
    };
    Row const rows[] = {
        { "line without tokens", [] { Lexicon::parse("# head\n\n  中国  \n"); },
            "MandarinCustomLexicon: line 3 has no tokens: '中国'" },
        { "word on lines 2 and 7", [] { Lexicon::parse("# a\n中 zhong1\n\n# b\n国 guo2\n\n中 zhong4\n"); },
            "MandarinCustomLexicon: duplicate word '中' on line 7" },
        { "duplicate under canonical equivalence", [] { Lexicon::parse("\u00E9 e2\ne\u0301 e2\n"); },
            "MandarinCustomLexicon: duplicate word 'e\u0301' on line 2" },
        { "empty word",
            [] {
                // Built from a map, because text split at whitespace has no way to write an empty
                // word.
                Lexicon(Map { { "", { "zi4" } } });
            },
            "MandarinCustomLexicon: empty word" },
        { "word without tokens",
            [] {
                // In text this case is caught earlier, with a message that gives the line number;
                // the map form has no lines to name.
                Lexicon(Map { { "字", {} } });
            },
            "MandarinCustomLexicon: '字' has no tokens" },
        { "empty token",
            [] {
                Lexicon(Map { { "字", { "" } } });
            },
            "MandarinCustomLexicon: '字' has an empty token" },
        { "@ alone", [] { Lexicon::parse("嗯 @\n"); }, "MandarinCustomLexicon: '嗯' has a bare '@' token" },
        { "Latin letter in a bopomofo token", [] { Lexicon::parse("嗯 @ㄣx5\n"); },
            "MandarinCustomLexicon: '嗯' bopomofo token contains char 'x' that is not in the v1.1-zh vocab" },
        { "symbol outside the set", [] { Lexicon::parse("嗯 @ㄣ6\n"); },
            "MandarinCustomLexicon: '嗯' bopomofo token contains char '6' that is not in the v1.1-zh vocab" },
        { "# after a word is a token", [] { Lexicon::parse("字 # zi4\n"); },
            "MandarinCustomLexicon: '字' has invalid pinyin token '#' (expected base+tone-digit, e.g. 'zi4')" },
        { "tone zero", [] { Lexicon::parse("字 zi0\n"); },
            "MandarinCustomLexicon: '字' has invalid pinyin token 'zi0' (expected base+tone-digit, e.g. 'zi4')" },
        { "tone six", [] { Lexicon::parse("字 zi6\n"); },
            "MandarinCustomLexicon: '字' has invalid pinyin token 'zi6' (expected base+tone-digit, e.g. 'zi4')" },
        { "no tone", [] { Lexicon::parse("字 zi\n"); },
            "MandarinCustomLexicon: '字' has invalid pinyin token 'zi' (expected base+tone-digit, e.g. 'zi4')" },
        { "lue4 cannot be written", [] { Lexicon::parse("略 lue4\n"); },
            "MandarinCustomLexicon: '略' token 'lue4' parsed but MandarinBopomofoMap can't encode it" },
        { "ng2 cannot be written", [] { Lexicon::parse("嗯 ng2\n"); },
            "MandarinCustomLexicon: '嗯' token 'ng2' parsed but MandarinBopomofoMap can't encode it" },
        { "line errors before token errors", [] { Lexicon::parse("字 zi0\n国\n"); },
            "MandarinCustomLexicon: line 2 has no tokens: '国'" },
        // Map order would name 乙 (U+4E59) before 甲 (U+7532).
        { "token errors in line order", [] { Lexicon::parse("甲 jia0\n乙 yi0\n"); },
            "MandarinCustomLexicon: '甲' has invalid pinyin token 'jia0' (expected base+tone-digit, e.g. 'zi4')" },
    };
    // A build that does not fail yields no message, which differs from the expected one and fails
    // the row.
    for (auto const& row : rows)
        EXPECT_EQ(failureOf(row.build), row.message) << row.name;
}

TEST(MandarinCustomLexicon, ParsesWordsIntoSyllablesAndSymbols)
{
    struct Row {
        char const* name;
        char const* text;
        Lexicon::Entries entries;
    };
    Row const rows[] = {
        { "empty", "", {} },
        { "comments and blank lines only", "# one\n\n   # indented\n\t\n\u3000# ideographic space\n", {} },
        { "runs of spaces and tabs", "行长 \t  hang2\t\tzhang3  \n",
            { { "行长", { Syllable { "hang", 2, false }, Syllable { "zhang", 3, false } } } } },
        { "upper case", "中 ZHONG1\n", { { "中", { Syllable { "zhong", 1, false } } } } },
        { "lve4", "略 lve4\n", { { "略", { Syllable { "lve", 4, false } } } } },
        { "bopomofo token", "中 @ㄓ中1\n", { { "中", { Lexicon::Bopomofo { "ㄓ中1" } } } } },
        { "punctuation in a bopomofo token", "嗯 @ㄣ5…\n", { { "嗯", { Lexicon::Bopomofo { "ㄣ5…" } } } } },
        { "CRLF line ends", "中 zhong1\r\n国 guo2\r\n",
            { { "中", { Syllable { "zhong", 1, false } } }, { "国", { Syllable { "guo", 2, false } } } } },
        { "last line without a line feed", "中 zhong1", { { "中", { Syllable { "zhong", 1, false } } } } },
    };
    // The right-hand side is built from ready-made tokens, so the comparison covers both the
    // parsed syllables and the validation in the constructor.
    for (auto const& row : rows)
        EXPECT_EQ(Lexicon::parse(row.text), Lexicon(row.entries)) << row.name;
    EXPECT_EQ(Lexicon::parse("# only\n"), Lexicon::empty());
    EXPECT_TRUE(Lexicon::parse("").isEmpty());
    EXPECT_EQ(Lexicon::empty().maxKeyCharCount(), 0);
    EXPECT_EQ(Lexicon::parse("中 zhong1\n").count(), 1U);
}

TEST(MandarinCustomLexicon, MergeLetsTheArgumentWinAndCountsCharacters)
{
    auto const mine = Lexicon::parse("银行 yin2 hang2\n中 zhong1\n");
    auto const theirs = Lexicon::parse("银行 yin2 xing2\n长颈鹿 chang2 jing3 lu4\n");
    // The length counts characters, not bytes: 银行 is 2 although it takes 6 bytes in UTF-8.
    EXPECT_EQ(mine.maxKeyCharCount(), 2);
    EXPECT_EQ(theirs.maxKeyCharCount(), 3);
    // The argument's reading of 银行 replaces the receiver's, and words found on one side are kept
    // from either.
    auto const merged = mine.merged(theirs);
    EXPECT_EQ(merged, Lexicon::parse("银行 yin2 xing2\n中 zhong1\n长颈鹿 chang2 jing3 lu4\n"));
    EXPECT_EQ(merged.maxKeyCharCount(), 3);
    // Merging returns a new lexicon and must leave its receiver as it was.
    EXPECT_EQ(mine, Lexicon::parse("银行 yin2 hang2\n中 zhong1\n"));
}

TEST(MandarinCustomLexicon, LoadsAFileAndRefusesBytesThatAreNotUtf8)
{
    lumora::test::TemporaryFolder const folder("mandarin-lexicon");
    auto const good = writeFile(folder, "# names\r\n行长 hang2 zhang3\r\n嗯 @ㄣ5\r\n");
    // This must run before the next writeFile call, which overwrites the same file.
    EXPECT_EQ(Lexicon::load(good), Lexicon::parse("行长 hang2 zhang3\n嗯 @ㄣ5\n"));

    // C3 opens a two-byte sequence, but 28 is not a continuation byte, so the second line is
    // invalid UTF-8.
    auto const bad = writeFile(folder, "中 zhong1\n\xC3\x28 a1\n");
    EXPECT_EQ(
        failureOf([&] { Lexicon::load(bad); }), "MandarinCustomLexicon: file is not valid UTF-8 at " + bad.string());

    EXPECT_THROW(Lexicon::load(folder.path() / "missing.txt"), lumora::files::FileError);
}

TEST(MandarinCustomLexicon, ReadsALargeFile)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "词" + std::to_string(i) + " ci2 hui4\n";
    auto const lexicon = Lexicon::parse(text);
    EXPECT_EQ(lexicon.count(), 100000U);
    // The longest key is 词 followed by the five digits of a number such as 99999, hence 6
    // characters.
    EXPECT_EQ(lexicon.maxKeyCharCount(), 6);
}

// A word's symbols as the pipeline writes them: its syllables merged, sandhi applied, then encoded; symbols as given.
std::string symbolsOf(std::vector<Lexicon::Token> const& tokens)
{
    std::string out;
    // Syllables waiting to be encoded together. Erhua and sandhi depend on neighbours, so encoding
    // them one at a time would lose both.
    std::vector<Syllable> run;
    auto flush = [&] {
        MandarinErhua::merge(run);
        MandarinToneSandhi::apply(run);
        // A syllable the map cannot encode becomes "?", so it shows up in the comparison instead
        // of vanishing.
        for (auto const& syllable : run)
            out += MandarinBopomofoMap::encode(syllable.base, syllable.tone, syllable.erhua).value_or("?");
        run.clear();
    };
    for (auto const& token : tokens) {
        if (auto const* syllable = std::get_if<Syllable>(&token)) {
            run.push_back(*syllable);
        } else {
            // Given symbols end the run. The waiting syllables must be written first, or the
            // output would be out of order and sandhi would reach across the symbols.
            flush();
            out += std::get<Lexicon::Bopomofo>(token).symbols;
        }
    }
    // The last run has no symbols after it to trigger its encoding.
    flush();
    return out;
}

TEST(MandarinCustomLexicon, AFileReadsBackThroughMergeSandhiAndTheMapAsSymbols)
{
    lumora::test::TemporaryFolder const folder("mandarin-lexicon");
    auto const path = writeFile(folder,
        "# 人名与品牌\r\n"
        "\r\n"
        "小孩儿 xiao3 hai2 er2\r\n"
        "  # 缩进的注释\r\n"
        "你好\tni3  hao3\r\n"
        "一个 yi1 ge4\r\n"
        "不要 bu4 yao4\r\n"
        "展览馆 zhan3 lan3 guan3\r\n"
        "女儿 NV3 er2\r\n"
        "去年 qu4 nian2\r\n"
        "嗯 @ㄣ5\r\n"
        "嗯哼 @ㄣ5 heng5\r\n");
    // The merge replaces both tokens of 嗯哼, so heng5 from the file must not appear below; 去年 has
    // the same reading on both sides.
    auto const lexicon = Lexicon::load(path).merged(Lexicon::parse("嗯哼 @ㄣ5 @ㄏㄥ2\n去年 qu4 nian2\n"));
    std::map<std::string, std::string> symbols;
    for (auto const& [word, tokens] : lexicon.entries())
        symbols.emplace(word, symbolsOf(tokens));
    // In 展览馆 the tones 3 3 3 become 2 2 3. In 一个 and 不要 the first syllable turns to tone 2 before
    // a fourth tone. In 小孩儿 the er2 folds into hai2, giving one syllable that keeps tone 2.
    EXPECT_EQ(symbols,
        (std::map<std::string, std::string> {
            { "小孩儿", "ㄒ要3ㄏㄞㄦ2" },
            { "你好", "ㄋㄧ2ㄏㄠ3" },
            { "一个", "ㄧ2ㄍㄜ4" },
            { "不要", "ㄅㄨ2要4" },
            { "展览馆", "ㄓㄢ2ㄌㄢ2ㄍ万3" },
            { "女儿", "ㄋㄩㄦ3" },
            { "去年", "ㄑㄩ4ㄋ言2" },
            { "嗯", "ㄣ5" },
            { "嗯哼", "ㄣ5ㄏㄥ2" },
        }));
    EXPECT_EQ(lexicon.maxKeyCharCount(), 3);
}

} // namespace
} // namespace velquor
