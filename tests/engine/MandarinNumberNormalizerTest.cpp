/*
 * Checks how digits in Mandarin text become spoken Chinese characters. Tables pair an input with
 * the exact text expected from normalize and from the integer readers, and a last test covers the
 * regex helper that rewrites matches through a callback. The long-text test uses normalize itself
 * as its reference, so it relies on the table test for the correctness of single lines.
 */
#include "engine/tts/mandarin/MandarinNumberNormalizer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

namespace Numbers = MandarinNumberNormalizer;

std::string repeatedText(std::string const& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(MandarinNumberNormalizer, SpellsOutDatesTimesAmountsAndNumbers)
{
    struct Row {
        char const* name;
        std::string input;
        std::string expected;
    };
    // The rows also pin down which reading wins when several fit. In "3/4/2024" the fraction 3/4
    // is taken first, which leaves a slash and the quantity 2024. In "12.34.56%" the per cent
    // takes 34.56, so 12 and its point stay in front. A change in the order of the patterns shows
    // up here.
    Row const rows[] = {
        { "no digits", "今天天气很好。", "今天天气很好。" },
        { "date with 日", "2024年3月5日", "二零二四年三月五日" },
        { "date with 号", "2024年3月5号", "二零二四年三月五日" },
        { "hyphen date", "2024-03-05", "二零二四年三月五日" },
        { "slash date", "2024/3/5", "二零二四年三月五日" },
        { "year and month", "2024年3月", "二零二四年三月" },
        { "year", "2024年", "二零二四年" },
        { "clock with seconds", "10:30:15", "十点三十分十五秒" },
        { "clock", "08:05", "八点五分" },
        { "zero minutes", "12:00", "十二点零分" },
        { "yuan", "¥12.50", "十二点五元" },
        { "full-width yuan", "￥12.50", "十二点五元" },
        { "dollars", "$3", "三美元" },
        { "euros", "€5.20", "五点二欧元" },
        { "pounds", "£100", "一百英镑" },
        { "per cent", "50%", "百分之五十" },
        { "decimal per cent", "12.5%", "百分之十二点五" },
        { "fraction", "3/4", "四分之三" },
        { "decimal", "3.14", "三点一四" },
        { "zero fraction", "3.0", "三" },
        { "zeros fraction", "3.00", "三" },
        { "leading zero", "0.05", "零点零五" },
        { "year alone is a quantity", "2024", "二千零二十四" },
        { "gap of zeros", "100010", "十万零一十" },
        { "leading zeros", "007", "七" },
        { "ten to the sixteenth digit by digit", "10000000000000000", "一" + repeatedText("零", 16) },
        { "25 digits alone stay", "1234567890123456789012345", "1234567890123456789012345" },
        { "25 digits before %", "1234567890123456789012345%",
            "百分之一二三四五六七八九零一二三四五六七八九零一二三四五" },
        { "25 digits after a currency sign", "$1234567890123456789012345",
            "一二三四五六七八九零一二三四五六七八九零一二三四五美元" },
        { "40 digits alone stay", repeatedText("9", 40), repeatedText("9", 40) },
        { "full-width year", "２０２４年", "二零二四年" },
        { "full-width decimal", "３.５", "三点五" },
        { "full-width integer stays", "１２３", "１２３" },
        { "ratio like a time", "3:20", "三点二十分" },
        { "one digit after the colon", "3:2", "三:二" },
        { "slashes without a year", "3/4/2024", "四分之三/二千零二十四" },
        { "per cent after a second point", "12.34.56%", "十二.百分之三十四点五六" },
        { "two points", "1.2.3", "一点二.三" },
        { "two slashes", "12/34/56", "三十四分之十二/五十六" },
        { "year inside a longer run", "12024年", "一二零二四年" },
        { "lines", "2024\n\n3:20\n", "二千零二十四\n\n三点二十分\n" },
        { "date before a line feed", "2024-3-5\n6", "二零二四年三月五日\n六" },
        { "in a sentence", "会议于2024年3月5日10:30开始，门票¥50，限100人。",
            "会议于二零二四年三月五日十点三十分开始，门票五十元，限一百人。" },
    };
    for (auto const& row : rows)
        EXPECT_EQ(Numbers::normalize(row.input), row.expected) << row.name;
}

TEST(MandarinNumberNormalizer, ALongTextReadsAsItsLinesDo)
{
    std::string text;
    std::string expected;
    for (int i = 0; i < 4000; ++i) {
        // The day number repeats every 100 lines and the run of sevens grows from 0 to 29, so the
        // per cent sign follows numbers of 2 to 31 digits.
        text += "第" + std::to_string(i % 100) + "行 2024-3-5 " + repeatedText("7", i % 30) + "50%\n";
        // Starting at size() - 2 skips the newline just added and finds the one before it. On the
        // first line rfind gives npos, and npos + 1 wraps to 0, which takes the whole text.
        expected += Numbers::normalize(text.substr(text.rfind('\n', text.size() - 2) + 1));
    }
    // Lines average about 36 bytes, so 4000 of them give roughly 145,000, above the 131,072 asked
    // for here. Shorter lines or fewer rounds would stop the test from covering a long text.
    ASSERT_GT(text.size(), 128U * 1024U);
    EXPECT_EQ(Numbers::normalize(text), expected);
}

TEST(MandarinNumberNormalizer, IntegerReadings)
{
    struct Row {
        std::int64_t value;
        char const* expected;
    };
    // A leading ten is 十 but 110 needs 一百一十, and a gap of zeros is read as one 零. Sixteen digits
    // still get place names; the minimum has nineteen and is read digit by digit after 负. It has
    // no positive counterpart in 64 bits, so negating the value first would overflow.
    Row const rows[] = {
        { 0, "零" },
        { 10, "十" },
        { 15, "十五" },
        { 20, "二十" },
        { 105, "一百零五" },
        { 110, "一百一十" },
        { 1005, "一千零五" },
        { 1015, "一千零一十五" },
        { 1200, "一千二百" },
        { 2024, "二千零二十四" },
        { 100000, "十万" },
        { 100010, "十万零一十" },
        { 100000005, "一亿零五" },
        { 1000000000000, "一兆" },
        { 9999999999999999, "九千九百九十九兆九千九百九十九亿九千九百九十九万九千九百九十九" },
        { -5, "负五" },
        { std::numeric_limits<std::int64_t>::min(), "负九二二三三七二零三六八五四七七五八零八" },
    };
    for (auto const& row : rows)
        EXPECT_EQ(Numbers::integerToChinese(row.value), row.expected) << row.value;
    EXPECT_EQ(Numbers::integerStringToChinese("+12"), "十二");
    // One plus sign is dropped, but two signs make no integer and the text comes back as it was.
    EXPECT_EQ(Numbers::integerStringToChinese("+-12"), "+-12");
    EXPECT_EQ(Numbers::integerStringToChinese(""), "");
    EXPECT_EQ(Numbers::digitsToChinese("-1.5x"), "负一点五");
}

TEST(MandarinNumberNormalizer, APatternThatDoesNotCompileIsAnErrorNamingIt)
{
    try {
        // The group is never closed, so compiling the pattern must fail before the callback
        // matters.
        Numbers::replaceMatches("(\\d", "12", [](auto const&) { return std::string(); });
        FAIL() << "no error";
    } catch (std::invalid_argument const& error) {
        EXPECT_STREQ(error.what(), "MandarinNumberNormalizer: invalid regex (\\d");
    }
    // The second group takes no part in either match and must reach the callback as an empty
    // string. Text between matches is copied, hence the x and y.
    EXPECT_EQ(Numbers::replaceMatches(
                  "(a)(b)?", "xaay", [](auto const& groups) { return "[" + groups[1] + groups[2] + "]"; }),
        "x[a][a]y");
}

} // namespace
} // namespace velquor
