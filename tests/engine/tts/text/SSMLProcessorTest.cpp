/*
 * Checks how SSMLProcessor::process resolves sub, phoneme and say-as elements into plain text,
 * leaves other markup as written and records an override for each resolved phoneme element. Tables
 * drive three parameterized tests: whole documents, the splitting of text into Unicode scalars,
 * and the word index, which is checked both directly and through process. That index counts words
 * in the input with its markup, not in the resulting text, so it cannot be used to look up a word
 * in the result.
 */
#include "engine/tts/text/SSMLProcessor.hpp"
#include "engine/tts/text/UnicodeScalarTokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

using PhonemeTokens = std::vector<std::string>;

struct OverrideRow {
    std::int64_t wordIndex;
    // The ph value split at spaces, without empty pieces: "t ə  m" gives three tokens despite the
    // double space.
    PhonemeTokens tokens;
    std::string raw;
    // The element's content trimmed, while the resulting text keeps the spaces: " tom " stays in
    // the text and "tom" is recorded here.
    std::string word;
};

struct ProcessCase {
    char const* name;
    std::string input;
    std::string text;
    std::vector<OverrideRow> overrides;
};

class SsmlDocuments : public testing::TestWithParam<ProcessCase> { };

TEST_P(SsmlDocuments, ResolveTheThreeElementsAndLeaveTheRestAsWritten)
{
    auto const& row = GetParam();
    auto const result = SSMLProcessor::process(row.input);
    EXPECT_EQ(result.text, row.text);
    // An assertion, as the loop below indexes both lists by the expected size.
    ASSERT_EQ(result.phoneticOverrides.size(), row.overrides.size());
    for (std::size_t i = 0; i < row.overrides.size(); ++i) {
        auto const& got = result.phoneticOverrides[i];
        EXPECT_EQ(got.wordIndex, row.overrides[i].wordIndex) << i;
        EXPECT_EQ(got.tokens, row.overrides[i].tokens) << i;
        EXPECT_EQ(got.raw, row.overrides[i].raw) << i;
        EXPECT_EQ(got.word, row.overrides[i].word) << i;
        // Derived from the raw value and not from the tokens, so spaces count: " t ə " has two
        // tokens but five scalar tokens.
        EXPECT_EQ(got.scalarTokens, unicodeScalarTokens(row.overrides[i].raw)) << i;
    }
}

// An element without the needed attribute or without its closing tag stays as written. In
// TwoOverridesAscending the words phoneme, ph, a, x, phoneme and "and" precede the second element,
// hence index 6, though only two words precede y in the result. NestedInnerOnly shows that the
// output is not processed again: the inner element resolves, and the sub around it stays although
// it could now be resolved. MixedQuotes shows that the closing quote need not match the opening
// one.
INSTANTIATE_TEST_SUITE_P(SsmlProcessing, SsmlDocuments,
    testing::Values(ProcessCase { "PlainText", "Hello world", "Hello world", {} },
        ProcessCase { "UnknownMarkup", "a < b and <b>bold</b>", "a < b and <b>bold</b>", {} },
        ProcessCase { "SpeakWrapperEntitiesAndPause", "<speak>Fish &amp; chips<break time='1s'/></speak>",
            "<speak>Fish &amp; chips<break time='1s'/></speak>", {} },
        ProcessCase { "PhonemeAfterOneWord", "Say <phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme>.",
            "Say tomato.", { { 1, { "təˈmeɪtoʊ" }, "təˈmeɪtoʊ", "tomato" } } },
        // The words of the sub element's markup still count: sub, alias, World, Wide, Web', WWW, sub, is.
        ProcessCase { "SubBeforePhoneme",
            "<sub alias='World Wide Web'>WWW</sub> is <phoneme ph='ɡreɪt'>great</phoneme>", "World Wide Web is great",
            { { 8, { "ɡreɪt" }, "ɡreɪt", "great" } } },
        ProcessCase {
            "SpacedPhonemes", "<phoneme ph=' t ə '>to</phoneme>", "to", { { 0, { "t", "ə" }, " t ə ", "to" } } },
        ProcessCase { "DoubleSpacesDropEmptyTokens", "<phoneme ph='t ə  m'> tom </phoneme>", " tom ",
            { { 0, { "t", "ə", "m" }, "t ə  m", "tom" } } },
        ProcessCase { "SubWithoutAliasStays", "<sub title='x'>WWW</sub>", "<sub title='x'>WWW</sub>", {} },
        ProcessCase { "ElementWithoutAttributesStays", "<phoneme>x</phoneme>", "<phoneme>x</phoneme>", {} },
        ProcessCase { "UnclosedElementStays", "<phoneme ph='x'>y and more", "<phoneme ph='x'>y and more", {} },
        ProcessCase { "UpperCaseTags", "<PHONEME PH='x'>y</PHONEME>", "y", { { 0, { "x" }, "x", "y" } } },
        ProcessCase { "MixedQuotes", "<sub alias='a b\">c</sub>", "a b", {} },
        ProcessCase { "NestedInnerOnly", "<sub alias='a'><phoneme ph='b'>c</phoneme></sub>", "<sub alias='a'>c</sub>",
            { { 3, { "b" }, "b", "c" } } },
        ProcessCase { "EmptyPhoneme", "<phoneme ph='x'></phoneme>!", "!", { { 0, { "x" }, "x", "" } } },
        ProcessCase { "EmptyPh", "<phoneme ph=''>a</phoneme>", "a", { { 0, { "" }, "", "a" } } },
        ProcessCase { "SayAsSpoken", "<say-as interpret-as='date' format='ymd'>2023-07-04</say-as>",
            "twenty twenty-three July fourth", {} },
        ProcessCase { "SayAsUnknownKeepsContent", "<say-as interpret-as='currency'> $5 </say-as>", " $5 ", {} },
        ProcessCase { "TwoOverridesAscending", "<phoneme ph='a'>x</phoneme> and <phoneme ph='b'>y</phoneme>", "x and y",
            { { 0, { "a" }, "a", "x" }, { 6, { "b" }, "b", "y" } } },
        ProcessCase { "AliasMayHoldAnAngle", "<sub alias='a<b'>c</sub>", "a<b", {} },
        ProcessCase { "InvalidUtf8PassesThrough", "\xFF<sub alias='ok'>x</sub>\xC3", "\xFFok\xC3", {} }),
    [](auto const& info) { return std::string(info.param.name); });

struct ScalarTokenCase {
    char const* name;
    std::string text;
    PhonemeTokens tokens;
};

class ScalarTokens : public testing::TestWithParam<ScalarTokenCase> { };

TEST_P(ScalarTokens, HoldOneScalarEach) { EXPECT_EQ(unicodeScalarTokens(GetParam().text), GetParam().tokens); }

// The split is by scalar, not by visible character, so a combining accent stands apart from its
// letter. An ill-formed byte becomes U+FFFD here, whereas process passes such bytes through. The
// literal is split after \xFF because b is a hex digit and would join the escape.
INSTANTIATE_TEST_SUITE_P(SsmlProcessing, ScalarTokens,
    testing::Values(ScalarTokenCase { "Empty", "", {} },
        ScalarTokenCase { "Ipa", "təˈmeɪtoʊ", { "t", "ə", "ˈ", "m", "e", "ɪ", "t", "o", "ʊ" } },
        ScalarTokenCase { "SpacesKept", " t ə ", { " ", "t", " ", "ə", " " } },
        ScalarTokenCase { "CombiningMarkApart", "e\u0301", { "e", "\u0301" } },
        ScalarTokenCase { "IllFormedIsReplacement",
            "a\xFF"
            "b",
            { "a", "\uFFFD", "b" } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SsmlProcessing, EmojiCharacters)
{
    EXPECT_TRUE(containsEmoji("\U0001F600"));
    EXPECT_TRUE(containsEmoji("\u2764\uFE0F"));
    // Unicode gives # the Emoji property, as it is the base of a keycap sequence, so the check
    // covers more than pictographs. The word index rows count # and * as words too.
    EXPECT_TRUE(containsEmoji("#"));
    EXPECT_FALSE(containsEmoji("\u00E9"));
    EXPECT_FALSE(containsEmoji(""));
}

struct WordIndexCase {
    char const* name;
    std::string prefix;
    std::int64_t index;
};

class WordIndices : public testing::TestWithParam<WordIndexCase> { };

TEST_P(WordIndices, CountTheWordsThatEndBeforeTheElement)
{
    auto const& row = GetParam();
    auto const text = row.prefix + "<phoneme ph='p'>w</phoneme>";
    EXPECT_EQ(SSMLProcessor::wordIndex(row.prefix.size(), text), row.index);
    // The same index has to come out of a full run; at() throws, and so fails the test, if no
    // override was recorded.
    EXPECT_EQ(SSMLProcessor::process(text).phoneticOverrides.at(0).wordIndex, row.index);
}

// A word that touches the element is not counted yet, so "abc" gives 0 and only the space in
// "don't " completes one. The straight apostrophe holds a word together, while the curly one
// splits it into don and t. A flag is two scalars but one word, which makes 2 with the "go" after
// it.
INSTANTIATE_TEST_SUITE_P(SsmlProcessing, WordIndices,
    testing::Values(WordIndexCase { "Empty", "", 0 }, WordIndexCase { "UnfinishedWordIsNotCounted", "abc", 0 },
        WordIndexCase { "ContractionIsOneWord", "don't ", 1 }, WordIndexCase { "InnerApostrophes", "rock'n'roll ", 1 },
        WordIndexCase { "RightQuoteSplits", "don\u2019t ", 2 }, WordIndexCase { "EmojiIsAWord", "\U0001F600 ", 1 },
        WordIndexCase { "FlagIsAWord", "\U0001F1EB\U0001F1F7 go ", 2 },
        WordIndexCase { "HashIsAWordCharacter", "# ", 1 }, WordIndexCase { "StarIsAWordCharacter", "a * b ", 3 },
        WordIndexCase { "PunctuationIsNot", "Hi, there! ", 2 }, WordIndexCase { "DigitsAndLetters", "route 66 ", 2 },
        WordIndexCase { "AccentedDecomposed", "cafe\u0301 ", 1 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SsmlProcessing, ATenMegabyteDocumentResolvesEveryElement)
{
    std::string input;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        input += "word <sub alias='alias'>x</sub> ";
        expected += "word alias ";
    }
    // The 20,000 pieces of 32 bytes take 640,000 bytes, and one unbroken word of 9,360,000 letters
    // fills the rest. More or longer pieces must stay below ten million in total, or the unsigned
    // subtraction wraps.
    auto const padding = std::string(10'000'000 - input.size(), 'a');
    auto const result = SSMLProcessor::process(input + padding);
    EXPECT_TRUE(result.text == expected + padding);
}

} // namespace
} // namespace velquor
