/*
 * Checks the value types around the model: names that map to voices and variants, the JSON
 * configuration, voice style files and the wording of errors. The configuration is parsed from
 * strings in memory, while styles are written to a temporary folder first, because loading takes a
 * path and derives the style's name from it. Failures are told apart by exception type, kind and
 * detail, and messages are mostly compared in full, so rewording one means changing its
 * expectation here.
 */
#include "engine/tts/supertonic3/Supertonic3Types.hpp"

#include "engine/HubFixture.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;

TEST(Supertonic3Types, VoicesVariantsAndQuantizationsNameTheirFiles)
{
    // Two lookups with different strictness: supertonic3VoiceNamed finds "f3" despite its lower
    // case, while supertonic3Voice accepts the exact spelling alone and answers nullopt otherwise.
    EXPECT_EQ(supertonic3VoiceNamed("f3"), Supertonic3Voice::f3);
    EXPECT_EQ(supertonic3Voice("f3"), std::nullopt);
    EXPECT_EQ(supertonic3Voice("M5"), Supertonic3Voice::m5);
    EXPECT_EQ(fileName(Supertonic3Voice::m1), "voice_styles/M1.json");
    EXPECT_EQ(defaultSupertonic3Voice, Supertonic3Voice::m1);
    EXPECT_EQ(Supertonic3VectorEstimator::defaults().variantName(), "ane-int4");
    EXPECT_EQ(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int6).variantName(), "dyn-int6");
    // A vector estimator need not have a variant name, so callers must handle nullopt here.
    EXPECT_EQ(Supertonic3VectorEstimator::fp16Dynamic().variantName(), std::nullopt);
    EXPECT_EQ(supertonic3Quantization("int8"), Supertonic3Quantization::int8);
    EXPECT_EQ(supertonic3Quantization("INT8"), std::nullopt);
    EXPECT_NE(
        Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int4), Supertonic3VectorEstimator::defaults());
}

TEST(Supertonic3Types, ConfigurationReadsOnlyWholeAndUsableFiles)
{
    struct Case {
        char const* name;
        std::string json;
        // With nullopt, parsing has to throw std::runtime_error instead of returning a partly
        // filled configuration.
        std::optional<Supertonic3Config> expected;
    };
    // Takes the inner members of the two objects without their braces, so a case can spoil one
    // object and keep the other good. The "extra" key is in each file built here and must be
    // ignored.
    auto const file = [](std::string const& ae, std::string const& ttl) {
        return R"({"ae": {)" + ae + R"(}, "ttl": {)" + ttl + R"(}, "extra": 1})";
    };
    std::string const goodTtl = R"("chunk_compress_factor": 4, "latent_dim": 32)";
    std::string const goodAe = R"("sample_rate": 24000, "base_chunk_size": 256)";
    // The last two cases have factors that are positive but whose product is too large: 2000000000
    // * 4 is 8000000000, above the signed 32-bit maximum of 2147483647, and 65536 * 65536 is 2^32,
    // which would wrap to 0 in 32 bits. Checking each number by itself would miss both.
    std::vector<Case> const cases {
        { "four keys and an extra one", file(goodAe, goodTtl), Supertonic3Config { { 24000, 256 }, { 4, 32 } } },
        { "no latent_dim", file(goodAe, R"("chunk_compress_factor": 4)"), std::nullopt },
        { "a string for a number", file(R"("sample_rate": "44100", "base_chunk_size": 256)", goodTtl), std::nullopt },
        { "not JSON", "ae=1", std::nullopt },
        { "base chunk size 0", file(R"("sample_rate": 44100, "base_chunk_size": 0)", goodTtl), std::nullopt },
        { "compress factor 0", file(goodAe, R"("chunk_compress_factor": 0, "latent_dim": 24)"), std::nullopt },
        { "negative latent", file(goodAe, R"("chunk_compress_factor": 6, "latent_dim": -24)"), std::nullopt },
        { "frame samples past 32 bits", file(R"("sample_rate": 44100, "base_chunk_size": 2000000000)", goodTtl),
            std::nullopt },
        { "channels past 32 bits", file(goodAe, R"("chunk_compress_factor": 65536, "latent_dim": 65536)"),
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(Supertonic3Config::fromJSON(c.json), *c.expected);
        } else {
            EXPECT_THROW(Supertonic3Config::fromJSON(c.json), std::runtime_error);
        }
    }
    // Writing and reading must agree on key names and nesting, or the defaults would not survive
    // the round trip.
    EXPECT_EQ(Supertonic3Config::fromJSON(Supertonic3Config::defaults().toJSON()), Supertonic3Config::defaults());
}

// Builds a style file whose dims are written as given, independent of the data: three ttl values
// stand under [1, 50, 256], which would describe 12800. This keeps the files tiny, and it works
// because loading compares the declared dims with the expected ones.
std::string styleFile(std::vector<std::int64_t> const& ttlDims, std::vector<std::int64_t> const& dpDims)
{
    Supertonic3VoiceStyleData data { { { { { 1.5F, 2.5F } }, { { 3.5F } } }, ttlDims, "float32" },
        { { { { 4.5F } } }, dpDims, "float32" } };
    return data.toJSON();
}

TEST(Supertonic3Types, VoiceStylesLoadTheirDeclaredShapesOnly)
{
    lumora::test::TemporaryFolder folder { "supertonic3-styles" };
    // Writes the file and returns its path, so a call can stand directly as the argument of load.
    // The cases below reuse X.json, which is why each is written and loaded in the same iteration.
    auto const at = [&](std::string const& name, std::string const& content) {
        test::writeFile(folder / "voice_styles" / name, content);
        return folder / "voice_styles" / name;
    };
    auto const style = Supertonic3VoiceStyle::load(at("M1.json", styleFile({ 1, 50, 256 }, { 1, 8, 16 })));
    // The name is the file name without its extension.
    EXPECT_EQ(style.name, "M1");
    // The nested rows are flattened in reading order, and rows of unequal length are accepted:
    // {1.5, 2.5} and {3.5} give three values.
    EXPECT_EQ(style.ttlValues, (std::vector<float> { 1.5F, 2.5F, 3.5F }));
    EXPECT_EQ(style.ttlDims, (std::vector<std::int64_t> { 1, 50, 256 }));
    EXPECT_EQ(style.dpValues, (std::vector<float> { 4.5F }));

    struct Case {
        char const* name;
        std::string content;
        Supertonic3Error::Kind kind;
        std::string description;
    };
    std::vector<Case> const cases {
        { "ttl dims of another width", styleFile({ 1, 50, 128 }, { 1, 8, 16 }),
            Supertonic3Error::Kind::voiceStyleShapeMismatch,
            "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 50, 128]" },
        { "dp dims one short", styleFile({ 1, 50, 256 }, { 8, 16 }), Supertonic3Error::Kind::voiceStyleShapeMismatch,
            "Supertonic3 voice style style_dp shape mismatch: expected [1, 8, 16], got [8, 16]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const error
            = test::thrownBy<Supertonic3Error>([&] { Supertonic3VoiceStyle::load(at("X.json", c.content)); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(std::string(error.what()), c.description);
    }
    // Unparsable content and an absent file share one kind; the "decode: " prefix of the detail is
    // what separates them.
    auto const notJSON
        = test::thrownBy<Supertonic3Error>([&] { Supertonic3VoiceStyle::load(at("bad.json", "{not json")); });
    EXPECT_EQ(notJSON.kind(), Supertonic3Error::Kind::voiceStyleLoadFailed);
    EXPECT_TRUE(notJSON.detail().starts_with("decode: ")) << notJSON.detail();
    auto const absent
        = test::thrownBy<Supertonic3Error>([&] { Supertonic3VoiceStyle::load(folder / "voice_styles" / "none.json"); });
    EXPECT_EQ(absent.kind(), Supertonic3Error::Kind::voiceStyleLoadFailed);
    EXPECT_FALSE(absent.detail().empty());
    EXPECT_FALSE(absent.detail().starts_with("decode: "));
}

TEST(Supertonic3Types, ErrorsDescribeThemselves)
{
    auto const unsupported = std::string(Supertonic3Error::unsupportedLanguage("xx").what());
    // Only the two ends of the language list are compared; the count of 32 below covers a language
    // lost or added in between.
    EXPECT_TRUE(unsupported.starts_with("Supertonic3 unsupported language 'xx'. Available: en, ko, ja, ar, "));
    EXPECT_TRUE(unsupported.ends_with(", uk, vi, na")) << unsupported;
    EXPECT_EQ(Supertonic3Constants::availableLanguages.size(), 32U);
    // The actual length comes first and the limit second; both are integers, so swapped arguments
    // would compile and show only in this text.
    EXPECT_EQ(std::string(Supertonic3Error::textTooLong(80, 70).what()),
        "Supertonic3 input chunk has 80 chars; max chunk length is 70.");
    EXPECT_EQ(std::string(Supertonic3Error::corruptedModel("Vocoder.mlmodelc", "bad").what()),
        "Supertonic3 model appears corrupted: Vocoder.mlmodelc (bad)");
    EXPECT_EQ(std::string(Supertonic3Error::invalidTensorShape("makeFloat32", "4 (shape [2, 2])", "3").what()),
        "Supertonic3 makeFloat32 tensor shape mismatch: expected 4 (shape [2, 2]), got 3");
    EXPECT_EQ(std::string(Supertonic3Error::notInitialized().what()),
        "Supertonic3 manager has not been initialized. Call initialize() first.");
    // The same compress factor scales both products, so changing it alters the latent channels and
    // the samples per frame together. 3072 is also the frame length that supertonic3FrameCodes
    // steps by.
    EXPECT_EQ(Supertonic3Constants::latentDim * Supertonic3Constants::chunkCompressFactor, 144);
    EXPECT_EQ(Supertonic3Constants::baseChunkSize * Supertonic3Constants::chunkCompressFactor, 3072);
}

} // namespace
} // namespace velquor
