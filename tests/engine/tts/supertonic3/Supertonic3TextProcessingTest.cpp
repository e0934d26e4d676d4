/*
 * Pins down how text becomes model input: the chunker cuts it into pieces, preprocessing
 * normalises a piece and wraps it in language tags, and a processor built on an indexer table
 * turns pieces into fixed-width rows of ids with a mask. Chunks and tagged texts are compared
 * whole, so one stray space or mark fails a case. The last test builds its own small table, which
 * makes each expected id computable by hand.
 */
#include "engine/tts/supertonic3/Supertonic3TextProcessing.hpp"

#include "engine/HubFixture.hpp"
#include "engine/tts/supertonic3/Supertonic3Types.hpp"
#include "platform/text/TextFolding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

using Chunks = std::vector<std::string>;

TEST(Supertonic3TextChunker, CutsAtParagraphsSentencesCommasThenSpaces)
{
    struct Case {
        char const* name;
        std::string text;
        // Counted in characters and inclusive: "three four" is exactly 10 under a limit of 10, and
        // the accented case is 7 characters but 13 bytes under a limit of 7.
        std::int64_t limit;
        Chunks expected;
    };
    std::string const word(100, 'w');
    // Pieces are joined again while they fit. Under 26, "alpha beta, gamma delta" has 23
    // characters and ", epsilon zeta" would make 37, so a new chunk starts and the comma at the
    // cut is dropped. Text with no place to cut may exceed the limit.
    std::vector<Case> const cases {
        { "blank", " \n \n\t ", 70, {} },
        { "short text with sentences and a line break stays whole", "  One. Two!\nThree?  ", 70,
            { "One. Two!\nThree?" } },
        { "two short paragraphs never merge", "Hi.\n  \nThere.", 70, { "Hi.", "There." } },
        { "no split after Dr.", "Dr. Smith arrived. He sat down.", 20, { "Dr. Smith arrived.", "He sat down." } },
        { "p.m. is no abbreviation", "At 5 p.m. Then we left.", 13, { "At 5 p.m.", "Then we left." } },
        { "a spaced Dr . still counts", "Wait Dr . Go now please.", 12, { "Wait Dr . Go", "now please." } },
        { "long sentence at commas, rejoined while they fit", "alpha beta, gamma delta, epsilon zeta, eta", 26,
            { "alpha beta, gamma delta", "epsilon zeta, eta" } },
        { "long clause at spaces", "one two three four five six", 10, { "one two", "three four", "five six" } },
        { "a long word stays whole", "go " + word + " now", 70, { "go", word, "now" } },
        { "only ! and ? split", "Yes! Really? Ok.", 8, { "Yes!", "Really?", "Ok." } },
        { "a full stop without space never splits", "Pi is 3.14 and a.b is fine here", 12,
            { "Pi is 3.14", "and a.b is", "fine here" } },
        { "Japanese without breaks stays one long chunk",
            "\u3053\u308c\u306f\u9577\u3044\u6587\u3067\u3059\u3002\u3053\u308c\u306f\u9577\u3044\u6587\u3067\u3059"
            "\u3002",
            5,
            { "\u3053\u308c\u306f\u9577\u3044\u6587\u3067\u3059\u3002\u3053\u308c\u306f\u9577\u3044\u6587\u3067\u3059"
              "\u3002" } },
        { "characters, not bytes", "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9", 7,
            { "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Supertonic3TextChunker::chunk(c.text, c.limit), c.expected);
    }
}

TEST(Supertonic3UnicodeProcessor, PreprocessingNormalisesAndTags)
{
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    };
    // The closing full stop goes inside the tags, and only when there is text left that lacks an
    // ending: emoji alone leave the tags empty.
    std::vector<Case> const cases {
        { "a full stop added", "Hello", "<en>Hello.</en>" },
        { "an exclamation kept", "Hello!", "<en>Hello!</en>" },
        { "curly quotes straightened count as closing", "He said \u201chi\u201d", "<en>He said \"hi\"</en>" },
        { "space before marks", "Tea , please .", "<en>Tea, please.</en>" },
        { "brackets and slash to spaces", "Look at [this] / that", "<en>Look at this that.</en>" },
        { "at and e.g.", "Email me @ home, e.g., now", "<en>Email me at home, for example, now.</en>" },
        { "emoji removed", "Hi \U0001F600 there", "<en>Hi there.</en>" },
        { "emoji only", "\U0001F600\U0001F600", "<en></en>" },
        { "decomposed and dashed", "caf\u00e9 \u2014 ok", "<en>cafe\u0301 - ok.</en>" },
        { "doubled quotes collapse", "say \"\"\"yes\"", "<en>say \"yes\"</en>" },
        { "newlines and tabs collapse", " a\n\n\tb ", "<en>a b.</en>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Supertonic3UnicodeProcessor::preprocess(c.text, "en"), c.expected);
    }
    // Hangul is decomposed like accented letters: the single syllable U+D55C becomes the three
    // jamo U+1112, U+1161 and U+11AB.
    EXPECT_EQ(Supertonic3UnicodeProcessor::preprocess("\ud55c", "ko"), "<ko>\u1112\u1161\u11ab.</ko>");
    // "EN" is refused as well, so tags are matched by exact case, and the error carries the tag as
    // it was passed in.
    for (auto const* language : { "xx", "EN" }) {
        SCOPED_TRACE(language);
        auto const error
            = test::thrownBy<Supertonic3Error>([&] { Supertonic3UnicodeProcessor::preprocess("Hello", language); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::unsupportedLanguage);
        EXPECT_EQ(error.subject(), language);
    }
}

TEST(Supertonic3UnicodeProcessor, IdsComeFromTheIndexerWithinOneFixedRow)
{
    // Scalar i has id i + 1000 up to "z"; anything above is past the indexer.
    std::vector<std::int64_t> indexer;
    // 'z' is 122, so the table has 123 entries. The offset of 1000 keeps real ids apart from the
    // padding id 0 and the -1 of an unmapped scalar.
    for (std::int64_t i = 0; i <= 'z'; ++i) {
        indexer.push_back(i + 1000);
    }
    Supertonic3UnicodeProcessor const processor(indexer);

    auto const short_ = processor.process({ "Hi \u00e9" }, { "en" });
    auto const& row = short_.textIds.at(0);
    ASSERT_EQ(row.size(), 128U);
    EXPECT_EQ(row[0], '<' + 1000);
    EXPECT_EQ(row[4], 'H' + 1000);
    EXPECT_EQ(row[8], -1) << "U+0301 lies past the indexer";
    auto const length = 15; // "<en>" + "Hi e" + U+0301 + "." + "</en>"
    EXPECT_EQ(row[length - 1], '>' + 1000);
    EXPECT_EQ(row[length], 0);
    auto const& mask = short_.textMask.at(0);
    ASSERT_EQ(mask.size(), 128U);
    EXPECT_EQ(mask[length - 1], 1.0F);
    EXPECT_EQ(mask[length], 0.0F);

    // Tags, 200 letters and the added full stop make 210 scalars. The row keeps the first 128, so
    // it ends inside the letters and its mask has no padding.
    auto const long_ = processor.process({ std::string(200, 'a') }, { "en" });
    EXPECT_EQ(long_.textIds.at(0).back(), 'a' + 1000) << "the closing tag is cut off";
    EXPECT_EQ(std::count(long_.textMask.at(0).begin(), long_.textMask.at(0).end(), 1.0F), 128);

    // Texts and languages are paired by position, so their counts must agree; a mismatch is a
    // caller error of another type than an unknown language.
    EXPECT_THROW(processor.process({ "a", "b" }, { "en" }), std::invalid_argument);
    EXPECT_THROW(processor.process({ "a" }, { "xx" }), Supertonic3Error);
}

} // namespace
} // namespace velquor
