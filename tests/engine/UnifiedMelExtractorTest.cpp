/*
 * Pins down the mel front end that turns samples into a [1, 128, T] feature array and an int32
 * count of valid frames. An extractor is built for one band count and one window length, and that
 * window alone fixes T. extract then takes a buffer that may be shorter or longer than the window
 * and a separate valid-sample count, which decides how many frames are normalised and which
 * samples must be finite. Seeded noise covers the arithmetic and the edge cases, while a real
 * recording is compared with features computed by a numpy script.
 */
#include "engine/asr/streaming/unified/UnifiedMelExtractor.hpp"
#include "engine/asr/ASRError.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velquor::unified_mel_test {
namespace {

using lumora::coreml::MLMultiArray;

// 768 hops of 160 samples, which gives the 769 frames the tests index by, one more than the hops.
constexpr std::int64_t unifiedWindowSamples = 122880;
char const* const goForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

std::vector<float> noise(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.5F, 0.5F);
    std::vector<float> samples(count);
    for (auto& sample : samples) {
        sample = uniform(generator);
    }
    return samples;
}

float feature(MLMultiArray const& features, std::int64_t band, std::int64_t frame)
{
    std::vector<std::int64_t> const index { 0, band, frame };
    return static_cast<float>(features.value(index));
}

TEST(UnifiedMelExtractor, FramesAWindowAsTheEncoderExpects)
{
    UnifiedMelExtractor const extractor(128, unifiedWindowSamples);
    // Frames are window / 160 + 1: 122880 gives 768 + 1, 240000 gives 1500 + 1, and an empty
    // window still has one.
    EXPECT_EQ(extractor.totalFrames, 769);
    EXPECT_EQ(extractor.hopLength, 160);
    EXPECT_EQ(UnifiedMelExtractor(128, 240000).totalFrames, 1501);
    EXPECT_EQ(UnifiedMelExtractor(128, 0).totalFrames, 1);
}

TEST(UnifiedMelExtractor, NormalisesTheValidFramesOfEachBandAndZeroesTheRest)
{
    struct Case {
        std::string name;
        std::int64_t validSamples;
        std::int32_t length;
    };
    // The expected length is validSamples / 160 rounded down and held to 0 through 769. 200000 /
    // 160 is 1250, which the limit brings to 769; cutting the samples to the window first would
    // give 122880 / 160 = 768 instead.
    std::vector<Case> const cases {
        { "noValidSamples", 0, 0 },
        { "negativeValidSamples", -5, 0 },
        { "lessThanAHop", 159, 0 },
        { "oneFrameDividesByOne", 160, 1 },
        { "twoFrames", 320, 2 },
        { "moreThanTheWindow", 200000, 769 },
    };
    UnifiedMelExtractor const extractor(128, unifiedWindowSamples);
    auto const samples = noise(unifiedWindowSamples, 3);
    for (auto const& row : cases) {
        auto const [features, length] = extractor.extract(samples, row.validSamples);
        ASSERT_EQ(features->shape(), (std::vector<std::int64_t> { 1, 128, 769 })) << row.name;
        ASSERT_EQ(length->shape(), (std::vector<std::int64_t> { 1 })) << row.name;
        EXPECT_EQ(length->dataType(), lumora::coreml::MLMultiArrayDataType::int32) << row.name;
        EXPECT_EQ(length->value(0), row.length) << row.name;
        for (std::int64_t band : { 0, 64, 127 }) {
            double sum = 0.0;
            double squares = 0.0;
            for (std::int64_t t = 0; t < 769; ++t) {
                auto const value = feature(*features, band, t);
                // Padding has to be exactly zero, not merely small, and checking it here also
                // means that the sums below cover valid frames only.
                if (t >= row.length) {
                    ASSERT_EQ(value, 0.0F) << row.name << " band " << band << " frame " << t;
                }
                sum += value;
                squares += double(value) * value;
            }
            EXPECT_NEAR(sum, 0.0, 1e-3) << row.name << " band " << band;
            // The variance divides by length - 1, so two frames come out near 0.707 and -0.707,
            // whose squares add up to 1. A single frame less its own mean is 0 and has no such
            // variance to check.
            if (row.length > 1) {
                EXPECT_NEAR(squares / (row.length - 1), 1.0, 1e-3) << row.name << " band " << band;
            }
        }
    }
}

// The numpy front end of mel_reference.py over a real recording zero-padded to the window.
nlohmann::json const& goForwardReference()
{
    // A function-local static runs the script once, at first use. If the initialiser throws, the
    // static stays unset and the next call tries again.
    static nlohmann::json const reference = [] {
        lumora::test::TemporaryFolder const folder("unified-mel");
        auto const script = lumora::test::sourceTree() / "tests/engine/mel_reference.py";
        auto const output = folder.path() / "unified.json";
        auto const command = "/usr/bin/python3 '" + script.string() + "' '" + output.string() + "' unified '"
            + goForward + "' " + std::to_string(unifiedWindowSamples);
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("reference script failed: " + command);
        }
        return nlohmann::json::parse(std::ifstream(output));
    }();
    return reference;
}

TEST(UnifiedMelExtractor, MatchesTheNumpyFrontEndOnARealRecordingBandMajor)
{
    std::ifstream raw(goForward, std::ios::binary);
    std::vector<char> const bytes((std::istreambuf_iterator<char>(raw)), {});
    // Two bytes make one sample, and an odd last byte would be dropped. The memcpy takes them in
    // the host's byte order.
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    std::vector<float> window(unifiedWindowSamples, 0.0F);
    // Stops at the shorter of the two: a short recording leaves zeros at the end of the window, a
    // long one is cut.
    for (std::size_t i = 0; i < pcm.size() && i < window.size(); ++i) {
        window[i] = float(pcm[i]) / 32768.0F;
    }
    auto const& reference = goForwardReference();
    auto const validSamples = reference.at("validSamples").get<std::int64_t>();
    ASSERT_EQ(validSamples, static_cast<std::int64_t>(pcm.size()));

    auto const [features, length] = UnifiedMelExtractor(128, unifiedWindowSamples).extract(window, validSamples);
    EXPECT_EQ(length->value(0), reference.at("validFrames").get<double>());
    auto const& rows = reference.at("features");
    // Stored band-major: element [0, b, t] at b x 769 + t of the contiguous memory.
    auto const* memory = static_cast<float const*>(features->dataPointer());
    double worst = 0.0;
    for (std::int64_t b = 0; b < 128; ++b) {
        for (std::int64_t t = 0; t < 769; ++t) {
            auto const expected = rows[std::size_t(b)][std::size_t(t)].get<double>();
            worst = std::max(worst, std::abs(memory[b * 769 + t] - expected));
        }
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(UnifiedMelExtractor, FramesSamplesOfAnyLengthToTheWindow)
{
    UnifiedMelExtractor const extractor(128, unifiedWindowSamples);
    auto const samples = noise(40000, 5);
    std::vector<float> padded = samples;
    padded.resize(unifiedWindowSamples, 0.0F);
    auto const [shortFeatures, shortLength] = extractor.extract(samples, 40000);
    auto const [paddedFeatures, paddedLength] = extractor.extract(padded, 40000);
    EXPECT_EQ(shortFeatures->shape(), paddedFeatures->shape());
    // Flat index i is band i / 769, frame i % 769, so 770 is band 1, frame 1. Equality is exact
    // because samples that are not supplied must count as zeros.
    for (std::int64_t i = 0; i < shortFeatures->count(); ++i) {
        ASSERT_EQ(shortFeatures->value(i), paddedFeatures->value(i)) << "band " << i / 769 << " frame " << i % 769;
    }
    // The length follows the count passed in, not the buffer: 1000 / 160 gives 6 frames even with
    // no samples at all.
    auto const [emptyFeatures, emptyLength] = extractor.extract({}, 1000);
    EXPECT_EQ(emptyFeatures->shape(), (std::vector<std::int64_t> { 1, 128, 769 }));
    EXPECT_EQ(emptyLength->value(0), 6);
    auto const longer = noise(200000, 6);
    EXPECT_EQ(extractor.extract(longer, 200000).first->shape(), (std::vector<std::int64_t> { 1, 128, 769 }));
}

TEST(UnifiedMelExtractor, RefusesANonFiniteValidSampleAndIgnoresOnePastThem)
{
    UnifiedMelExtractor const extractor(128, 16000);
    for (float const bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        auto samples = noise(16000, 7);
        samples[100] = bad;
        try {
            (void)extractor.extract(samples, 16000);
            ADD_FAILURE() << bad << ": no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::invalidAudioData);
        }
        // Sample 100 lies past the 50 valid ones, so it must not raise the error; 50 samples are
        // less than a hop, hence length 0.
        auto const [features, length] = extractor.extract(samples, 50);
        EXPECT_EQ(length->value(0), 0);
        samples[100] = 0.0F;
        // Now the bad sample sits beyond the 8000 valid ones. Had it entered a frame, a non-finite
        // value would show up in the features.
        samples[12000] = bad;
        auto const [tailFeatures, tailLength] = extractor.extract(samples, 8000);
        for (std::int64_t i = 0; i < tailFeatures->count(); ++i) {
            ASSERT_TRUE(std::isfinite(tailFeatures->value(i))) << i;
        }
    }
}

TEST(UnifiedMelExtractor, RefusesAWindowItCouldNotHold)
{
    struct Case {
        std::string name;
        std::int64_t nMels;
        std::int64_t windowSamples;
        std::string message;
    };
    // Each row must fail in the constructor, before there are samples to extract. 1099511627776 is
    // 2^40.
    std::vector<Case> const cases {
        { "twoToTheFortySamples", 128, std::int64_t { 1 } << 40,
            "Unified mel window of 1099511627776 samples is too long" },
        { "negativeWindow", 128, -1, "Unified mel window must not be negative, got -1" },
        { "noBands", 0, 16000, "Unified mel bands must be positive, got 0" },
    };
    for (auto const& row : cases) {
        try {
            UnifiedMelExtractor const extractor(row.nMels, row.windowSamples);
            ADD_FAILURE() << row.name << ": no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.detail(), row.message) << row.name;
        }
    }
}

} // namespace
} // namespace velquor::unified_mel_test
