/*
 * Checks the mel spectrogram by its properties and against direct calculations instead of stored
 * outputs. Noise from fixed seeds goes through one shared standard instance, and the tests look at
 * frame counts, normalisation, the power spectrum, the filterbank and the padding to a fixed
 * length. The last test runs that shared instance from two threads at once, so its analyses must
 * not leave working data where another can see it.
 */
#include "engine/asr/cohere/CohereMelSpectrogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velquor::cohere_mel_test {
namespace {

CohereMelSpectrogram const& standardMel()
{
    // Built on first use and then shared, which is why the threaded test exercises a single
    // object.
    static CohereMelSpectrogram const mel(CohereMelSpectrogram::Config::standard());
    return mel;
}

std::vector<float> noise(std::size_t count, unsigned seed)
{
    // The same seed gives the same samples, so results can be compared between calls.
    std::mt19937 generator(seed);
    std::normal_distribution<float> gaussian(0.0f, 0.3f);
    std::vector<float> samples(count);
    std::generate(samples.begin(), samples.end(), [&] { return gaussian(generator); });
    return samples;
}

struct FramesCase {
    char const* name;
    friend void PrintTo(FramesCase const& row, std::ostream* out) { *out << row.name; }
    std::size_t samples;
    // Whole hops of 160 samples, while frames is one more: 319 samples hold one whole hop, which
    // gives 1 valid frame out of 2.
    int validFrames;
    std::size_t frames;
};

class CohereMelFrames : public testing::TestWithParam<FramesCase> { };

// Frames past the valid ones are zero; the valid ones are normalised per bin only when there are at least two.
TEST_P(CohereMelFrames, CentredFramesWithTheTailZeroed)
{
    // The names bind by position, so they must follow the order of the members of FramesCase.
    auto const& [name, samples, valid, frames] = GetParam();
    auto const output = standardMel().compute(noise(samples, 7));
    EXPECT_EQ(output.validFrames, valid);
    ASSERT_EQ(output.mel.size(), 128u);
    for (auto const& row : output.mel) {
        ASSERT_EQ(row.size(), frames);
        for (std::size_t t = std::size_t(valid); t < frames; ++t) {
            EXPECT_EQ(row[t], 0.0f) << "frame " << t;
        }
        for (std::size_t t = 0; t < std::size_t(valid); ++t) {
            EXPECT_TRUE(std::isfinite(row[t]));
        }
    }
    if (valid == 1) {
        // Not normalised: the log energy of the frame, far from 0.
        EXPECT_LT(output.mel[64][0], -1.0f);
    }
    // The deviation below divides by valid - 1, which would be zero for a single frame.
    if (valid < 2) {
        return;
    }
    for (auto const& row : output.mel) {
        auto const begin = row.begin();
        auto const end = row.begin() + valid;
        // The 0.0 makes the sum run in double; a float start would add rounding error to the
        // check.
        double const mean = std::accumulate(begin, end, 0.0) / valid;
        double squares = 0;
        std::for_each(begin, end, [&](float v) { squares += (v - mean) * (v - mean); });
        double const deviation = std::sqrt(squares / (valid - 1));
        EXPECT_NEAR(mean, 0.0, 1e-5);
        EXPECT_NEAR(deviation, 1.0, 1e-3);
        // Tighter above than below: the deviation may fall short of 1 by up to 1e-3 but may exceed
        // it by 1e-6 at most.
        EXPECT_LE(deviation, 1.0 + 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cohere, CohereMelFrames,
    testing::Values(FramesCase { "NoSamples", 0, 0, 1 }, FramesCase { "OneSample", 1, 0, 1 },
        FramesCase { "OneHop", 160, 1, 2 }, FramesCase { "JustUnderTwoHops", 319, 1, 2 },
        FramesCase { "TenHops", 1600, 10, 11 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CohereMelSpectrogram, AFlatRowBecomesZeros)
{
    auto const output = standardMel().compute(std::vector<float>(1600, 0.0f));
    for (auto const& row : output.mel) {
        // Equal values have no spread, and a plain division by it would give 0 / 0. A NaN would
        // fail this comparison.
        EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return v == 0.0f; }));
    }
}

TEST(CohereMelSpectrogram, TheSpectrumIsThePlainDftsPower)
{
    auto const frame = noise(512, 3);
    auto const power = standardMel().spectrum(frame);
    // A real input of 512 samples has 512 / 2 + 1 distinct bins.
    ASSERT_EQ(power.size(), 257u);
    for (std::size_t k = 0; k < power.size(); ++k) {
        std::complex<double> sum;
        for (std::size_t m = 0; m < frame.size(); ++m) {
            // The frame enters the sum as it is, so this also shows that spectrum applies no
            // window of its own.
            sum += double(frame[m]) * std::polar(1.0, -2.0 * M_PI * double(k * m) / 512.0);
        }
        // std::norm is the squared magnitude. The tolerance is relative, with a floor of 1e-4 for
        // bins whose power is below 1.
        EXPECT_NEAR(power[k], std::norm(sum), 1e-4 * std::max(1.0, std::norm(sum))) << "bin " << k;
    }
}

TEST(CohereMelSpectrogram, TheFilterbankIsSlaneyTrianglesOfUnitPeak)
{
    auto const bank = CohereMelSpectrogram::slaneyFilterbank(16000, 512, 128, 0.0f, 8000.0f);
    auto const edges = CohereMelSpectrogram::slaneyBandEdges(0.0f, 8000.0f, 128);
    ASSERT_EQ(bank.size(), 128u);
    // Neighbouring bands share edges: band j rises from edge j to its centre at j + 1 and falls to
    // j + 2, so 128 bands need 130 edges.
    ASSERT_EQ(edges.size(), 130u);
    EXPECT_FLOAT_EQ(edges.back(), 8000.0f);
    for (std::size_t j = 0; j < bank.size(); ++j) {
        ASSERT_EQ(bank[j].size(), 257u);
        EXPECT_TRUE(std::all_of(bank[j].begin(), bank[j].end(), [](float w) { return w >= 0.0f; }));
        // Before the area scaling, the peak is at most 1 and reaches 1 at a bin on the band's centre.
        float const area = 2.0f / (edges[j + 2] - edges[j]);
        float const peak = *std::max_element(bank[j].begin(), bank[j].end()) / area;
        EXPECT_LE(peak, 1.0f + 1e-5f) << "band " << j;
        // Bins lie 16000 / 512 = 31.25 Hz apart; this is the one closest to the band's centre.
        std::size_t const nearest = std::size_t(std::lround(edges[j + 1] * 512.0f / 16000.0f));
        float const offset = std::abs(float(nearest) * 16000.0f / 512.0f - edges[j + 1]);
        // When the centre falls between two bins, no bin samples the tip of the triangle, so the
        // peak is compared with 1 just for centres within 0.01 Hz of a bin.
        if (offset < 1e-2f) {
            EXPECT_NEAR(bank[j][nearest] / area, 1.0f, 1e-3f) << "band " << j;
        }
    }
    // Bin 4 (125 Hz) lies on the centre of the band whose edges straddle it: its rising weight is 1.
    auto const exact = CohereMelSpectrogram::slaneyFilterbank(16000, 512, 1, 0.0f, 250.0f);
    auto const exactEdges = CohereMelSpectrogram::slaneyBandEdges(0.0f, 250.0f, 1);
    EXPECT_NEAR(exactEdges[1], 125.0f, 1e-3f);
    // The edges 0, 125 and 250 give an area factor of 2 / 250; multiplying by 250 / 2 removes it
    // and leaves the bare weight.
    EXPECT_NEAR(exact[0][4] * (exactEdges[2] - exactEdges[0]) / 2.0f, 1.0f, 1e-4f);
}

struct PadCase {
    char const* name;
    friend void PrintTo(PadCase const& row, std::ostream* out) { *out << row.name; }
    std::size_t rows;
    std::size_t frames;
    int validFrames;
    std::size_t wantFrames;
    int featureLength;
};

class CohereMelPadding : public testing::TestWithParam<PadCase> { };

TEST_P(CohereMelPadding, EveryRowIsBroughtToTheFixedCount)
{
    auto const& c = GetParam();
    // Filled with ones so that copied frames can be told from the zeros of the padding.
    std::vector<std::vector<float>> mel(c.rows, std::vector<float>(c.frames, 1.0f));
    auto const [padded, featureLength] = CohereMelSpectrogram::padOrTruncate(mel, c.validFrames, 3500);
    EXPECT_EQ(featureLength, c.featureLength);
    ASSERT_EQ(padded.size(), c.rows);
    for (auto const& row : padded) {
        ASSERT_EQ(row.size(), c.wantFrames);
        EXPECT_TRUE(std::all_of(row.begin(), row.begin() + std::ptrdiff_t(std::min(c.frames, c.wantFrames)),
            [](float v) { return v == 1.0f; }));
        EXPECT_TRUE(std::all_of(row.begin() + std::ptrdiff_t(std::min(c.frames, c.wantFrames)), row.end(),
            [](float v) { return v == 0.0f; }));
    }
}

// The feature length is the valid count capped at the fixed size: 3599 becomes 3500, while 10
// stays 10 although 11 frames are copied. Without rows it is 0, whatever count was passed in.
INSTANTIATE_TEST_SUITE_P(Cohere, CohereMelPadding,
    testing::Values(PadCase { "Truncated", 128, 3600, 3599, 3500, 3500 }, PadCase { "Padded", 128, 11, 10, 3500, 10 },
        PadCase { "Exact", 2, 3500, 3500, 3500, 3500 }, PadCase { "NoRows", 0, 0, 7, 0, 0 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CohereMelSpectrogram, ValidFramesCountWholeHops)
{
    // A negative sample count is clamped to 0.
    EXPECT_EQ(standardMel().validFrameCount(-5), 0);
    EXPECT_EQ(standardMel().validFrameCount(319), 1);
    EXPECT_EQ(standardMel().validFrameCount(320), 2);
}

TEST(CohereMelSpectrogram, TheFftIsTheNextPowerOfTwoAndBadSettingsAreRefused)
{
    auto config = CohereMelSpectrogram::Config::standard();
    EXPECT_EQ(standardMel().nFFT(), 512);
    config.winLength = 513;
    // One sample over 512 moves the transform up to the next power of two.
    EXPECT_EQ(CohereMelSpectrogram(config).nFFT(), 1024);
    config.winLength = 1;
    EXPECT_THROW(CohereMelSpectrogram { config }, std::invalid_argument);
    // Starts again from the standard settings; otherwise the window of 1 would still cause the
    // refusal and the hop would go untested.
    config = CohereMelSpectrogram::Config::standard();
    config.hopLength = 0;
    EXPECT_THROW(CohereMelSpectrogram { config }, std::invalid_argument);
}

// Two recordings analysed at once on one spectrogram, again and again: each gives what it gives alone.
TEST(CohereMelSpectrogram, AnalysesRunningAtOnceOnOneSpectrogramKeepTheirOwnFrames)
{
    auto const first = noise(80000, 11);
    auto const second = noise(80000, 12);
    // The reference is computed before the second thread starts, so nothing can disturb it.
    auto const alone = standardMel().compute(first).mel;
    bool same = true;
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) {
            // The result is dropped; this thread is here to keep the shared instance busy with
            // other samples.
            standardMel().compute(second);
        }
    });
    for (int i = 0; i < 20; ++i) {
        same = same && standardMel().compute(first).mel == alone;
    }
    // Must come before the end of the test: destroying a joinable thread terminates the program,
    // and the thread still reads second.
    other.join();
    EXPECT_TRUE(same);
}

} // namespace
} // namespace velquor::cohere_mel_test
