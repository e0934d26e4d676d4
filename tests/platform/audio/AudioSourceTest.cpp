/*
 * Writes known samples to real files, reads them back through the file source, and reads generated
 * sines in the same way. Both sources follow one protocol: open, then read until a null buffer
 * marks the end, then open again to start over. The tests compare samples, frame counts and
 * formats, and check how a path that cannot be read is reported.
 */
#include "platform/audio/AudioError.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace lumora::audio {
namespace {

// Interleaved stereo: a sine on the left, its negation on the right.
std::vector<float> stereoSine(int frames, int rate)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        auto const value = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 300.0 * i / rate));
        samples.push_back(value);
        // With opposite signs, swapped or mixed channels cannot pass for the original.
        samples.push_back(-value);
    }
    return samples;
}

// Returns void because a fatal assertion needs that. Such a failure leaves this helper alone, and
// the calling test carries on.
void writeFile(std::filesystem::path const& path, int format, int rate, std::vector<float> const& samples)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames, half the number of stereo samples.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
}

TEST(FileAudioSourceTest, ReadsWavAndFlacAsFloatBuffersToTheEnd)
{
    struct Case {
        char const* name;
        int format;
        int rate;
        // Float files must come back exactly; 16-bit ones may be off by one step.
        float tolerance;
    };
    test::TemporaryFolder folder;
    for (auto const& c : { Case { "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 0.0F },
             Case { "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1.0F / 32768 },
             Case { "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1.0F / 32768 } }) {
        SCOPED_TRACE(c.name);
        int const frames = 5000;
        auto const written = stereoSine(frames, c.rate);
        writeFile(folder.path() / c.name, c.format, c.rate, written);

        FileAudioSource source(folder.path() / c.name);
        EXPECT_EQ(source.format(), (AudioFormat { static_cast<double>(c.rate), 2, SampleType::float32 }));
        source.open();
        std::vector<float> read;
        // 5000 frames arrive as 2048, 2048 and 904, and then a null buffer ends the loop.
        while (auto buffer = source.read(2048)) {
            EXPECT_LE(buffer->frameLength(), 2048U);
            // Cut to the frames actually read, since the last buffer is shorter than the request.
            auto const samples = buffer->floatSamples().first(buffer->frameLength() * 2);
            read.insert(read.end(), samples.begin(), samples.end());
        }
        ASSERT_EQ(read.size(), written.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            ASSERT_NEAR(read[i], written[i], c.tolerance) << "sample " << i;
        }
        source.open(); // reading starts over
        ASSERT_TRUE(source.read(10));
    }
}

TEST(FileAudioSourceTest, UnreadableFileHasNoFormatAndFailsToOpen)
{
    test::TemporaryFolder folder;
    // One path does not exist, the other exists but is a folder; both must fail in the same way.
    for (auto const& path : { folder.path() / "absent.wav", folder.path() }) {
        FileAudioSource source(path);
        EXPECT_FALSE(source.format().isUsable());
        try {
            source.open();
            FAIL() << path;
        } catch (AudioError const& error) {
            EXPECT_EQ(error.kind(), AudioError::Kind::fileUnreadable);
            EXPECT_EQ(error.context(), path.string());
        }
        // A read after the failed open gives nothing and does not throw.
        EXPECT_FALSE(source.read(10));
    }
}

TEST(GeneratedAudioSourceTest, SineFillsEveryChannelForItsDuration)
{
    for (auto type : { SampleType::float32, SampleType::int16 }) {
        // Half a second at 16 kHz is 8000 frames, read as 3000, 3000 and 2000. A 1000 Hz period
        // spans 16 frames, so frame 4 falls on the crest and the peak can be checked closely, with
        // a little room for 16-bit rounding.
        auto source = GeneratedAudioSource::sine({ 16000, 2, type }, 0.5, 1000.0, 0.5);
        source->open();
        std::uint32_t frames = 0;
        float peak = 0;
        while (auto buffer = source->read(3000)) {
            for (std::uint32_t frame = 0; frame < buffer->frameLength(); ++frame) {
                ASSERT_EQ(buffer->sampleAsFloat(frame, 0), buffer->sampleAsFloat(frame, 1));
                peak = std::max(peak, std::abs(buffer->sampleAsFloat(frame, 0)));
            }
            frames += buffer->frameLength();
        }
        EXPECT_EQ(frames, 8000U);
        EXPECT_NEAR(peak, 0.5F, 0.001F);
        source->open();
        // The source was read to its end above, so without a restart there would be no buffer
        // here.
        auto const first = source->read(4);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->sampleAsFloat(0, 0), 0.0F) << "open() starts the signal over";
    }
}

} // namespace
} // namespace lumora::audio
