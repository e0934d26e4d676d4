/*
 * Turns generated and recorded audio into voice prompts and compares each prompt with one that the
 * test support computes from the same samples. Further tests write voice files, read them back,
 * and feed in files of good and bad sizes. The fixture captures log messages and supplies a
 * temporary folder, and it is built anew for every test, so tests share neither messages nor
 * files. Most refusals and several log lines are compared as exact text, so rewording one in the
 * cloner means changing the tables here too.
 */
#include "engine/tts/pocket/PocketTtsVoiceCloner.hpp"

#include "engine/foundation/AudioConverter.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsTestSupport.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "support/FileSizeLimit.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Voices cloned through the designed Mimi encoder, whose frame f holds the energy of the 80 ms slice f (times
// (k + 1) / 1024 at value k), from sample arrays and from real recordings; and the voice files they are kept in.
namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLModel;

// The variant is appended after a space, so "rank2" asks for the models of "mimi_encoder rank2"
// and an empty variant for plain "mimi_encoder".
std::shared_ptr<MLModel> designedEncoder(std::string const& variant = "")
{
    auto const folder = test::designedPocketModels("mimi_encoder" + (variant.empty() ? "" : " " + variant));
    return MLModel::load(folder / "mimi_encoderv2.mlmodelc");
}

// Slice f alternates ±(0.05 × (f mod 9 + 1)): its energy tells the slices apart.
std::vector<float> steps(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        // 1920 samples are 80 ms at 24 kHz. Slice 0 has amplitude 0.05, slice 8 has 0.45 and slice
        // 9 starts again at 0.05, so neighbouring slices always differ.
        float const amplitude = 0.05F * static_cast<float>((n / 1920) % 9 + 1);
        // Alternating the sign leaves the square of every sample in a slice the same, so the
        // energy of a slice depends on its amplitude and on how many samples it really holds.
        samples[n] = n % 2 == 0 ? amplitude : -amplitude;
    }
    return samples;
}

// The ASSERT macros return from this helper only, so a caller carries on with its next row after a
// mismatch.
void expectPrompt(PocketTtsVoiceData const& voice, std::vector<float> const& expected, double tolerance)
{
    ASSERT_EQ(voice.audioPrompt.size(), expected.size());
    EXPECT_FALSE(voice.cacheSnapshot);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is relative, with a floor for tiny values: at 1e-5 an expected 0.5 may be
        // off by 5e-6, while anything below 1e-3 may be off by 1e-8. Without the floor an expected
        // zero would demand an exact zero.
        ASSERT_NEAR(voice.audioPrompt[i], expected[i], tolerance * std::max(1e-3F, std::abs(expected[i])))
            << "value " << i % 1024 << " of frame " << i / 1024;
    }
}

class PocketVoiceCloner : public testing::Test {
protected:
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    // Declared after the sink because members are initialised in order and this one takes the
    // sink.
    lumora::ScopedLogSink logScope { sink };
    lumora::test::TemporaryFolder folder { "pocket-voices" };

    // Compares whole messages, so a line with extra text before or after it does not count as
    // found.
    bool logged(std::string const& line) const
    {
        auto const lines = sink->messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(PocketVoiceCloner, SamplesKeepAFramePerStartedSliceUpToWhatTheEncoderGives)
{
    // The frame count is the number of started slices, capped by the encoder's own output. 24,000
    // samples fill 12.5 slices and give 13 frames; 60,000 fill 31.25 and give 32, or 10 when the
    // encoder returns only 10. Input beyond 240,000 samples is cut, which leaves 240,000 / 1920 =
    // 125 frames. The float16 row needs a wider tolerance because half precision keeps only 11
    // significant bits.
    struct Row {
        char const* name;
        std::size_t samples;
        std::string encoder;
        std::int64_t frames; // 0: refused as too short
        double tolerance;
        std::string logLine;
    };
    Row const rows[] = {
        { "23,999 samples are under a second", 23999, "", 0, 0, "" },
        { "24,000 samples: 13 frames", 24000, "", 13, 1e-5, "Encoded 125 frames, using 13" },
        { "60,000 samples: 32 frames", 60000, "", 32, 1e-5,
            "Encoding 60000 samples (2.5s) padded/truncated to 240000" },
        { "300,000 samples: 240,000 encoded, 125 frames", 300000, "", 125, 1e-5,
            "Encoding 240000 samples (12.5s) padded/truncated to 240000" },
        { "an encoder of 10 frames limits the prompt", 60000, "frames10", 10, 1e-5, "Encoded 10 frames, using 10" },
        { "a float16 encoder", 60000, "float16", 32, 2e-3, "" },
        { "a float64 encoder", 60000, "float64", 32, 1e-5, "" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const samples = steps(row.samples);
        auto const encoder = designedEncoder(row.encoder);
        if (row.frames == 0) {
            // 23,999 samples last 0.99996 s, which prints as 1.0s although it is under the
            // minimum. The limit is therefore applied to the exact length and not to the rounded
            // figure in the message.
            EXPECT_EQ(test::pocketProcessingFailure([&] { PocketTtsVoiceCloner::cloneVoice(samples, *encoder); }),
                "Audio too short for voice cloning: 1.0s (minimum 1.0s of speech is required)");
            continue;
        }
        auto const voice = PocketTtsVoiceCloner::cloneVoice(samples, *encoder);
        EXPECT_EQ(voice.promptLength, row.frames);
        // The expected prompt is computed from the full sample array, even where the cloner cuts
        // its input; the frame count keeps both to the same leading slices.
        expectPrompt(voice, test::designedPocketPrompt(samples, row.frames), row.tolerance);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(logged(row.logLine)) << row.logLine;
        }
    }
}

// A [frames, width] output is refused even though its values could be read, and the message states
// both the rank found and the layout expected.
TEST_F(PocketVoiceCloner, AnEncoderOutputWithoutItsBatchDimensionIsRefused)
{
    auto const encoder = designedEncoder("rank2");
    EXPECT_EQ(test::pocketProcessingFailure([&] { PocketTtsVoiceCloner::cloneVoice(steps(60000), *encoder); }),
        "Mimi encoder conditioning output has 2 dimensions, expected 3 ([1, frames, width])");
}

class PocketVoiceRecordings : public PocketVoiceCloner {
protected:
    // The recordings come from the installed pocketsphinx test data, and the tests that convert or
    // create audio also need sox on the path.
    static fs::path clip(char const* number)
    {
        return fs::path("/usr/share/pocketsphinx/test/data/librivox")
            / (std::string("sense_and_sensibility_01_austen_64kb-") + number + ".wav");
    }
};

TEST_F(PocketVoiceRecordings, RecordingsOfAnyRateAndLayoutCloneFromTheirConvertedSamples)
{
    auto const first = clip("0870");
    auto const stereo = folder / "stereo48k.wav";
    // A nonzero status from sox ends the test here, so a failed conversion is not mistaken for a
    // cloning error.
    ASSERT_EQ(std::system(("sox '" + clip("0880").string() + "' -r 48000 -c 2 '" + stereo.string() + "'").c_str()), 0);
    auto const narrow = folder / "narrow8k.wav";
    ASSERT_EQ(std::system(("sox '" + clip("0890").string() + "' -r 8000 '" + narrow.string() + "'").c_str()), 0);
    auto const longer = folder / "long.wav";
    // Joins three clips and cuts the result to 12.5 s, which is longer than the 10 s the encoder
    // takes.
    ASSERT_EQ(std::system(("sox '" + clip("0870").string() + "' '" + clip("0880").string() + "' '"
                  + clip("0890").string() + "' '" + longer.string() + "' trim 0 12.5")
                              .c_str()),
        0);
    struct Row {
        char const* name;
        fs::path file;
        std::int64_t frames;
        std::string logLine;
    };
    // At 24 kHz the first clip has 170,400 samples, or 88.75 slices, hence 89 frames. The 12.5 s
    // recording becomes 300,000 samples: its log line gives the count after cutting, 240,000, but
    // the duration before it.
    Row const rows[] = {
        { "a 16 kHz librivox clip of 7.1 s", first, 89, "Encoding 170400 samples (7.1s) padded/truncated to 240000" },
        { "48 kHz stereo", stereo, 38, "" },
        { "8 kHz", narrow, 67, "" },
        { "12.5 s", longer, 125, "Encoding 240000 samples (12.5s) padded/truncated to 240000" },
    };
    // Converts each recording to 24 kHz separately, so the loader is held to exactly the samples
    // the converter gives for the same path.
    AudioConverter const converter(24000.0);
    auto const encoder = designedEncoder();
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const samples = converter.resampleAudioFile(row.file);
        EXPECT_EQ(PocketTtsVoiceCloner::loadAudioSamples(row.file), samples);
        auto const voice = PocketTtsVoiceCloner::cloneVoice(row.file, *encoder);
        EXPECT_EQ(voice.promptLength, row.frames);
        expectPrompt(voice, test::designedPocketPrompt(samples, row.frames), 1e-5);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(logged(row.logLine)) << row.logLine;
        }
    }
}

TEST_F(PocketVoiceRecordings, FilesThatGiveNoSamplesNameTheCause)
{
    auto const empty = folder / "empty.wav";
    // Trimming sox's null input to zero length leaves a WAV file with a header and no audio, so
    // opening it succeeds and the refusal must come from the missing samples.
    ASSERT_EQ(std::system(("sox -n -r 24000 -c 1 '" + empty.string() + "' trim 0 0 2>/dev/null").c_str()), 0);
    auto const encoder = designedEncoder();
    EXPECT_EQ(test::pocketProcessingFailure([&] { PocketTtsVoiceCloner::cloneVoice(empty, *encoder); }),
        "Failed to load audio file: Processing failed: Audio file contains no samples");
    auto const missing
        = test::pocketProcessingFailure([&] { PocketTtsVoiceCloner::cloneVoice(folder / "absent.wav", *encoder); });
    // Only the prefix is fixed here; the check after it requires that some cause follows.
    EXPECT_TRUE(missing.starts_with("Failed to load audio file: ")) << missing;
    EXPECT_GT(missing.size(), std::string("Failed to load audio file: ").size());
}

TEST_F(PocketVoiceCloner, AClonedVoiceSavedAndReadBackIsTheSameBitForBit)
{
    auto const voice = PocketTtsVoiceCloner::cloneVoice(steps(60000), *designedEncoder());
    ASSERT_EQ(voice.promptLength, 32);
    auto const file = folder / "speaker.voice";
    PocketTtsVoiceCloner::saveVoice(voice, file);
    // 32 frames of 1024 four-byte floats are 131,072 bytes, so the file holds the values alone,
    // with no header or frame count.
    EXPECT_EQ(fs::file_size(file), 131072U);
    EXPECT_TRUE(logged("Saved voice to speaker.voice (128 KB)"));
    auto const read = PocketTtsVoiceCloner::loadVoice(file);
    EXPECT_EQ(read.promptLength, 32);
    EXPECT_FALSE(read.cacheSnapshot);
    ASSERT_EQ(read.audioPrompt.size(), voice.audioPrompt.size());
    for (std::size_t i = 0; i < read.audioPrompt.size(); ++i) {
        // Comparing bit patterns tells 0 from -0 and lets equal NaNs match, neither of which float
        // equality does.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(read.audioPrompt[i]), std::bit_cast<std::uint32_t>(voice.audioPrompt[i]))
            << i;
    }
}

TEST_F(PocketVoiceCloner, VoiceFilesAreWholeFramesOfUpTo125)
{
    // A frame takes 4096 bytes. The size is first reduced to whole floats: 4097 bytes still make
    // 1024 values and load as one frame, while 4100 make 1025 and are refused. Zero is refused
    // although it divides evenly. The message is the error text for a refused row and the log line
    // for a loaded one.
    struct Row {
        char const* name;
        std::size_t bytes;
        std::int64_t frames; // 0: refused
        std::string message;
    };
    Row const rows[] = {
        { "empty", 0, 0, "Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)" },
        { "one frame", 4096, 1, "Loaded voice from voice.bin: 1 frames (4 KB)" },
        { "one frame and a byte", 4097, 1, "Loaded voice from voice.bin: 1 frames (4 KB)" },
        { "1025 values", 4100, 0, "Invalid voice file size: 4100 bytes (not divisible by embedding dim 1024)" },
        { "125 frames", 512000, 125, "Loaded voice from voice.bin: 125 frames (500 KB)" },
        { "126 frames", 516096, 0, "Voice file too large: 126 frames (max 125)" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const file = folder / "voice.bin";
        std::vector<char> bytes(row.bytes);
        // Stops at the last whole float, so the odd byte of the 4097-byte row stays zero.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float const value = static_cast<float>(i / 4) * 0.25F;
            std::memcpy(bytes.data() + i, &value, 4);
        }
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is loaded, and opening it discards the previous row's contents.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (row.frames == 0) {
            EXPECT_EQ(test::pocketProcessingFailure([&] { PocketTtsVoiceCloner::loadVoice(file); }), row.message);
            continue;
        }
        auto const voice = PocketTtsVoiceCloner::loadVoice(file);
        EXPECT_EQ(voice.promptLength, row.frames);
        ASSERT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(row.frames) * 1024);
        // The last value depends on its position, so a shifted or shortened read shows up.
        // Multiples of 0.25 in this range are exact in a float, which allows plain equality.
        EXPECT_EQ(voice.audioPrompt.back(), static_cast<float>(voice.audioPrompt.size() - 1) * 0.25F);
        EXPECT_TRUE(logged(row.message)) << row.message;
    }
    EXPECT_THROW(PocketTtsVoiceCloner::loadVoice(folder / "absent.bin"), std::exception);
}

TEST_F(PocketVoiceCloner, ASaveThatCannotFinishKeepsTheEarlierVoice)
{
    auto const file = folder / "speaker.voice";
    PocketTtsVoiceData const earlier { test::pocketRows(2, 3), 2, std::nullopt };
    PocketTtsVoiceCloner::saveVoice(earlier, file);
    // 32 frames need 131,072 bytes, twice the limit set below, whereas the earlier voice of 2
    // frames needs 8192.
    PocketTtsVoiceData const larger { test::pocketRows(32, 9), 32, std::nullopt };
    {
        // The inner scope confines the limit to the failing save, so it is gone before the earlier
        // voice is read back.
        lumora::test::FileSizeLimit const limit(65536);
        EXPECT_ANY_THROW(PocketTtsVoiceCloner::saveVoice(larger, file));
    }
    EXPECT_EQ(PocketTtsVoiceCloner::loadVoice(file).audioPrompt, earlier.audioPrompt);
    // Nothing but the voice itself may remain, so a save that writes to another name first must
    // also clean up when it fails.
    for (auto const& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename(), "speaker.voice") << "left behind: " << entry.path();
    }
}

} // namespace
} // namespace velquor
