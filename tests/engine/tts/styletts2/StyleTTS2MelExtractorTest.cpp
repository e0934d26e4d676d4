/*
 * Checks the mel extractor from its parts to its result: refused settings, frame counts, padding,
 * filterbank and window, where a tone lands, use from two threads, and agreement with a numpy
 * script. Nearly all tests share the one extractor built from the StyleTTS2 constants. Results are
 * band-major, so the value of a band at a frame is at band * frames + frame. The audio runs at 24
 * kHz but the filters are laid out for 16 kHz, and several expected numbers follow from that
 * difference.
 */
#include "engine/tts/styletts2/StyleTTS2MelExtractor.hpp"

#include "engine/foundation/AudioConverter.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "support/SourceTree.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

constexpr char const* librivoxClip
    = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

// (ln(1e-5) + 4) / 4: a band without energy.
float const silentBand = (std::log(1e-5F) + 4.0F) / 4.0F;

// Built on first use and then shared. The initialisation of a local static is thread-safe, and
// callers get a const reference, so no test can change the settings of another.
StyleTTS2MelExtractor const& extractor()
{
    static StyleTTS2MelExtractor const made(StyleTTS2Constants::melNFFT, StyleTTS2Constants::melWinLength,
        StyleTTS2Constants::melHopLength, StyleTTS2Constants::melNMels, StyleTTS2Constants::melFilterSampleRate,
        StyleTTS2Constants::melLogMean, StyleTTS2Constants::melLogStd, StyleTTS2Constants::melLogEpsilon);
    return made;
}

// The first `silentFirst` samples stay zero and the sine is counted from sample 0 all the same.
// With 1000 Hz and 12000 silent samples the tone begins after 500 whole periods, so it starts near
// zero and without a click.
std::vector<float> melTone(double hertz, int count, int silentFirst = 0)
{
    std::vector<float> samples(static_cast<std::size_t>(count), 0.0F);
    for (int n = silentFirst; n < count; ++n) {
        samples[static_cast<std::size_t>(n)]
            = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * n / StyleTTS2Constants::sampleRate));
    }
    return samples;
}

// The band whose triangle peaks nearest `hertz` on the 16 kHz filter scale.
int bandNearest(double hertz)
{
    auto const& weights = extractor().melFilterbankFlat();
    auto const bins = static_cast<std::size_t>(extractor().nFreqBins());
    // At 2048 points on a 16 kHz scale, 667 Hz falls on 85.4 and so on bin 85, and 1000 Hz falls
    // on bin 128.
    auto const bin = static_cast<std::size_t>(std::lround(hertz * StyleTTS2Constants::melNFFT / 16000.0));
    int best = 0;
    for (int band = 0; band < extractor().nMels(); ++band) {
        // Compares the weights of all bands at this one bin. The strict comparison keeps the lower
        // band on a tie, and band 0 if no band covers the bin.
        if (weights[static_cast<std::size_t>(band) * bins + bin]
            > weights[static_cast<std::size_t>(best) * bins + bin]) {
            best = band;
        }
    }
    return best;
}

TEST(StyleTTS2MelExtractor, FieldsOutOfRangeAreRefusedByName)
{
    struct Case {
        char const* name;
        int nFFT, winLength, hopLength, nMels;
        char const* field;
    };
    for (auto const& c : std::vector<Case> {
             { "no transform", 0, 0, 300, 80, "nFFT 0 is below 1" },
             { "window past the transform", 2048, 2049, 300, 80, "winLength 2049 is above nFFT 2048" },
             { "negative window", 2048, -1, 300, 80, "winLength -1 is below 0" },
             { "no hop", 2048, 1200, 0, 80, "hopLength 0 is below 1" },
             { "no band", 2048, 1200, 300, 0, "nMels 0 is below 1" },
         }) {
        try {
            StyleTTS2MelExtractor const refused(c.nFFT, c.winLength, c.hopLength, c.nMels, 16000, -4.0F, 4.0F, 1e-5F);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (std::invalid_argument const& error) {
            EXPECT_EQ(std::string(error.what()), std::string("StyleTTS2MelExtractor: ") + c.field) << c.name;
        }
    }
    // The smallest accepted value of each size. A transform of one sample has half a length of 0
    // to pad with, so two samples at hop 1 give two frames.
    StyleTTS2MelExtractor const smallest(1, 1, 1, 1, 16000, -4.0F, 4.0F, 1e-5F);
    EXPECT_EQ(smallest.compute(std::vector<float> { 0.5F, 0.25F }).frames, 2) << "without a pad each sample is a frame";
}

TEST(StyleTTS2MelExtractor, FramesAreCentredEveryHop)
{
    struct Case {
        char const* name;
        int samples;
        int frames;
    };
    // The count is samples / 300 + 1 in whole numbers: 24000 gives 81, 299 gives 1 and 300 gives
    // 2. No input at all still yields one frame of padding.
    for (auto const& c :
        std::vector<Case> { { "empty", 0, 1 }, { "one second", 24000, 81 }, { "299", 299, 1 }, { "300", 300, 2 } }) {
        auto const result = extractor().compute(melTone(440.0, c.samples));
        EXPECT_EQ(result.frames, c.frames) << c.name;
        EXPECT_EQ(result.mel.size(), static_cast<std::size_t>(80 * c.frames)) << c.name;
    }
    auto const empty = extractor().compute({});
    for (std::size_t index = 0; index < empty.mel.size(); ++index) {
        // ln(1e-5) is about -11.513, so (-11.513 + 4) / 4 is about -1.878. The written number
        // guards the constant itself, which the next line only compares with.
        ASSERT_NEAR(empty.mel[index], -1.878F, 5e-4F) << "band " << index;
        ASSERT_FLOAT_EQ(empty.mel[index], silentBand) << "band " << index;
    }
}

TEST(StyleTTS2MelExtractor, ASingleSampleIsPaddedWithItself)
{
    // Every padded sample is 0.3, as in the first frame of a long run of 0.3; zero padding would differ.
    auto const one = extractor().compute(std::vector<float> { 0.3F });
    auto const three = extractor().compute(std::vector<float>(3, 0.3F));
    // 2000 samples are more than the first frame needs, which is 1024 real samples and a reflected
    // pad of 1024, so that frame holds nothing but 0.3.
    std::vector<float> const run(2000, 0.3F);
    auto const fromRun = extractor().compute(run);
    ASSERT_EQ(one.frames, 1);
    // Exact equality is right here because both inputs pad to the same samples and go through the
    // same arithmetic.
    EXPECT_EQ(one.mel, three.mel);
    for (int band = 0; band < 80; ++band) {
        EXPECT_FLOAT_EQ(
            one.mel[static_cast<std::size_t>(band)], fromRun.mel[static_cast<std::size_t>(band * fromRun.frames)])
            << "band " << band;
    }
    // Rules out an extractor that returns the same values for any short input.
    EXPECT_NE(one.mel, extractor().compute(std::vector<float> { 0.6F }).mel);
}

TEST(StyleTTS2MelExtractor, TheFilterbankIsHtkTrianglesOnTheFilterScale)
{
    auto const& weights = extractor().melFilterbankFlat();
    auto const bins = static_cast<std::size_t>(extractor().nFreqBins());
    // 2048 / 2 + 1 = 1025 bins, and 2^11 = 2048 gives the 11 below.
    ASSERT_EQ(bins, 1025u);
    ASSERT_EQ(weights.size(), 80 * bins);
    EXPECT_EQ(extractor().log2N(), 11u);
    for (std::size_t band = 0; band < 80; ++band) {
        auto const row = weights.begin() + static_cast<std::ptrdiff_t>(band * bins);
        EXPECT_EQ(row[0], 0.0F) << "bin 0 in band " << band;
        auto const peak = *std::max_element(row, row + static_cast<std::ptrdiff_t>(bins));
        EXPECT_LE(peak, 1.0F) << "band " << band;
        // Area normalisation would leave the peaks far below one.
        EXPECT_GT(peak, 0.5F) << "band " << band;
    }
    auto const& window = extractor().window();
    // The window of 1200 is centred in the transform of 2048: (2048 - 1200) / 2 = 424 zeros come
    // first, and the last window sample is 424 + 1199 = 1623. The peak lies 600 samples in. A
    // periodic window is still above zero at its last sample, where a symmetric one would be back
    // at zero.
    EXPECT_EQ(window[423], 0.0F);
    EXPECT_EQ(window[424], 0.0F) << "the periodic window starts at zero";
    EXPECT_FLOAT_EQ(window[424 + 600], 1.0F);
    EXPECT_GT(window[1623], 0.0F);
    EXPECT_EQ(window[1624], 0.0F);
}

TEST(StyleTTS2MelExtractor, AToneIsFoundWhereTheFilterScalePlacesIt)
{
    // Silence for the first half second, then 1 kHz: at 24 kHz on a 16 kHz filter scale it reads as 667 Hz.
    auto const result = extractor().compute(melTone(1000.0, 24000, 12000));
    ASSERT_EQ(result.frames, 81);
    auto const at
        = [&](int band, int frame) { return result.mel[static_cast<std::size_t>(band * result.frames + frame)]; };
    int loudest = 0;
    for (int band = 1; band < 80; ++band) {
        // Frame 70 is centred on sample 21000, well inside the tone that starts at 12000.
        if (at(band, 70) > at(loudest, 70)) {
            loudest = band;
        }
    }
    auto const expected = bandNearest(1000.0 * 16000.0 / 24000.0);
    // One band of tolerance, because the tone lies between two bins and neighbouring triangles
    // overlap.
    EXPECT_LE(std::abs(loudest - expected), 1) << "loudest band " << loudest << ", 667 Hz in band " << expected;
    EXPECT_NE(loudest, bandNearest(1000.0)) << "the filter scale does not follow the audio's rate";
    // Band-major: the loudest band's row is silent over the first frames and loud over the last.
    EXPECT_FLOAT_EQ(at(loudest, 5), silentBand);
    EXPECT_GT(at(loudest, 70), 1.0F);
    // Frame 29 is centred on sample 8700 and its transform ends by 9724, so none of these frames
    // touches the tone.
    for (int frame = 0; frame < 30; ++frame) {
        EXPECT_FLOAT_EQ(result.mel[static_cast<std::size_t>(frame)], silentBand) << "band 0, frame " << frame;
    }
}

// Two references analysed at once on one extractor, again and again: each gives what it gives alone.
TEST(StyleTTS2MelExtractor, AnalysesRunningAtOnceOnOneExtractorKeepTheirOwnFrames)
{
    auto const first = melTone(440.0, 48000);
    auto const second = melTone(3000.0, 48000);
    auto const alone = extractor().compute(first).mel;
    bool same = true;
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) {
            extractor().compute(second);
        }
    });
    for (int i = 0; i < 20; ++i) {
        // The comparison is exact, so a work buffer shared between the threads would show even in
        // a small difference. `same` is touched by this thread only and needs no lock.
        same = same && extractor().compute(first).mel == alone;
    }
    // The join comes before the check, since destroying a thread that is still joinable ends the
    // process.
    other.join();
    EXPECT_TRUE(same);
}

TEST(StyleTTS2MelExtractor, ARecordingMatchesTheNumpyReferenceOfTheSameSteps)
{
    auto const clip
        = AudioConverter(static_cast<double>(StyleTTS2Constants::sampleRate)).resampleAudioFile(librivoxClip);
    ASSERT_GT(clip.size(), 70000u);
    struct Case {
        char const* name;
        std::vector<float> audio;
    };
    std::vector<Case> const cases {
        { "the whole clip", clip },
        { "one sample", { clip.begin() + 20000, clip.begin() + 20001 } },
        { "299 samples", { clip.begin() + 20000, clip.begin() + 20299 } },
        { "shorter than the pad", { clip.begin() + 20000, clip.begin() + 21000 } },
    };
    lumora::test::TemporaryFolder folder("styletts2-mel");
    std::string arguments;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        auto const file = folder.path() / (std::to_string(index) + ".f32");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the script reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<char const*>(cases[index].audio.data()),
                static_cast<std::streamsize>(cases[index].audio.size() * sizeof(float)));
        arguments += " '" + file.string() + "'";
    }
    auto const script = lumora::test::sourceTree() / "tests/engine/tts/styletts2/styletts2_mel_reference.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "'" + arguments).c_str()), 0);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        auto const& c = cases[index];
        auto const result = extractor().compute(c.audio);
        std::ifstream in(folder.path() / (std::to_string(index) + ".f32.mel"), std::ios::binary);
        // One value more than expected, so that a reference that is too long also fails the size
        // check below instead of being cut off unnoticed.
        std::vector<double> reference(result.mel.size() + 1);
        in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size() * 8));
        ASSERT_EQ(static_cast<std::size_t>(in.gcount()), result.mel.size() * 8) << c.name << ": reference size";
        double worst = 0.0;
        for (std::size_t value = 0; value < result.mel.size(); ++value) {
            worst = std::max(worst, std::abs(static_cast<double>(result.mel[value]) - reference[value]));
        }
        std::cout << c.name << ": " << result.frames << " frames, largest difference from numpy " << worst << "\n";
        // The values are logarithms divided by 4, so 1e-3 here is 0.004 in the natural logarithm,
        // about 0.4 percent of the energy.
        EXPECT_LE(worst, 1e-3) << c.name;
    }
}

} // namespace
} // namespace velquor
