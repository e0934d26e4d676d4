/*
 * Tests the in-place audio filters, singly and as the chain used after speech synthesis. The early
 * tests use signals small or simple enough to reason about by hand: very short ones, constants,
 * rejected settings and a NaN. The fixture at the end runs a Python script once per suite and
 * compares the filters with its output, sample by sample for a sweep and by steady-state gain for
 * single tones. The filter wrappers fix one set of settings, which the reference data must share.
 */
#include "engine/tts/text/AudioPostProcessor.hpp"

#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Samples = std::vector<float>;
using Filter = std::function<void(Samples&)>;

constexpr float rate = 24000.0F;

Filter const rumble = [](Samples& s) { AudioPostProcessor::removeRumble(s, rate, 80.0F); };
Filter const smoothing = [](Samples& s) { AudioPostProcessor::smoothHighFrequencies(s, rate, 10000.0F); };
Filter const deEss = [](Samples& s) { AudioPostProcessor::deEss(s, rate, 6000.0F, -3.0F); };
Filter const chain = [](Samples& s) { AudioPostProcessor::applyTtsPostProcessing(s, rate, -6.0F, true); };

// Takes the samples by value, so the filter edits a copy and the caller can still compare the
// result with its input.
Samples filtered(Samples samples, Filter const& filter)
{
    filter(samples);
    return samples;
}

// The flags say whether each filter alters the input at all. Rumble removal and smoothing start at
// two samples, the de-esser at three, which fits a second-order filter that looks two samples
// back.
struct ShortCase {
    char const* name;
    Samples input;
    bool rumbleChanges;
    bool smoothingChanges;
    bool deEssChanges;
};

class ShortSignals : public testing::TestWithParam<ShortCase> { };

TEST_P(ShortSignals, AreLeftAloneBelowEachFiltersLength)
{
    auto const& row = GetParam();
    EXPECT_EQ(filtered(row.input, rumble) != row.input, row.rumbleChanges);
    EXPECT_EQ(filtered(row.input, smoothing) != row.input, row.smoothingChanges);
    EXPECT_EQ(filtered(row.input, deEss) != row.input, row.deEssChanges);
}

INSTANTIATE_TEST_SUITE_P(PostProcessing, ShortSignals,
    testing::Values(ShortCase { "Empty", {}, false, false, false },
        ShortCase { "OneSample", { 0.5F }, false, false, false },
        ShortCase { "TwoSamples", { 0.5F, -0.25F }, true, true, false },
        ShortCase { "ThreeSamples", { 0.5F, -0.25F, 0.125F }, true, true, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PostProcessing, ConstantSignals)
{
    // The first sample passes through unchanged, but the feedback does not take it over. Since a
    // constant has no differences between samples, the output is exactly 0 from index 1 on.
    Samples const constant(64, 0.25F);
    auto const highPassed = filtered(constant, rumble);
    EXPECT_EQ(highPassed[0], 0.25F);
    for (std::size_t i = 1; i < highPassed.size(); ++i) {
        ASSERT_EQ(highPassed[i], 0.0F) << i;
    }
    // Smoothing has to start from the first sample, not from 0; otherwise a constant would fade in
    // instead of coming out equal.
    EXPECT_EQ(filtered(constant, smoothing), constant);
    // The recursion starts from an output of 0: the second sample is alpha times the step.
    auto const step = filtered({ 0.0F, 1.0F }, rumble);
    // With these numbers rc is about 0.0019894 and the sample period about 0.0000417, so alpha is
    // about 0.9795.
    float const rc = 1.0F / (80.0F * 6.283185F);
    EXPECT_FLOAT_EQ(step[1], rc / (rc + 1.0F / rate));
}

TEST(PostProcessing, MinusThreeDecibelShelfCoefficients)
{
    // The coefficients are already divided by a0. They can be checked by hand: at 0 Hz the gain is
    // (b0 + b1 + b2) / (1 + a1 + a2) = 1.072246 / 1.072246 = 1, and at half the sample rate (b0 -
    // b1 + b2) / (1 - a1 + a2) = 0.902182 / 1.274366, about 0.708 or -3 dB.
    auto const c = AudioPostProcessor::shelfCoefficients(rate, 6000.0F, -3.0F);
    EXPECT_NEAR(c.b0, 0.841395, 1e-6);
    EXPECT_NEAR(c.b1, 0.085032, 1e-6);
    EXPECT_NEAR(c.b2, 0.145819, 1e-6);
    EXPECT_NEAR(c.a1, -0.101060, 1e-6);
    EXPECT_NEAR(c.a2, 0.173306, 1e-6);
}

TEST(PostProcessing, ChainWithoutShelfOrSmoothingIsRumbleRemovalAlone)
{
    Samples signal;
    for (int i = 0; i < 480; ++i) {
        // The offset of 0.1 gives the high-pass something to remove.
        signal.push_back(0.3F * std::sin(0.05F * static_cast<float>(i)) + 0.1F);
    }
    auto chained = signal;
    // A gain of 0 dB and the false flag must leave those stages without any effect; the comparison
    // is exact, so even a rounding difference would fail.
    AudioPostProcessor::applyTtsPostProcessing(chained, rate, 0.0F, false);
    EXPECT_EQ(chained, filtered(signal, rumble));
}

struct RejectedCase {
    char const* name;
    float sampleRate;
    float cutoff;
};

class RejectedSettings : public testing::TestWithParam<RejectedCase> { };

TEST_P(RejectedSettings, LeaveTheSamplesUnchanged)
{
    // Four samples are enough for every filter to act, so an unchanged result comes from the
    // rejected setting and not from the length.
    Samples const signal { 0.1F, 0.4F, -0.2F, 0.3F };
    auto const& row = GetParam();
    auto samples = signal;
    // The filters run one after another on the same buffer, so a single comparison at the end
    // catches a change by any of them.
    AudioPostProcessor::removeRumble(samples, row.sampleRate, row.cutoff);
    AudioPostProcessor::smoothHighFrequencies(samples, row.sampleRate, row.cutoff);
    AudioPostProcessor::deEss(samples, row.sampleRate, row.cutoff, -3.0F);
    EXPECT_EQ(samples, signal);
}

// Each row spoils one setting and keeps the other usable. NaN needs its own row because it
// compares false with everything, so a test for rate <= 0 alone would let it through.
INSTANTIATE_TEST_SUITE_P(PostProcessing, RejectedSettings,
    testing::Values(RejectedCase { "ZeroRate", 0.0F, 100.0F }, RejectedCase { "NegativeRate", -24000.0F, 100.0F },
        RejectedCase { "NaNRate", std::numeric_limits<float>::quiet_NaN(), 100.0F },
        RejectedCase { "InfiniteCutoff", rate, std::numeric_limits<float>::infinity() },
        RejectedCase { "ZeroCutoff", rate, 0.0F }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PostProcessing, NaNSamplesPassWithoutHarm)
{
    Samples samples(16, 0.5F);
    samples[3] = std::numeric_limits<float>::quiet_NaN();
    AudioPostProcessor::applyTtsPostProcessing(samples, rate, -6.0F, true);
    ASSERT_EQ(samples.size(), 16U);
    // The filters only look backwards, so samples before the NaN must stay finite. Later ones are
    // not checked, since recursive filters can carry a NaN onward.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(samples[i])) << i;
    }
    EXPECT_TRUE(std::isnan(samples[3]));
}

// The sweep, the numpy recursions and the sox gains that tests/engine/tts/text/filter_reference.py writes.
class FilterReferences : public testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share one run of the script. A
    // non-zero exit status throws here, before any test reads the folder.
    static void SetUpTestSuite()
    {
        folder_ = new lumora::test::TemporaryFolder("filter-reference");
        auto const script = lumora::test::sourceTree() / "tests/engine/tts/text/filter_reference.py";
        std::string const command = "/usr/bin/python3 '" + script.string() + "' '" + folder_->path().string() + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("reference script failed: " + command);
        }
    }

    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    // Reads raw floats in the machine's byte order. A file that cannot be opened also ends up
    // empty, so it throws as well; otherwise an empty sweep and an empty reference would match and
    // the test would pass without comparing anything.
    static Samples read(std::string const& name)
    {
        std::ifstream stream(folder_->path() / name, std::ios::binary);
        Samples samples;
        float value = 0;
        while (stream.read(reinterpret_cast<char*>(&value), sizeof value)) {
            samples.push_back(value);
        }
        if (samples.empty()) {
            throw std::runtime_error("no samples in " + name);
        }
        return samples;
    }

    static nlohmann::json soxGains() { return nlohmann::json::parse(std::ifstream(folder_->path() / "sox.json")); }

    // Static because GoogleTest makes a new fixture object for each test, while the folder has to
    // outlive them all.
    static lumora::test::TemporaryFolder* folder_;
};

lumora::test::TemporaryFolder* FilterReferences::folder_ = nullptr;

// Level change in decibels, measured over the second half of each signal so that the filter's
// settling at the start does not count. Halving the level gives 20 * log10(0.5), about -6.02 dB.
// For an odd length the middle sample is included: of 5 samples, the last 3 are used.
double gainDb(Samples const& output, Samples const& input)
{
    auto rms = [](Samples const& v) {
        double sum = 0;
        for (std::size_t i = v.size() / 2; i < v.size(); ++i) {
            sum += static_cast<double>(v[i]) * v[i];
        }
        return std::sqrt(sum / static_cast<double>(v.size() - v.size() / 2));
    };
    return 20.0 * std::log10(rms(output) / rms(input));
}

TEST_F(FilterReferences, TheSweepMatchesTheFloatRecursionsOfNumpy)
{
    auto const sweep = read("sweep.f32");
    // The names are also the middle part of the reference file names, so they must match what the
    // script writes.
    for (auto const& [name, filter] : std::vector<std::pair<std::string, Filter>> {
             { "rumble", rumble }, { "smoothing", smoothing }, { "deess", deEss }, { "chain", chain } }) {
        auto const expected = read("numpy_" + name + ".f32");
        auto const got = filtered(sweep, filter);
        ASSERT_EQ(got.size(), expected.size()) << name;
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Keeps the largest single deviation, so one bad sample cannot be averaged away.
            worst = std::max(worst, std::abs(static_cast<double>(got[i]) - expected[i]));
        }
        EXPECT_LE(worst, 1e-6) << name;
    }
}

// Tolerances of the responses against sox's filters of the same kind, at each steady tone: the high-pass within
// 0.1 dB; the shelf within 0.01 dB (the same cookbook shelf, its bandwidth from 1.414 instead of the root of two);
// the low-pass within 0.15 dB up to 1 kHz, above which this one, discretised from an RC circuit, cuts harder than
// sox's pole placed by the exponential rule (about 3.5 dB more at 10 kHz).
TEST_F(FilterReferences, TonesGetTheGainOfSoxsFilters)
{
    // Kept in a variable because items() refers to the JSON object, which must live as long as the
    // loop.
    auto const gains = soxGains();
    // The key is the frequency in hertz as text; it picks the tone file and, as a number, the
    // low-pass rule below.
    for (auto const& [hz, sox] : gains.items()) {
        auto const tone = read("tone_" + hz + ".f32");
        auto const frequency = std::stoi(hz);
        EXPECT_NEAR(gainDb(filtered(tone, rumble), tone), sox["highpass"].get<double>(), 0.1) << hz;
        EXPECT_NEAR(gainDb(filtered(tone, deEss), tone), sox["treble"].get<double>(), 0.01) << hz;
        auto const lowPassed = gainDb(filtered(tone, smoothing), tone);
        if (frequency <= 1000) {
            EXPECT_NEAR(lowPassed, sox["lowpass"].get<double>(), 0.15) << hz;
        } else {
            // Above 1 kHz the result must lie strictly below sox's gain, but by less than 4 dB:
            // for a sox gain of -3 dB, between -7 and -3.
            EXPECT_LT(lowPassed, sox["lowpass"].get<double>()) << hz;
            EXPECT_GT(lowPassed, sox["lowpass"].get<double>() - 4.0) << hz;
        }
    }
}

} // namespace
} // namespace velquor
