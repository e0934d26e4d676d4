/*
 * Covers loading a streaming configuration from JSON and checking it before use. Reading is
 * lenient about single keys, where a missing or unusable value takes a default, and strict about
 * the document, which has to exist, parse and be an object. Whether the numbers make sense is left
 * to validate(), which reports the field, its limit and the value. Two sets of defaults are at
 * work: a default-constructed object describes 2240 ms chunks, an empty JSON object 1120 ms ones.
 */
#include "engine/asr/streaming/NemotronStreamingConfig.hpp"
#include "engine/HubFixture.hpp"
#include "engine/asr/ASRError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velquor::nemotron_streaming_config_test {
namespace {

using Shape = std::vector<std::int64_t>;

class NemotronStreamingConfigTest : public ::testing::Test {
protected:
    NemotronStreamingConfig read(std::string const& json)
    {
        auto const file = folder.path() / "metadata.json";
        test::writeFile(file, json);
        return NemotronStreamingConfig::from(file);
    }

    lumora::test::TemporaryFolder folder { "nemotron-config" };
};

TEST_F(NemotronStreamingConfigTest, MissingOrUnusableKeysTakeThe1120msValuesWhileThePlainDefaultsAre2240ms)
{
    // 224 frames give 2240 ms, 224 + 9 = 233 total frames and 224 * 160 = 35840 samples. Code that
    // builds the object directly gets chunks twice as long as code that reads an empty object.
    NemotronStreamingConfig const plain;
    EXPECT_EQ(plain.chunkMelFrames, 224);
    EXPECT_EQ(plain.chunkMs, 2240);
    EXPECT_EQ(plain.totalMelFrames, 233);
    EXPECT_EQ(plain.chunkSamples(), 35840);

    struct Row {
        char const* name;
        char const* json;
        std::function<void(NemotronStreamingConfig const&)> expect;
    };
    Row const rows[] = {
        { "an empty object", "{}",
            [](auto const& c) {
                // The fields are compared as one list, so their order has to match the order of
                // the numbers below.
                EXPECT_EQ(
                    (std::vector { c.sampleRate, c.melFeatures, c.chunkMelFrames, c.chunkMs, c.preEncodeCache,
                        c.totalMelFrames, c.vocabSize, c.blankIdx, c.encoderDim, c.decoderHidden, c.decoderLayers }),
                    (std::vector<std::int64_t> { 16000, 128, 112, 1120, 9, 121, 1024, 1024, 1024, 640, 2 }));
                EXPECT_EQ(c.cacheChannelShape, (Shape { 1, 24, 70, 1024 }));
                EXPECT_EQ(c.cacheTimeShape, (Shape { 1, 24, 1024, 8 }));
                EXPECT_EQ(c.chunkSamples(), 17920);
            } },
        { "chunk_ms alone derives nothing", R"({"chunk_ms": 560})",
            [](auto const& c) {
                // 560 ms would match 56 frames, yet the frames stay at 112 and the total at 121:
                // the duration is stored as given and nothing is worked out from it.
                EXPECT_EQ(c.chunkMs, 560);
                EXPECT_EQ(c.chunkMelFrames, 112);
                EXPECT_EQ(c.totalMelFrames, 121);
            } },
        { "16000.0 is whole", R"({"sample_rate": 16000.0, "mel_features": 80})",
            [](auto const& c) {
                EXPECT_EQ(c.sampleRate, 16000);
                EXPECT_EQ(c.melFeatures, 80);
            } },
        { "16000.5 is not", R"({"sample_rate": 16000.5, "decoder_layers": 1})",
            [](auto const& c) {
                // A fraction is not rounded. The key falls back by itself, and its neighbour
                // decoder_layers is still taken.
                EXPECT_EQ(c.sampleRate, 16000);
                EXPECT_EQ(c.decoderLayers, 1);
            } },
        { "a string is not a number", R"({"sample_rate": "8000", "vocab_size": null, "blank_idx": true})",
            [](auto const& c) {
                EXPECT_EQ(c.sampleRate, 16000);
                EXPECT_EQ(c.vocabSize, 1024);
                EXPECT_EQ(c.blankIdx, 1024);
            } },
        { "a number past 64 bits", R"({"chunk_mel_frames": 9223372036854775808, "encoder_dim": 1e300})",
            [](auto const& c) {
                // 9223372036854775808 is 2^63, one past the largest signed 64-bit value. Both
                // numbers are dropped for the defaults, not clamped or wrapped.
                EXPECT_EQ(c.chunkMelFrames, 112);
                EXPECT_EQ(c.encoderDim, 1024);
            } },
        { "a string in a shape", R"({"cache_time_shape": [1, "24", 1024, 8]})",
            [](auto const& c) {
                // Leaving out just the string would give three dimensions, 1, 1024 and 8, and fail
                // here.
                EXPECT_EQ(c.cacheTimeShape, (Shape { 1, 24, 1024, 8 }));
            } },
        { "a shape of any length", R"({"cache_time_shape": [2, 3], "cache_channel_shape": [4.0]})",
            [](auto const& c) {
                // Reading does not compare the number of dimensions with the default's four, and
                // 4.0 counts as whole in a shape too.
                EXPECT_EQ(c.cacheTimeShape, (Shape { 2, 3 }));
                EXPECT_EQ(c.cacheChannelShape, (Shape { 4 }));
            } },
        { "unknown keys", R"({"chunk_mel_frames": 56, "total_mel_frames": 65, "model": "x"})",
            [](auto const& c) {
                // The total is spelled out in the document, while the sample count follows the
                // frames: 56 * 160 = 8960.
                EXPECT_EQ(c.chunkMelFrames, 56);
                EXPECT_EQ(c.totalMelFrames, 65);
                EXPECT_EQ(c.chunkSamples(), 8960);
            } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        row.expect(read(row.json));
    }
}

TEST_F(NemotronStreamingConfigTest, OnlyAnObjectIsAConfiguration)
{
    // An array parses but is not an object, so it gets the ASR error. The bare values and broken
    // texts below end in the JSON decoder's exception, and an absent file in a file error.
    try {
        (void)read("[1, 2]");
        ADD_FAILURE() << "an array was read";
    } catch (ASRError const& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "ASR processing failed: Invalid metadata.json format");
    }
    for (char const* bare : { "35840", "\"metadata\"", "null", "{", "" }) {
        EXPECT_THROW((void)read(bare), lumora::json::JsonDecodeError) << bare;
    }
    EXPECT_THROW((void)NemotronStreamingConfig::from(folder.path() / "absent.json"), lumora::files::FileError);
}

TEST_F(NemotronStreamingConfigTest, ValidationNamesTheFieldAndValueThatNoTensorCouldHold)
{
    // Both sets of defaults have to pass, the 2240 ms one and the 1120 ms one.
    EXPECT_NO_THROW(NemotronStreamingConfig {}.validate());
    EXPECT_NO_THROW(read("{}").validate());
    struct Row {
        char const* name;
        std::function<void(NemotronStreamingConfig&)> change;
        char const* message;
    };
    // Each row spoils one field of the plain defaults, which is why the cache limit reads 233 and
    // 234 is the first value past it. INT64_MAX / 100 frames fit in 64 bits, but 160 times as many
    // samples do not. In the last row even the byte count overflows: 2 layers of INT64_MAX / 2
    // still fit, four bytes for each element do not.
    Row const rows[] = {
        { "no bands", [](auto& c) { c.melFeatures = 0; },
            "NemotronStreamingConfig.melFeatures must be at least 1, got 0" },
        { "negative chunk", [](auto& c) { c.chunkMelFrames = -4; },
            "NemotronStreamingConfig.chunkMelFrames must be at least 1, got -4" },
        { "no layers", [](auto& c) { c.decoderLayers = 0; },
            "NemotronStreamingConfig.decoderLayers must be at least 1, got 0" },
        { "a pre-encode cache past the input", [](auto& c) { c.preEncodeCache = 234; },
            "NemotronStreamingConfig.preEncodeCache must be between 0 and totalMelFrames (233), got 234" },
        { "chunkSamples overflows", [](auto& c) { c.chunkMelFrames = INT64_MAX / 100; },
            "NemotronStreamingConfig.chunkMelFrames must be at most 2^63 / 160 (chunkSamples overflows), got "
            "92233720368547758" },
        { "a blank past 32 bits", [](auto& c) { c.blankIdx = 4294967296; },
            "NemotronStreamingConfig.blankIdx must be within 32 bits, got 4294967296" },
        { "a cache past 2^31 bytes",
            [](auto& c) {
                // 24 * 70 * 327680 is 550502400 elements, or 2202009600 bytes of float32, just
                // over the limit of 2147483648.
                c.cacheChannelShape = { 1, 24, 70, 1024 * 320 };
            },
            "NemotronStreamingConfig.cacheChannelShape must be at most 2^31 bytes of float32, got [1, 24, 70, "
            "327680]" },
        { "a cache shape with a zero",
            [](auto& c) {
                // A zero makes the product 0 bytes, which a size limit alone would accept, so each
                // dimension needs its own check.
                c.cacheTimeShape = { 1, 0, 8 };
            },
            "NemotronStreamingConfig.cacheTimeShape must be of dimensions at least 1, got [1, 0, 8]" },
        { "no cache dimensions", [](auto& c) { c.cacheTimeShape = {}; },
            "NemotronStreamingConfig.cacheTimeShape must be a shape of at least one dimension, got []" },
        { "a state past 2^31 bytes", [](auto& c) { c.decoderHidden = INT64_MAX / 2; },
            "NemotronStreamingConfig.decoderHidden must be at most 2^31 bytes of state, got 2 layers of "
            "4611686018427387903" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new configuration for each row keeps one row's bad value from being reported in the
        // next.
        NemotronStreamingConfig config;
        row.change(config);
        try {
            config.validate();
            ADD_FAILURE() << "accepted";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            // detail() is the message without the "ASR processing failed: " prefix that what()
            // puts in front.
            EXPECT_EQ(error.detail(), row.message);
        }
    }
}

} // namespace
} // namespace velquor::nemotron_streaming_config_test
