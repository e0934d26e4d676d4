/*
 * Tests a log-mel feature extractor for frame counts, padding, silence, pre-emphasis, refused
 * settings and numeric agreement with numpy. Three result shapes are covered: computeFlat gives
 * band-major rows, computeFlatTransposed gives frame-major rows, and compute gives nested vectors
 * with an outer list of one, then band, then frame. The numpy tests share one reference that is
 * built on first use by running a Python script, so they need /usr/bin/python3 and the source tree
 * at run time. The other tests work from small synthetic signals and tables of cases.
 */
#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace velquor {
namespace {

using Mel = AudioMelSpectrogram;

// Natural log of 2^-24, which is -24 * 0.693147 = -16.6355. It must match the floor passed to the
// extractor, or the silence checks fail.
float const silenceFloor = std::log(0x1p-24f);

// Reference values computed by numpy in double precision with an independent formulation of the same filterbank.
nlohmann::json const& numpyReference()
{
    // The static makes the script run once per process, however many tests ask for it. If the
    // lambda throws, the static stays uninitialised and the next caller tries again.
    static nlohmann::json const reference = [] {
        lumora::test::TemporaryFolder folder("mel-reference");
        auto const script = lumora::test::sourceTree() / "tests/engine/mel_reference.py";
        auto const output = folder / "reference.json";
        // The single quotes keep a path with spaces as one shell argument.
        std::string const command = "/usr/bin/python3 '" + script.string() + "' '" + output.string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("reference script failed: " + command);
        }
        // Parsed into memory here because the folder object ends with this lambda; later callers
        // never touch the file.
        return nlohmann::json::parse(std::ifstream(output));
    }();
    return reference;
}

// One row of the frame count table. `run` selects the entry point, so a single test body covers
// every layout and padding mode. melLength counts frames that come from audio, while numFrames
// also includes padding and gives the size of the result.
struct FrameCountCase {
    std::string name;
    std::size_t samples;
    int padTo;
    std::function<Mel::FlatResult(Mel&, std::vector<float> const&)> run;
    int melLength;
    int numFrames;
};

class MelFrameCounts : public testing::TestWithParam<FrameCountCase> { };

TEST_P(MelFrameCounts, CountsFramesAndZeroesThePadding)
{
    auto const& row = GetParam();
    // Hop 160 and window 400 inside a 512-point transform are fixed here; the expected counts in
    // the table depend on them.
    Mel mel(16000, 128, 512, 160, 400, 0.97f, row.padTo);
    std::vector<float> audio(row.samples);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = std::sin(float(i) * 0.05f) * 0.3f;
    }
    auto const result = row.run(mel, audio);
    EXPECT_EQ(result.melLength, row.melLength);
    EXPECT_EQ(result.numFrames, row.numFrames);
    // Fatal on a mismatch, since the loop below indexes the buffer by this size.
    ASSERT_EQ(result.mel.size(), 128u * std::size_t(row.numFrames));
    // Band-major rows: frames past melLength hold 0, not the log floor.
    for (std::size_t band = 0; band < 128; ++band) {
        // Runs only when there is padding. With 101 real frames padded to 104 it checks frames 101
        // to 103 of each band. The band-major index also holds for the transposed empty row,
        // because with a single frame both layouts coincide.
        for (int t = row.melLength; t < row.numFrames; ++t) {
            EXPECT_EQ(result.mel[band * std::size_t(row.numFrames) + std::size_t(t)], 0.0f) << band << " " << t;
        }
    }
}

Mel::FlatResult flat(Mel& mel, std::vector<float> const& audio) { return mel.computeFlat(audio); }
Mel::FlatResult prePadded(Mel& mel, std::vector<float> const& audio)
{
    return mel.computeFlatTransposed(audio, 0.0f, Mel::PaddingMode::prePadded);
}
Mel::FlatResult centred(Mel& mel, std::vector<float> const& audio) { return mel.computeFlatTransposed(audio); }

// Centred counts are samples / 160 + 1, so 16000 gives 101. Pre-padded counts are (samples - 512)
// / 160 + 1, so 16000 gives 96 + 1 = 97. With 400 samples, -112 / 160 truncates to 0 and yields
// one frame, where rounding down would yield none. A padTo of 8 lifts 101 to 104, and empty input
// still holds one padding frame.
INSTANTIATE_TEST_SUITE_P(Rows, MelFrameCounts,
    testing::Values(FrameCountCase { "FlatOneSecond", 16000, 1, flat, 101, 101 },
        FrameCountCase { "TransposedPrePaddedOneSecond", 16000, 1, prePadded, 97, 97 },
        FrameCountCase { "TransposedCentredOneSecond", 16000, 1, centred, 101, 101 },
        FrameCountCase { "FlatPaddedToEight", 16000, 8, flat, 101, 104 },
        FrameCountCase { "FlatEmpty", 0, 1, flat, 0, 1 }, FrameCountCase { "TransposedEmpty", 0, 1, centred, 0, 1 },
        FrameCountCase { "PrePaddedShortChunkTruncatesTowardZero", 400, 1, prePadded, 1, 1 }),
    [](auto const& info) { return info.param.name; });

TEST(AudioMelSpectrogram, NestedComputeTruncatesTheFrameCountTowardZero)
{
    Mel mel;
    // The nested count fits (samples - 400) / 160 + 1 with integer division: 300 samples give 0 +
    // 1 = 1, and 200 samples give -1 + 1 = 0.
    auto const one = mel.compute(std::vector<float>(300, 0.1f));
    EXPECT_EQ(one.melLength, 1);
    ASSERT_EQ(one.mel.size(), 1u);
    ASSERT_EQ(one.mel[0].size(), 128u);
    EXPECT_EQ(one.mel[0][0].size(), 1u);

    auto const none = mel.compute(std::vector<float>(200, 0.1f));
    EXPECT_EQ(none.melLength, 0);
    EXPECT_TRUE(none.mel.empty());
    EXPECT_TRUE(mel.compute({}).mel.empty());
}

TEST(AudioMelSpectrogram, SilenceSitsOnTheLogFloorInBothModes)
{
    std::vector<float> const silence(1600, 0.0f);
    // Zero energy separates neither mode: adding the floor to 0 and clamping 0 up to the floor
    // both leave 2^-24 before the log.
    for (auto mode : { Mel::LogFloorMode::additive, Mel::LogFloorMode::clamped }) {
        Mel mel(16000, 128, 512, 160, 400, 0.97f, 1, 0x1p-24f, mode);
        auto const result = mel.computeFlat(silence);
        // 1600 / 160 + 1 = 11. The check is fatal so that the loop below cannot pass on an empty
        // result.
        ASSERT_EQ(result.melLength, 11);
        for (float value : result.mel) {
            EXPECT_FLOAT_EQ(value, silenceFloor);
        }
        auto const nested = mel.compute(silence);
        for (float value : nested.mel[0][3]) {
            EXPECT_FLOAT_EQ(value, silenceFloor);
        }
    }
    EXPECT_NEAR(silenceFloor, -16.6355f, 1e-4f);
}

TEST(AudioMelSpectrogram, FramesPastTheSignalGetTheFloor)
{
    Mel mel;
    std::vector<float> const audio(512, 0.25f);
    // The last argument forces five frames; 512 samples would otherwise give (512 - 512) / 160 + 1
    // = 1 in this mode.
    auto const result = mel.computeFlatTransposed(audio, 0.0f, Mel::PaddingMode::prePadded, 5);
    ASSERT_EQ(result.melLength, 5);
    // Frame 2 still reaches the signal; frames 3 and 4 start past it.
    EXPECT_GT(result.mel[2 * 128 + 10], silenceFloor + 1.0f);
    // Frame-major layout: frame t occupies 128 values from t * 128. Frame 3 begins at sample 480,
    // but a 400-sample window centred in the 512-point frame starts 56 samples later, at 536,
    // beyond the signal.
    for (std::size_t i = 3 * 128; i < 5 * 128; ++i) {
        EXPECT_FLOAT_EQ(result.mel[i], silenceFloor) << i;
    }
}

TEST(AudioMelSpectrogram, PreviousSampleEntersOnlyThroughPreEmphasis)
{
    // On an all-zero signal the previous sample is the sole source of energy: the first value
    // becomes 0 - 0.97 * 1 = -0.97 when it is 1, and stays 0 when it is 0.
    std::vector<float> const audio(800, 0.0f);
    Mel emphasising;
    EXPECT_NE(emphasising.computeFlat(audio, 1.0f).mel, emphasising.computeFlat(audio, 0.0f).mel);
    EXPECT_NE(emphasising.computeFlatTransposed(audio, 1.0f).mel, emphasising.computeFlatTransposed(audio, 0.0f).mel);

    // With a coefficient of 0 the previous sample is multiplied away, so the outputs must be
    // exactly equal.
    Mel plain(16000, 128, 512, 160, 400, 0.0f);
    EXPECT_EQ(plain.computeFlatTransposed(audio, 1.0f).mel, plain.computeFlatTransposed(audio, 0.0f).mel);
}

TEST(AudioMelSpectrogram, WindowsMatchNumpy)
{
    // The reference is const, so operator[] does not insert a missing key; the script has to
    // provide each name used here.
    auto const& windows = numpyReference()["windows"];
    struct Row {
        char const* name;
        int length;
        bool periodic;
    };
    // A symmetric window divides by length - 1 and a periodic one by length. For length 4 that
    // gives 0, 0.75, 0.75, 0 against 0, 0.5, 1, 0.5. Length 1 is listed because the symmetric
    // divisor would be zero.
    for (auto row : { Row { "symmetric400", 400, false }, Row { "periodic400", 400, true },
             Row { "symmetric4", 4, false }, Row { "periodic4", 4, true }, Row { "symmetric1", 1, false } }) {
        auto const expected = windows[row.name].get<std::vector<double>>();
        auto const actual = Mel::makeHannWindow(row.length, row.periodic);
        ASSERT_EQ(actual.size(), expected.size()) << row.name;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i], expected[i], 2e-6) << row.name << "[" << i << "]";
        }
    }
    EXPECT_TRUE(Mel::makeHannWindow(0, false).empty());
    // The extractor itself uses the symmetric form.
    EXPECT_EQ(Mel(16000, 128, 512, 160, 400).getHannWindow(), Mel::makeHannWindow(400, false));
}

TEST(AudioMelSpectrogram, FilterbankMatchesNumpy)
{
    auto const expected = numpyReference()["filterbank"].get<std::vector<std::vector<double>>>();
    Mel const mel;
    auto const& actual = mel.getFilterbank();
    ASSERT_EQ(actual.size(), 128u);
    for (std::size_t m = 0; m < actual.size(); ++m) {
        // A 512-point real transform has 512 / 2 + 1 = 257 bins.
        ASSERT_EQ(actual[m].size(), 257u);
        double const peak = *std::max_element(expected[m].begin(), expected[m].end());
        for (std::size_t k = 0; k < actual[m].size(); ++k) {
            // The tolerance scales with the peak of the band, so narrow and wide filters are held
            // to the same relative accuracy. The small constant leaves room for rounding where the
            // peak is tiny.
            EXPECT_NEAR(actual[m][k], expected[m][k], 1e-4 * peak + 1e-9) << "band " << m << " bin " << k;
        }
    }
}

TEST(AudioMelSpectrogram, FeaturesMatchNumpyInBothLayouts)
{
    auto const& reference = numpyReference();
    auto const signalValues = reference["signal"].get<std::vector<double>>();
    std::vector<float> const signal(signalValues.begin(), signalValues.end());
    auto const expected = reference["features"].get<std::vector<std::vector<double>>>();
    std::size_t const frames = expected[0].size();

    Mel mel;
    auto const bandMajor = mel.computeFlat(signal);
    auto const frameMajor = mel.computeFlatTransposed(signal);
    // Both counts must equal the reference count before `frames` can serve as the row stride
    // below.
    ASSERT_EQ(std::size_t(bandMajor.melLength), frames);
    ASSERT_EQ(std::size_t(frameMajor.melLength), frames);
    for (std::size_t m = 0; m < 128; ++m) {
        for (std::size_t t = 0; t < frames; ++t) {
            // The same band and frame sit at m * frames + t in one layout and at t * 128 + m in
            // the other, so a swapped stride shows up as a mismatch.
            EXPECT_NEAR(bandMajor.mel[m * frames + t], expected[m][t], 1e-3) << "band " << m << " frame " << t;
            EXPECT_NEAR(frameMajor.mel[t * 128 + m], expected[m][t], 1e-3) << "band " << m << " frame " << t;
        }
    }
}

struct RefusedCase {
    std::string name;
    int sampleRate, nMels, nFFT, hopLength, winLength;
};

class MelRefusedConfiguration : public testing::TestWithParam<RefusedCase> { };

TEST_P(MelRefusedConfiguration, Throws)
{
    auto const& row = GetParam();
    EXPECT_THROW(Mel(row.sampleRate, row.nMels, row.nFFT, row.hopLength, row.winLength), std::invalid_argument);
}

// Each row spoils one argument of a working configuration, except NegativeTransform, which also
// sets the window to 0. A window of 513 is the first length that no longer fits a transform of
// 512.
INSTANTIATE_TEST_SUITE_P(Rows, MelRefusedConfiguration,
    testing::Values(RefusedCase { "HopZero", 16000, 128, 512, 0, 400 },
        RefusedCase { "WindowLongerThanTransform", 16000, 128, 512, 160, 513 },
        RefusedCase { "NegativeSampleRate", -1, 128, 512, 160, 400 },
        RefusedCase { "NegativeMels", 16000, -1, 512, 160, 400 },
        RefusedCase { "NegativeTransform", 16000, 128, -2, 160, 0 },
        RefusedCase { "NegativeWindow", 16000, 128, 512, 160, -1 }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
