/*
 * Pins down the symbol table and the encoder that turns phoneme text into token ids, then the
 * constants and error texts that go with them. The ids expected here are positions in the symbol
 * table, so a moved symbol shows up both in the table checks and in the encoding cases.
 */
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {
namespace {

TEST(StyleTTS2TextCleanerTest, TableHoldsTheCombinedApostropheAsOneSymbol)
{
    EXPECT_EQ(StyleTTS2TextCleaner::vocabularySize(), 177);
    ASSERT_EQ(StyleTTS2TextCleaner::symbols().size(), 177U);
    // A dictionary as large as the symbol list means that no symbol occurs twice, so each one has
    // an id of its own.
    EXPECT_EQ(StyleTTS2TextCleaner::dictionary().size(), 177U);
    // The mark belongs to the apostrophe and forms one entry with it. Were it split in two, the
    // entries after it would move and the table would no longer have 177.
    EXPECT_EQ(StyleTTS2TextCleaner::symbols()[174], "'\u0329");
    EXPECT_EQ(StyleTTS2TextCleaner::symbols()[175], "'");
    EXPECT_EQ(StyleTTS2TextCleaner::symbols()[176], "\u1D7B");
    EXPECT_EQ(StyleTTS2TextCleaner::symbols()[78], "\u00E7");
}

// Text is matched by whole user-perceived characters. An n with a mark below is looked up as one
// character, is not found and adds nothing, not even the id of a plain n. A c followed by a
// combining cedilla matches the composed letter, id 78.
TEST(StyleTTS2TextCleanerTest, EncodesClustersAndSkipsWhatIsNotASymbol)
{
    struct Case {
        char const* name;
        std::string phonemes;
        bool prependPad;
        std::vector<std::int32_t> ids;
    };
    // The pad is added even to empty text when asked for. Unknown characters are skipped without a
    // placeholder, so the result can be shorter than the text: six characters in the digits case
    // leave two ids.
    std::vector<Case> const cases {
        { "empty with the pad", "", true, { 0 } },
        { "empty without the pad", "", false, {} },
        { "two letters", "ab", true, { 0, 43, 44 } },
        { "n with a vertical line below is one unknown character", "n\u0329", false, {} },
        { "the apostrophe with a vertical line below", "'\u0329", false, { 174 } },
        { "the lone apostrophe", "'", false, { 175 } },
        { "c with a combining cedilla equals the composed letter", "c\u0327", false, { 78 } },
        { "space", " ", false, { 16 } },
        { "digits, tabs and new lines add nothing", "a1\t2\nb", false, { 43, 44 } },
        { "punctuation and the last symbol", ";\u201D\u1D7B", false, { 1, 15, 176 } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StyleTTS2TextCleaner::encode(c.phonemes, c.prependPad), c.ids) << c.name;
    }
}

TEST(StyleTTS2ConstantsTest, BucketsAndTheChunkLimitAgree)
{
    EXPECT_EQ(StyleTTS2Constants::bucketTokenSizes, (std::array<int, 3> { 64, 128, 256 }));
    // One below the largest bucket, which leaves room for the leading pad: 255 + 1 = 256.
    EXPECT_EQ(StyleTTS2Constants::maxPhonemeChunkChars, 255);
    EXPECT_EQ(StyleTTS2Constants::defaultBertTokens, 57);
    EXPECT_EQ(StyleTTS2Constants::hopSamples, StyleTTS2Constants::melHopLength);
}

TEST(StyleTTS2ErrorTest, DescriptionsPutEachPayloadInItsPlace)
{
    struct Case {
        char const* name;
        StyleTTS2Error error;
        std::string description;
    };
    // Errors with two payloads use two different values, so swapped arguments would change the
    // text. The bucket error is given only the count and supplies the limit of 256 itself.
    std::vector<Case> const cases {
        { "model file not found", StyleTTS2Error::modelFileNotFound("bert_fp16.mlmodelc"),
            "StyleTTS2 model file not found: bert_fp16.mlmodelc" },
        { "corrupted model", StyleTTS2Error::corruptedModel("bert_fp16.mlmodelc", "bad header"),
            "StyleTTS2 model appears corrupted: bert_fp16.mlmodelc (bad header)" },
        { "download failed", StyleTTS2Error::downloadFailed("offline"), "StyleTTS2 download failed: offline" },
        { "unsupported reference audio", StyleTTS2Error::unsupportedReferenceAudio("empty"),
            "StyleTTS2 reference audio could not be loaded: empty" },
        { "text too long", StyleTTS2Error::textTooLong(300, 256),
            "Text produced 300 tokens; StyleTTS2 max bucket holds 256." },
        { "no bucket", StyleTTS2Error::noBucketAvailable(300),
            "No StyleTTS2 token-axis bucket fits 300 tokens (max bucket = 256)." },
        { "no bucket for a negative count", StyleTTS2Error::noBucketAvailable(-4),
            "No StyleTTS2 token-axis bucket fits -4 tokens (max bucket = 256)." },
        { "phonemization failed", StyleTTS2Error::phonemizationFailed("no lexicon"),
            "StyleTTS2 phonemization failed: no lexicon" },
        { "inference failed", StyleTTS2Error::inferenceFailed("bert", "expected 2 outputs, got 3"),
            "StyleTTS2 bert inference failed: expected 2 outputs, got 3" },
        { "invalid tensor shape", StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, 128]", "[1, 512, 64]"),
            "StyleTTS2 bert.d_en tensor shape mismatch: expected [1, C, 128], got [1, 512, 64]" },
        { "not initialized", StyleTTS2Error::notInitialized(),
            "StyleTTS2 manager has not been initialized. Call initialize() first." },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description) << c.name;
        // what() must carry the same text, for callers that catch the error as a standard
        // exception.
        EXPECT_EQ(std::string(c.error.what()), c.description) << c.name;
    }
}

} // namespace
} // namespace velquor
