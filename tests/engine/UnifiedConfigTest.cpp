/*
 * Checks the window arithmetic of streaming recognition without running a model. The config tests
 * derive sample counts and latency from frame counts, then spoil one field at a time and compare
 * the whole error text. The windower tests feed a growing sample total to nextWindow and compare
 * each window, given as start sample, end sample, start frame and right context frames. The
 * windower keeps state between calls, so the order of calls within a case matters, and some tests
 * set consumedSamples directly to begin deep into a stream.
 */
#include "engine/asr/streaming/unified/UnifiedConfig.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/unified/UnifiedStreamingWindower.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velquor::unified_config_test {
namespace {

using Window = UnifiedStreamingWindower::Window;

// The initialiser is positional, so it must follow the field order of UnifiedConfig. With 1280
// samples a frame at 16000 Hz, one frame lasts 80 ms.
UnifiedConfig unifiedWindow(std::int64_t left, std::int64_t chunk, std::int64_t right)
{
    return { left, chunk, right, 16000, 1280, 128, 2, 640, 1024, 10 };
}

TEST(UnifiedConfig, DerivesTheWindowGeometry)
{
    struct Case {
        std::string name;
        UnifiedConfig config;
        std::string suffix;
        std::int64_t windowSamples;
        std::int64_t chunkSamples;
        std::int64_t latencyMs;
    };
    // For 70, 13 and 13 frames the window is 96 * 1280 = 122880 samples and the chunk 13 * 1280 =
    // 16640. Latency counts the chunk and the right context but not the left: 26 frames of 80 ms
    // give 2080 ms.
    std::vector<Case> const cases {
        { "latency2080", unifiedWindow(70, 13, 13), "70_13_13", 122880, 16640, 2080 },
        { "latency1120", unifiedWindow(70, 7, 7), "70_7_7", 107520, 8960, 1120 },
        { "latency640", unifiedWindow(70, 7, 1), "70_7_1", 99840, 8960, 640 },
        { "latency320", unifiedWindow(70, 2, 2), "70_2_2", 94720, 2560, 320 },
    };
    for (auto const& row : cases) {
        EXPECT_EQ(row.config.contextSuffix(), row.suffix) << row.name;
        EXPECT_EQ(row.config.windowSamples(), row.windowSamples) << row.name;
        EXPECT_EQ(row.config.chunkSamples(), row.chunkSamples) << row.name;
        EXPECT_EQ(row.config.rightSamples(), row.config.rightFrames * 1280) << row.name;
        EXPECT_EQ(row.config.latencyMs(), row.latencyMs) << row.name;
        EXPECT_NO_THROW(row.config.validate()) << row.name;
    }
}

TEST(UnifiedConfig, ValidateNamesTheBadFieldAndItsValue)
{
    struct Case {
        std::string name;
        std::function<void(UnifiedConfig&)> spoil;
        std::string message;
    };
    // The last two rows sit at integer limits: 2^31 is one more than a signed 32-bit value holds,
    // and 96 frames of 2^60 samples exceed 64 bits. The shifted 1 is 64-bit because an int shifted
    // that far would overflow.
    std::vector<Case> const cases {
        { "zeroFrameSamples", [](auto& c) { c.frameSamples = 0; },
            "UnifiedConfig.frameSamples must be positive, got 0" },
        { "zeroRate", [](auto& c) { c.sampleRate = 0; }, "UnifiedConfig.sampleRate must be positive, got 0" },
        { "zeroChunk", [](auto& c) { c.chunkFrames = 0; }, "UnifiedConfig.chunkFrames must be positive, got 0" },
        { "noBands", [](auto& c) { c.melFeatures = -3; }, "UnifiedConfig.melFeatures must be positive, got -3" },
        { "noLayers", [](auto& c) { c.decoderLayers = 0; }, "UnifiedConfig.decoderLayers must be positive, got 0" },
        { "noHidden", [](auto& c) { c.decoderHidden = 0; }, "UnifiedConfig.decoderHidden must be positive, got 0" },
        { "negativeLeft", [](auto& c) { c.leftFrames = -1; }, "UnifiedConfig.leftFrames must be at least 0, got -1" },
        { "negativeRight", [](auto& c) { c.rightFrames = -2; },
            "UnifiedConfig.rightFrames must be at least 0, got -2" },
        { "negativeCap", [](auto& c) { c.maxSymbolsPerFrame = -1; },
            "UnifiedConfig.maxSymbolsPerFrame must be at least 0, got -1" },
        { "blankPast32Bits", [](auto& c) { c.blankIdx = std::int64_t { 1 } << 31; },
            "UnifiedConfig.blankIdx must be within 32 bits, got 2147483648" },
        { "windowOverflows", [](auto& c) { c.frameSamples = std::int64_t { 1 } << 60; },
            "UnifiedConfig.windowSamples overflows: 70 + 13 + 13 frames of 1152921504606846976 samples" },
    };
    for (auto const& row : cases) {
        // A fresh valid config for each row leaves the spoiled field as the sole cause of the
        // error.
        auto config = unifiedWindow(70, 13, 13);
        row.spoil(config);
        try {
            config.validate();
            ADD_FAILURE() << row.name << ": no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << row.name;
            EXPECT_EQ(error.detail(), row.message) << row.name;
        }
        // The constructor has to reject the same config, so a bad one fails before a window is
        // asked for.
        EXPECT_THROW(UnifiedStreamingWindower { config }, ASRError) << row.name << ": checked on entry";
    }
    // The smallest accepted shape: no context on either side, one chunk frame and a symbol cap of
    // zero, which is allowed while -1 is not.
    auto capZero = unifiedWindow(0, 1, 0);
    capZero.maxSymbolsPerFrame = 0;
    EXPECT_NO_THROW(capZero.validate());
}

struct WindowerCase {
    std::string name;
    // Calls in order: (totalSamples, isFinal) and the window each gives.
    std::vector<std::tuple<std::int64_t, bool, std::optional<Window>>> calls;
    // Expected flag after the last call. It stays false when a final call finds no audio at all.
    bool finalFlushEmitted;
};

std::vector<WindowerCase> windowerCases()
{
    // The first window needs only chunk plus right context, 26 * 1280 = 33280 samples, and does
    // not wait for left context. Each later one needs another 16640, hence 49920 for the second.
    Window const first { 0, 33280, 0, 13 };
    return {
        { "oneSampleShortOfTheFirstWindow", { { 33279, false, std::nullopt } }, false },
        { "firstWindow", { { 33280, false, first } }, false },
        { "secondWindowWaitsForAChunk",
            { { 33280, false, first }, { 49919, false, std::nullopt }, { 49920, false, Window { 0, 49920, 0, 13 } } },
            false },
        { "finalRightAfterTheFirst",
            { { 33280, false, first }, { 40000, true, Window { 0, 40000, 0, 0 } }, { 40000, true, std::nullopt },
                { 90000, false, std::nullopt } },
            true },
        { "finalAtTheLastEndRepeatsIt", { { 33280, false, first }, { 33280, true, Window { 0, 33280, 0, 0 } } }, true },
        { "finalBeforeAnyAudio", { { 0, true, std::nullopt } }, false },
        { "finalWithLessThanTheFirstStep", { { 1000, true, Window { 0, 1000, 0, 0 } } }, true },
        { "lateFinalIssuesOrdinaryWindowsFirst",
            { { 60000, true, first }, { 60000, true, Window { 0, 49920, 0, 13 } },
                { 60000, true, Window { 0, 60000, 0, 0 } }, { 60000, true, std::nullopt } },
            true },
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WindowerCase. Failures then print the row's name.
void PrintTo(WindowerCase const& row, std::ostream* os) { *os << row.name; }

class WindowerRows : public testing::TestWithParam<WindowerCase> { };

TEST_P(WindowerRows, IssuesTheDesignedWindows)
{
    UnifiedStreamingWindower windower(unifiedWindow(70, 13, 13));
    auto const& row = GetParam();
    // One windower serves the whole row, so each expectation depends on the calls before it.
    for (std::size_t i = 0; i < row.calls.size(); ++i) {
        auto const& [total, isFinal, expected] = row.calls[i];
        EXPECT_EQ(windower.nextWindow(total, isFinal), expected) << "call " << i;
    }
    EXPECT_EQ(windower.finalFlushEmitted, row.finalFlushEmitted);
}

// Row names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(UnifiedStreamingWindower, WindowerRows, testing::ValuesIn(windowerCases()),
    [](auto const& info) { return info.param.name; });

TEST(UnifiedStreamingWindower, SlidesOnceTheWindowIsFullAndStaysOnTheFrameGrid)
{
    UnifiedStreamingWindower windower(unifiedWindow(70, 13, 13));
    std::int64_t end = 33280;
    std::vector<Window> windows;
    while (auto window = windower.nextWindow(end, false)) {
        windows.push_back(*window);
        // Growing the total by exactly one chunk makes each call due for one window; the limit
        // ends a loop that would otherwise go on.
        end += 16640;
        if (end > 200000) {
            break;
        }
    }
    // A fatal check, because windows[6] is read below.
    ASSERT_GE(windows.size(), 7U);
    for (auto const& window : windows) {
        EXPECT_LE(window.endSample - window.startSample, 122880);
        EXPECT_EQ(window.startSample % 1280, 0);
        EXPECT_EQ(window.startFrame * 1280, window.startSample);
        EXPECT_EQ(window.startSample, std::max<std::int64_t>(0, window.endSample - 122880));
    }
    // The seventh end is 33280 + 6 * 16640 = 133120. Taking off 122880 leaves a start of 10240,
    // which is frame 8.
    EXPECT_EQ(windows[6], (Window { 10240, 133120, 8, 13 })) << "the first window past 122,880 slides";

    // A final end off the frame grid rounds the start up to the next frame.
    UnifiedStreamingWindower late(unifiedWindow(70, 13, 13));
    // 140000 - 122880 = 17120 lies between frames 13 and 14. Rounding up to 14 * 1280 = 17920
    // keeps the window within 122880 samples; rounding down would exceed it.
    late.consumedSamples = 133120;
    EXPECT_EQ(late.nextWindow(140000, true), (Window { 17920, 140000, 14, 0 }));

    // Past 2^31 samples (37 hours at 16 kHz) the windows and frame indices keep counting.
    UnifiedStreamingWindower longStream(unifiedWindow(70, 13, 13));
    // This start is below 2^31 = 2147483648 and one more chunk crosses it, so 32-bit arithmetic
    // would wrap here.
    longStream.consumedSamples = 2147475200;
    EXPECT_EQ(longStream.nextWindow(2147491840, false), (Window { 2147368960, 2147491840, 1677632, 13 }));
    EXPECT_EQ(longStream.nextWindow(2147491940, true), (Window { 2147370240, 2147491940, 1677633, 0 }));
}

} // namespace
} // namespace velquor::unified_config_test
