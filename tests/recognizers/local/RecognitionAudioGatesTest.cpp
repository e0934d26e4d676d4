#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "recognizers/local/RecognitionAudioGates.hpp"

namespace lumora {
namespace {

std::vector<std::uint8_t> gatePcm(std::vector<int> const& samples)
{
    std::vector<std::uint8_t> bytes;
    for (int sample : samples) {
        auto const bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

std::vector<int> gateSamples(std::vector<std::uint8_t> const& bytes)
{
    std::vector<int> samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    }
    return samples;
}

// A 1 kHz tone at 16 kHz: every 30 ms frame holds whole periods, so all frames have the same level.
std::vector<std::uint8_t> gateTone(double seconds, double amplitude)
{
    std::vector<int> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / 16000.0)));
    }
    return gatePcm(samples);
}

// Syllables: 120 ms of loud tone, 80 ms of near silence, in turn.
std::vector<std::uint8_t> gateSpeech(double seconds)
{
    auto bytes = gateTone(seconds, 12000);
    auto samples = gateSamples(bytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if ((i % 3200) >= 1920) {
            samples[i] /= 400;
        }
    }
    return gatePcm(samples);
}

struct GateCase {
    char const* name;
    std::vector<std::uint8_t> pcm;
    bool quiet;
    bool silent;
};

class RecognitionAudioGates : public ::testing::TestWithParam<GateCase> { };

TEST_P(RecognitionAudioGates, TellSilenceFromSpeech)
{
    EXPECT_EQ(isQuietAudio(GetParam().pcm), GetParam().quiet);
    EXPECT_EQ(isSilentAudio(GetParam().pcm, 16000), GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(Recognizers, RecognitionAudioGates,
    ::testing::Values(GateCase { "OneByte", { 0x7F }, true, true },
        GateCase { "Zeros", std::vector<std::uint8_t>(32000, 0), true, true },
        GateCase { "PeakOf65IsNotQuiet", gatePcm({ 65, 0, 0, 0 }), false, false },
        GateCase { "SteadyToneOfAmplitude1000", gateTone(1.0, 1000), false, true },
        GateCase { "TwoTenthsOfASecondOfSpeech", gateSpeech(0.2), false, false },
        GateCase { "TwoSecondsOfSpeech", gateSpeech(2.0), false, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RecognitionAudioGates, ContrastNeedsTenFramesAndASampleRate)
{
    EXPECT_EQ(speechContrastRatio(gateTone(0.29, 1000), 16000), std::nullopt);
    EXPECT_NEAR(speechContrastRatio(gateTone(1.0, 1000), 16000).value(), 1.0, 0.01);
    EXPECT_EQ(speechContrastRatio(gateTone(1.0, 1000), 33), std::nullopt) << "a frame of no sample";
    EXPECT_GT(speechContrastRatio(gateSpeech(2.0), 16000).value(), 3.0);
}

struct LevelCase {
    char const* name;
    std::vector<std::uint8_t> pcm;
    double rms;
    int peak;
};

class RecognitionAudioLevelsTest : public ::testing::TestWithParam<LevelCase> { };

// The one pass sums squares exactly, eight samples at a time and then one by one.
TEST_P(RecognitionAudioLevelsTest, SumsEverySquareAndFindsThePeak)
{
    auto const levels = measureRecognitionAudio(GetParam().pcm, 16000);
    EXPECT_EQ(levels.rms, GetParam().rms);
    EXPECT_EQ(levels.peak, GetParam().peak);
}

INSTANTIATE_TEST_SUITE_P(Recognizers, RecognitionAudioLevelsTest,
    ::testing::Values(LevelCase { "Empty", {}, 0.0, 0 },
        // Two squares of -32768 make 2^31, one past the largest 32-bit signed sum.
        LevelCase { "SeventeenMinus32768", gatePcm(std::vector<int>(17, -32768)), 32768.0, 32768 },
        LevelCase { "PeakInTheTailAfterEightSamples", gatePcm({ 3, 0, 0, 0, 0, 0, 0, 0, -4 }), std::sqrt(25.0 / 9), 4 },
        LevelCase {
            "PositivePeakAmongNegatives", gatePcm({ -7, -7, -7, -7, -7, -7, -7, 9 }), std::sqrt(424.0 / 8), 9 }),
    [](auto const& info) { return std::string(info.param.name); });

struct GainCase {
    char const* name;
    std::vector<int> samples;
    std::vector<int> expected;
};

class RecognitionGain : public ::testing::TestWithParam<GainCase> { };

TEST_P(RecognitionGain, RaisesQuietPeaksToMinusOneDecibel)
{
    EXPECT_EQ(gateSamples(normalizedRecognitionAudio(gatePcm(GetParam().samples))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Recognizers, RecognitionGain,
    ::testing::Values(
        // 29203.61948982844 / 8230 = 3.5484...
        GainCase { "Peak8230", { 8230, -4115, 1 }, { 29204, -14602, 4 } },
        // Eight samples and more go through vector registers, the rest one by one.
        GainCase { "TenSamplesOfPeak8230", { 8230, -4115, 1, -1, 2, 3, -8230, 100, 7, -5 },
            { 29204, -14602, 4, -4, 7, 11, -29204, 355, 25, -18 } },
        GainCase { "Peak8231IsLeftAlone", { 8231, 100 }, { 8231, 100 } },
        GainCase { "Peak7300GetsTheCapOf4", { 7300, -1 }, { 29200, -4 } },
        GainCase { "LoneMinus32768CountsAs32768", { -32768 }, { -32768 } },
        GainCase { "ZerosAreLeftAlone", { 0, 0, 0 }, { 0, 0, 0 } }),
    [](auto const& info) { return std::string(info.param.name); });

// Eight samples at a time the gain runs in fixed point where that is exact: at every level of a spread of peaks it
// gives what scaling each sample alone gives.
TEST(RecognitionGain, EveryLevelGainsAsOneSampleAlone)
{
    std::vector<int> peaks { 1, 2, 3, 7300, 7301, 8229, 8230 };
    for (int peak = 5; peak < 8230; peak += 41) {
        peaks.push_back(peak);
    }
    for (int const peak : peaks) {
        std::vector<int> levels;
        for (int level = -peak; level <= peak; ++level) {
            levels.push_back(level);
        }
        auto const pcm = gatePcm(levels);
        auto const gain = std::min(29203.61948982844 / peak, 4.0);
        ASSERT_EQ(normalizedRecognitionAudio(pcm), applyRecognitionGain(pcm, gain)) << "peak " << peak;
    }
}

// Levels measured on quieter audio: a sample beyond their peak gains as the peak does, eight at a time or alone.
TEST(RecognitionGain, SamplesBeyondTheMeasuredPeakGainAsThePeak)
{
    auto const levels = measureRecognitionAudio(gatePcm({ 100 }), 16000);
    EXPECT_EQ(gateSamples(normalizedRecognitionAudio(gatePcm({ 200, 100, -200, 50, 0, 0, 0, 0, 300, -1 }), levels)),
        (std::vector<int> { 400, 400, -400, 200, 0, 0, 0, 0, 400, -4 }));
}

struct GainPathCase {
    char const* name;
    int peak;
};

class RecognitionGainPaths : public ::testing::TestWithParam<GainPathCase> { };

// Every level up to the peak, once (a short buffer) and twice over with an odd byte, comes out as the samples scaled
// one by one in doubles would, whichever faster form the gain takes (vector fixed point, or the table where fixed
// point would round one level differently).
TEST_P(RecognitionGainPaths, EveryLevelComesOutAsScaledOneByOne)
{
    auto const peak = GetParam().peak;
    double const gain = std::min(29203.61948982844 / peak, 4.0);
    std::vector<int> levels;
    for (int level = -peak; level <= peak; ++level) {
        levels.push_back(level);
    }
    auto const once = gatePcm(levels);
    EXPECT_EQ(normalizedRecognitionAudio(once), applyRecognitionGain(once, gain)) << "short";
    auto twice = levels;
    twice.insert(twice.end(), levels.begin(), levels.end());
    auto pcm = gatePcm(twice);
    pcm.push_back(0xAB);
    EXPECT_EQ(normalizedRecognitionAudio(pcm), applyRecognitionGain(pcm, gain)) << "long";
}

INSTANTIATE_TEST_SUITE_P(Recognizers, RecognitionGainPaths,
    ::testing::Values(GainPathCase { "Peak8230", 8230 }, GainPathCase { "Peak8157FixedPointMissesALevel", 8157 },
        GainPathCase { "Peak7300", 7300 }, GainPathCase { "Peak1000", 1000 }, GainPathCase { "Peak3", 3 },
        GainPathCase { "Peak1", 1 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RecognitionGain, RoundsHalvesAwayFromZeroAndClamps)
{
    EXPECT_EQ(gateSamples(applyRecognitionGain(gatePcm({ 1, -1, 20000, -20000 }), 3.5)),
        (std::vector<int> { 4, -4, 32767, -32768 }));
}

TEST(RecognitionGain, KeepsTheLengthAndATrailingOddByte)
{
    auto pcm = gatePcm({ 100 });
    pcm.push_back(0xAB);
    auto const gained = normalizedRecognitionAudio(pcm);
    ASSERT_EQ(gained.size(), 3u);
    EXPECT_EQ(gained[2], 0xAB);
    EXPECT_EQ(normalizedRecognitionAudio(std::vector<std::uint8_t> { 0x05 }), std::vector<std::uint8_t> { 0x05 });
}

} // namespace
} // namespace lumora
