/*
 * Checks the sliding window settings, their validation, the tokens of an update and the texts of
 * the errors. Most tests are tables: a row holds an input and the expected result, and one
 * parameterised body compares them. Geometry rows are built with windowGeometry and judged through
 * windowRefusal, which turns the outcome of validate() into a string, so accepted and refused
 * settings fit one table. Doubles are compared exactly, since the expected values are stored or
 * computed without rounding.
 */
#include <gtest/gtest.h>

#include "engine/asr/streaming/SlidingWindowAsrConfig.hpp"
#include "engine/asr/streaming/SlidingWindowAsrError.hpp"
#include "engine/asr/streaming/SlidingWindowTranscriptionUpdate.hpp"
#include "runtime/Errors.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velquor {
namespace {

using WindowErrorKind = SlidingWindowAsrError::Kind;

// Changes the three lengths and leaves the rest at the defaults, so a refusal can be traced to the
// geometry.
SlidingWindowAsrConfig windowGeometry(double left, double chunk, double right)
{
    auto config = SlidingWindowAsrConfig::defaults();
    config.leftContextSeconds = left;
    config.chunkSeconds = chunk;
    config.rightContextSeconds = right;
    return config;
}

// Gives the bare message of a refusal, or "accepted" when validate() returns. On the way it checks
// the error's kind and that the description is the message behind a fixed prefix. An exception of
// another type is not caught and fails the calling test.
std::string windowRefusal(SlidingWindowAsrConfig const& config)
{
    try {
        config.validate();
    } catch (SlidingWindowAsrError const& error) {
        EXPECT_EQ(error.kind(), WindowErrorKind::invalidConfiguration);
        EXPECT_EQ(error.errorDescription(), "Invalid configuration: " + error.message());
        return error.message();
    }
    return "accepted";
}

TEST(SlidingWindowAsrConfig, BothPresetsFillTheModelInputExactly)
{
    auto const standard = SlidingWindowAsrConfig::defaults();
    auto const streaming = SlidingWindowAsrConfig::streaming();
    for (auto const& config : { standard, streaming }) {
        // The limit is 15 s at 16 kHz. For the defaults that is 32,000 + 176,000 + 32,000 samples,
        // so validation must accept a window that exactly reaches the limit.
        EXPECT_EQ(config.windowSamples(), 240000);
        EXPECT_EQ(windowRefusal(config), "accepted");
    }
    EXPECT_EQ(standard.hypothesisChunkSeconds, 2.0);
    EXPECT_EQ(standard.confirmationThreshold, 0.85);
    EXPECT_EQ(streaming.hypothesisChunkSeconds, 1.0);
    EXPECT_EQ(streaming.confirmationThreshold, 0.8);
    EXPECT_FALSE(standard.tdtConfig || streaming.tdtConfig);
}

// The sample count is expected for refused rows too, because windowSamples() has to give a number
// for settings that validate() rejects.
struct WindowGeometryCase {
    char const* name;
    SlidingWindowAsrConfig config;
    std::int64_t windowSamples;
    std::string refusal;
};

class SlidingWindowGeometry : public testing::TestWithParam<WindowGeometryCase> { };

TEST_P(SlidingWindowGeometry, IsCheckedByItsTruncatedSampleCounts)
{
    auto const& row = GetParam();
    EXPECT_EQ(row.config.windowSamples(), row.windowSamples);
    EXPECT_EQ(windowRefusal(row.config), row.refusal);
}

// Defined ahead of the tables below, which use both constants while their rows are being built.
auto const windowNaN = std::numeric_limits<double>::quiet_NaN();
auto const windowInfinity = std::numeric_limits<double>::infinity();

// Lengths turn into samples one by one and are then added. 2 + 11.5 + 2 s gives 32,000 + 184,000 +
// 32,000 = 248,000, a left context of -1 s counts as -16,000, and NaN counts as 0, leaving 64,000.
// Huge and infinite lengths stop at the largest int64, and adding the other fields must not
// overflow it. The infinite row also shows that finiteness is checked before the total, since its
// total is over the limit as well.
INSTANTIATE_TEST_SUITE_P(SlidingWindowAsrConfig, SlidingWindowGeometry,
    testing::Values(
        WindowGeometryCase { "HalfASecondTooLong", windowGeometry(2.0, 11.5, 2.0), 248000,
            "leftContextSeconds + chunkSeconds + rightContextSeconds = 15.5s (248000 samples) exceeds the model's "
            "maximum input of 15.0s (240000 samples at 16 kHz)" },
        WindowGeometryCase { "WholeSumKeepsItsPoint", windowGeometry(2.0, 12.0, 2.0), 256000,
            "leftContextSeconds + chunkSeconds + rightContextSeconds = 16.0s (256000 samples) exceeds the model's "
            "maximum input of 15.0s (240000 samples at 16 kHz)" },
        // 0.64 samples truncate to none, so the seconds may add up to more than 15.
        WindowGeometryCase { "TruncatedPerField", windowGeometry(0.00004, 11.0, 4.0), 240000, "accepted" },
        WindowGeometryCase { "HugeChunkSaturates", windowGeometry(2.0, 1e300, 2.0),
            std::numeric_limits<std::int64_t>::max(),
            "leftContextSeconds + chunkSeconds + rightContextSeconds = 1e+300s (9223372036854775807 samples) exceeds "
            "the model's maximum input of 15.0s (240000 samples at 16 kHz)" },
        WindowGeometryCase { "ChunkNotANumber", windowGeometry(2.0, windowNaN, 2.0), 64000,
            "chunkSeconds must be a finite number, got nan" },
        WindowGeometryCase { "InfiniteRightContext", windowGeometry(2.0, 11.0, windowInfinity),
            std::numeric_limits<std::int64_t>::max(), "rightContextSeconds must be a finite number, got inf" },
        WindowGeometryCase { "NegativeLeftContext", windowGeometry(-1.0, 11.0, 2.0), 192000,
            "leftContextSeconds must not be negative, got -1.0" },
        WindowGeometryCase { "ChunkBelowOneEncoderFrame", windowGeometry(2.0, 0.05, 2.0), 64800,
            "chunkSeconds must cover at least one encoder frame (1280 samples), got 0.05s (800 samples)" },
        WindowGeometryCase { "ChunkOfOneEncoderFrame", windowGeometry(2.0, 0.08, 2.0), 65280, "accepted" },
        WindowGeometryCase { "ThresholdNotANumber",
            [] {
                auto config = SlidingWindowAsrConfig::defaults();
                // The threshold alone is spoiled, so the window still has its 240,000 samples and
                // the refusal comes from a field outside the geometry.
                config.confirmationThreshold = windowNaN;
                return config;
            }(),
            240000, "confirmationThreshold must be a finite number, got nan" },
        WindowGeometryCase { "ThresholdOutsideZeroToOnePasses",
            [] {
                auto config = SlidingWindowAsrConfig::defaults();
                // Validation lets a finite threshold above 1 and a negative minimum context pass;
                // this row pins that down so that a stricter check does not slip in unnoticed.
                config.confirmationThreshold = 1.5;
                config.minContextForConfirmation = -3;
                return config;
            }(),
            240000, "accepted" }),
    [](auto const& info) { return std::string(info.param.name); });

struct WindowShorthandCase {
    char const* name;
    double chunkDuration;
    double hypothesisChunkSeconds;
};

class SlidingWindowShorthand : public testing::TestWithParam<WindowShorthandCase> { };

// custom() takes a chunk length and a threshold, derives the hypothesis chunk and fills the
// remaining fields with fixed values. It does not validate, so even a NaN length comes back in the
// config.
TEST_P(SlidingWindowShorthand, DerivesTheHypothesisChunkAndKeepsTheRest)
{
    auto const& row = GetParam();
    auto const config = SlidingWindowAsrConfig::custom(row.chunkDuration, 0.9);
    // NaN is unequal to itself, so that row needs isnan in place of the comparison.
    if (std::isnan(row.chunkDuration)) {
        EXPECT_TRUE(std::isnan(config.chunkSeconds));
    } else {
        EXPECT_EQ(config.chunkSeconds, row.chunkDuration);
    }
    EXPECT_EQ(config.hypothesisChunkSeconds, row.hypothesisChunkSeconds);
    EXPECT_EQ(config.leftContextSeconds, 2.0);
    EXPECT_EQ(config.rightContextSeconds, 2.0);
    EXPECT_EQ(config.minContextForConfirmation, 10.0);
    EXPECT_EQ(config.confirmationThreshold, 0.9);
    EXPECT_FALSE(config.tdtConfig);
}

// The hypothesis chunk is half the chunk, capped at one second: 1.5 gives 0.75, while 4.0 would
// give 2.0 and is cut to 1.0. A NaN chunk must end at the cap and not spread into the derived
// field.
INSTANTIATE_TEST_SUITE_P(SlidingWindowAsrConfig, SlidingWindowShorthand,
    testing::Values(WindowShorthandCase { "ShortChunkHalves", 1.5, 0.75 },
        WindowShorthandCase { "LongChunkCapsAtOne", 4.0, 1.0 },
        WindowShorthandCase { "NotANumberGivesOne", windowNaN, 1.0 }),
    [](auto const& info) { return std::string(info.param.name); });

// applying() returns a config with the decoder settings filled in; the fields checked at the end
// must still hold the defaults.
TEST(SlidingWindowAsrConfig, ApplyingDecoderSettingsKeepsTheOtherFields)
{
    auto decoder = TdtConfig::defaults();
    decoder.maxSymbolsPerStep = 3;
    auto const config = SlidingWindowAsrConfig::defaults().applying(decoder);

    // Ends the test if the optional is empty, since the next line dereferences it.
    ASSERT_TRUE(config.tdtConfig);
    EXPECT_EQ(config.tdtConfig->maxSymbolsPerStep, 3);
    EXPECT_EQ(config.chunkSeconds, 11.0);
    EXPECT_EQ(config.hypothesisChunkSeconds, 2.0);
    EXPECT_EQ(config.leftContextSeconds, 2.0);
    EXPECT_EQ(config.rightContextSeconds, 2.0);
    EXPECT_EQ(config.minContextForConfirmation, 10.0);
    EXPECT_EQ(config.confirmationThreshold, 0.85);
}

TEST(SlidingWindowTranscriptionUpdate, TokensComeFromTheTimingsAlone)
{
    // The update has a text and two token ids but no timings, and tokens() must not make up
    // strings from either.
    SlidingWindowTranscriptionUpdate update { "hello world", true, 0.9F, {}, { 100, 101 }, {} };
    EXPECT_TRUE(update.tokens().empty()) << "ids without timings give no tokens";

    // The token strings come back as the timings hold them, with their leading spaces, not trimmed
    // or joined.
    update.tokenTimings = { { " hello", 100, 0.0, 0.08, 0.9F }, { " world", 101, 0.08, 0.16, 0.9F } };
    EXPECT_EQ(update.tokens(), (std::vector<std::string> { " hello", " world" }));
}

struct WindowErrorCase {
    char const* name;
    SlidingWindowAsrError error;
    WindowErrorKind kind;
    std::string description;
};

class SlidingWindowErrorDescription : public testing::TestWithParam<WindowErrorCase> { };

// Compares the kind, which code can branch on, and the full text, so a changed wording fails here.
TEST_P(SlidingWindowErrorDescription, NamesTheCaseAndItsPayload)
{
    auto const& row = GetParam();
    EXPECT_EQ(row.error.kind(), row.kind);
    EXPECT_EQ(row.error.errorDescription(), row.description);
}

// Stores a runtime_error the way a caught failure would arrive. The rows below expect its what()
// text after the colon of the description.
std::exception_ptr wrappedFailure(char const* message) { return std::make_exception_ptr(std::runtime_error(message)); }

// The rows cover three sorts of payload: an audio source printed by name, a wrapped exception
// printed by its message, and no payload, where the text is fixed.
INSTANTIATE_TEST_SUITE_P(SlidingWindowAsrError, SlidingWindowErrorDescription,
    testing::Values(
        WindowErrorCase { "StreamForTheSystem", SlidingWindowAsrError::streamAlreadyExists(AudioSource::system),
            WindowErrorKind::streamAlreadyExists, "A stream already exists for source: system" },
        WindowErrorCase { "StreamForTheMicrophone", SlidingWindowAsrError::streamAlreadyExists(AudioSource::microphone),
            WindowErrorKind::streamAlreadyExists, "A stream already exists for source: microphone" },
        WindowErrorCase { "BufferProcessing",
            SlidingWindowAsrError::audioBufferProcessingFailed(wrappedFailure("bad rate")),
            WindowErrorKind::audioBufferProcessingFailed, "Audio buffer processing failed: bad rate" },
        WindowErrorCase { "Conversion", SlidingWindowAsrError::audioConversionFailed(wrappedFailure("no converter")),
            WindowErrorKind::audioConversionFailed, "Audio conversion failed: no converter" },
        WindowErrorCase { "ModelProcessing",
            SlidingWindowAsrError::modelProcessingFailed(wrappedFailure("encoder gone")),
            WindowErrorKind::modelProcessingFailed, "Model processing failed: encoder gone" },
        WindowErrorCase { "ModelsNotLoaded", SlidingWindowAsrError::modelsNotLoaded(), WindowErrorKind::modelsNotLoaded,
            "ASR models have not been loaded" },
        WindowErrorCase { "BufferOverflow", SlidingWindowAsrError::bufferOverflow(), WindowErrorKind::bufferOverflow,
            "Audio buffer overflow occurred" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
