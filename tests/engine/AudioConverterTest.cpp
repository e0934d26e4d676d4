/*
 * Tests the conversion of buffers, capture samples and audio files to mono float samples at a
 * target rate, and the writing of 16-bit WAV images. A buffer takes one of three roads: samples
 * already in the target format come back as they are, three or more channels are mixed and
 * interpolated by hand, and other mono or stereo input goes through the platform converter. The
 * first two are compared exactly; the platform road is judged by length and by how well a sine
 * fits the output. With debug output on, the log lines caught by the fixture tell which road ran.
 */
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioConverterError.hpp"
#include "engine/foundation/AudioWAV.hpp"
#include "platform/audio/AudioError.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/audio/CaptureSampleBuffer.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace velquor {
namespace {

using lumora::CapturingLogSink;
using lumora::ScopedLogSink;
using lumora::audio::AudioFormat;
using lumora::audio::AudioPCMBuffer;
using lumora::audio::CaptureSampleBuffer;
using lumora::audio::SampleType;
using lumora::test::TemporaryFolder;

namespace fs = std::filesystem;

// A float buffer whose sample (frame, channel) is value(frame, channel), written through its own layout.
AudioPCMBuffer filled(AudioFormat const& format, std::uint32_t frames, auto value)
{
    AudioPCMBuffer buffer(format, frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
            buffer.floatSamples()[buffer.sampleIndex(frame, channel)] = value(frame, channel);
        }
    }
    // A new buffer has room but a length of 0, and would convert to nothing without this.
    buffer.setFrameLength(frames);
    return buffer;
}

float tone(double hz, double rate, std::uint32_t frame)
{
    return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * frame / rate));
}

// Amplitude of the `hz` component and the share of the signal's energy left beside it, over the middle half (the
// edges hold the filter's start and end).
std::pair<double, double> toneFit(std::vector<float> const& samples, double hz, double rate)
{
    // The span is cut to whole pairs of periods so that the sums below do not pick up a partial
    // cycle. For 16000 samples of 1 kHz at 16 kHz a period is 16 samples: first is 4000, 8000 / 32
    // = 250 pairs fit, and last is 12000. The signal must be long enough for one pair, or n is 0
    // and the divisions give no usable number.
    std::size_t const first = samples.size() / 4;
    std::size_t const last = first + 2 * std::size_t(rate / hz) * (samples.size() / 2 / std::size_t(2 * rate / hz));
    double s = 0, c = 0, energy = 0;
    for (std::size_t i = first; i < last; ++i) {
        double const phase = 2 * std::numbers::pi * hz * double(i) / rate;
        s += samples[i] * std::sin(phase);
        c += samples[i] * std::cos(phase);
        energy += double(samples[i]) * samples[i];
    }
    double const n = double(last - first);
    // Over whole periods a sine of amplitude A gives sums of size A * n / 2; for 0.5 and n = 8000
    // that is 2000, and 2 / 8000 * 2000 is 0.5 again. Taking both sums together makes the result
    // independent of the phase, which a filter's delay may shift.
    double const amplitude = 2 / n * std::hypot(s, c);
    // A pure sine has mean power A * A / 2, here 0.125, so the second value is near 0 for a pure
    // tone and grows with noise or distortion.
    return { amplitude, 1 - (amplitude * amplitude / 2) / (energy / n) };
}

struct ConverterFixture : testing::Test {
    // Declared before scope because members are built in this order and scope is given the sink.
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink scope { sink };
};

using AudioConverterPassThrough = ConverterFixture;

TEST_F(AudioConverterPassThrough, ReturnsSamplesInTheTargetFormatUnchanged)
{
    AudioConverter const converter;
    EXPECT_EQ(converter.targetFormat(), (AudioFormat { 16000, 1, SampleType::float32, false }));
    EXPECT_TRUE(converter.resample({}, 44100).empty());
    std::vector<float> const samples { 0.5F, -0.25F, 1e-7F, 3.0F };
    EXPECT_EQ(converter.resample(samples, 16000), samples);

    auto const buffer = filled(converter.targetFormat(), 4, [&](std::uint32_t frame, auto) { return samples[frame]; });
    EXPECT_EQ(converter.resampleBuffer(buffer), samples);
    AudioPCMBuffer empty(converter.targetFormat(), 8);
    EXPECT_TRUE(converter.resampleBuffer(empty).empty());
    EXPECT_TRUE(sink->records().empty()) << "no converter ran";
}

using AudioConverterManualRoad = ConverterFixture;

// Three or more channels are mixed in channel order, scaled by 1 / channels, then interpolated linearly.
TEST_F(AudioConverterManualRoad, SixChannelsOfThreeFramesGiveOneSample)
{
    AudioConverter const converter(16000.0, true);
    // From 48 kHz to 16 kHz one output sample stands for three input frames and is read at frame
    // 0, so the frames offset by 1 and 2 leave no trace: (0.1 + ... + 0.6) / 6 = 0.35 in both
    // layouts.
    for (bool interleaved : { true, false }) {
        auto const buffer = filled(AudioFormat { 48000, 6, SampleType::float32, interleaved }, 3,
            [](std::uint32_t frame, std::uint32_t channel) { return 0.1F * float(channel + 1) + float(frame); });
        // Added in channel order and scaled by a product with 1 / 6, as the comparison is exact
        // and float sums depend on the order of the steps.
        float sum = 0;
        for (int channel = 0; channel < 6; ++channel) {
            sum += 0.1F * float(channel + 1);
        }
        EXPECT_EQ(converter.resampleBuffer(buffer), (std::vector<float> { sum * (1.0F / 6) })) << interleaved;
    }
    auto const record = sink->records().back();
    EXPECT_EQ(record.message, "Manual resampling: 6 channels → mono, 48000.0Hz → 16000.0Hz");
    EXPECT_EQ(record.category, "AudioConverter");
    EXPECT_EQ(record.level, lumora::LogLevel::debug);
}

TEST_F(AudioConverterManualRoad, ThreeChannelsAt8kHzDoubleToTwentySamples)
{
    AudioConverter const converter;
    auto const buffer = filled(AudioFormat { 8000, 3, SampleType::float32 }, 10,
        [](std::uint32_t frame, std::uint32_t channel) { return float(frame) * 0.5F + float(channel); });
    // Mixed frame k is (1.5 k + 3) / 3 = 0.5 k + 1; halfway points sit between neighbours.
    std::vector<float> expected;
    // Doubling the rate moves half an input frame per output sample. Frames 0 and 1 mix to 1 and
    // 1.5, so the output starts 1, 1.25, 1.5; after frame 9, which mixes to 5.5, there is no
    // neighbour and the value is repeated.
    for (int k = 0; k < 10; ++k) {
        expected.push_back((float(k) * 1.5F + 3.0F) * (1.0F / 3));
        expected.push_back(k < 9
                ? (float(k) * 1.5F + 3.0F) * (1.0F / 3) * 0.5F + (float(k + 1) * 1.5F + 3.0F) * (1.0F / 3) * 0.5F
                : expected.back());
    }
    auto const result = converter.resampleBuffer(buffer);
    EXPECT_EQ(result, expected);
    ASSERT_EQ(result.size(), 20U);
    EXPECT_EQ(result[18], result[19]);
    EXPECT_TRUE(sink->records().empty()) << "debug output is off";
}

TEST_F(AudioConverterManualRoad, RefusesSamplesThatAreNotFloats)
{
    // Four channels put this on the manual road, which reads float samples. The samples stay
    // unwritten because the type is what decides the outcome.
    AudioPCMBuffer buffer({ 48000, 4, SampleType::int16 }, 4);
    buffer.setFrameLength(4);
    try {
        AudioConverter().resampleBuffer(buffer);
        FAIL() << "no error";
    } catch (AudioConverterError const& error) {
        EXPECT_EQ(error.kind(), AudioConverterError::Kind::failedToCreateBuffer);
    }
}

using AudioConverterPlatformRoad = ConverterFixture;

// Mono and stereo go through the platform converter, drained to the end: the length is the input's at the new rate
// within one sample, and a 1 kHz tone comes out as the same tone.
TEST_F(AudioConverterPlatformRoad, KeepsLengthAndToneThroughTheConverter)
{
    AudioConverter const converter(16000.0, true);
    struct Case {
        char const* name;
        std::function<std::vector<float>()> convert;
        std::size_t inputFrames;
        double inputRate;
    };
    // The conversions are kept as functions so that they run inside the loop, after the sink is
    // cleared; run here, their log lines would be lost.
    Case const cases[] = {
        { "stereo 44.1 kHz buffer",
            [&] {
                return converter.resampleBuffer(filled(AudioFormat { 44100, 2, SampleType::float32 }, 44100,
                    [](std::uint32_t frame, auto) { return tone(1000, 44100, frame); }));
            },
            44100, 44100 },
        { "planar stereo 48 kHz buffer",
            [&] {
                return converter.resampleBuffer(filled(AudioFormat { 48000, 2, SampleType::float32, false }, 30000,
                    [](std::uint32_t frame, auto) { return tone(1000, 48000, frame); }));
            },
            30000, 48000 },
        { "mono 22.05 kHz samples",
            [&] {
                std::vector<float> samples(22050);
                for (std::uint32_t i = 0; i < samples.size(); ++i) {
                    samples[i] = tone(1000, 22050, i);
                }
                return converter.resample(samples, 22050);
            },
            22050, 22050 },
        { "mono 8 kHz samples up",
            [&] {
                std::vector<float> samples(8001);
                for (std::uint32_t i = 0; i < samples.size(); ++i) {
                    samples[i] = tone(1000, 8000, i);
                }
                return converter.resample(samples, 8000);
            },
            8001, 8000 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        sink->clear();
        auto const result = row.convert();
        double const expected = double(row.inputFrames) * 16000 / row.inputRate;
        EXPECT_NEAR(double(result.size()), expected, 1.0);
        auto const [amplitude, residue] = toneFit(result, 1000, 16000);
        EXPECT_NEAR(amplitude, 0.5, 0.005);
        // At most one part in 10000 of the energy may lie beside the tone, which is 40 dB below
        // it.
        EXPECT_LT(residue, 1e-4);
        auto const messages = sink->messages();
        ASSERT_EQ(messages.size(), 1U);
        std::string const prefix = "Audio conversion: " + std::to_string(row.inputFrames) + " samples → "
            + std::to_string(result.size()) + " samples, ratio: ";
        ASSERT_EQ(messages[0].substr(0, prefix.size()), prefix);
        // The shortest text that reads back as the ratio.
        std::string const ratio = messages[0].substr(prefix.size());
        EXPECT_EQ(std::stod(ratio), double(result.size()) / double(row.inputFrames)) << ratio;
    }
}

// A capture sample buffer is copied out in its own format, then always converted.
TEST_F(AudioConverterPlatformRoad, ConvertsACaptureSampleBuffer)
{
    AudioConverter const converter;
    AudioFormat const stereo { 48000, 2, SampleType::float32 };
    std::vector<float> samples(2 * 4800);
    for (std::uint32_t frame = 0; frame < 4800; ++frame) {
        // Interleaved order: frame f holds its channels at 2 f and 2 f + 1, which is why frame
        // 100, channel 1 is compared with samples[201] below.
        samples[2 * frame] = samples[2 * frame + 1] = tone(1000, 48000, frame);
    }
    std::vector<std::byte> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    CaptureSampleBuffer const sampleBuffer(stereo, 4800, bytes);

    auto const extracted = converter.extractAVAudioPCMBuffer(sampleBuffer);
    EXPECT_EQ(extracted->format(), stereo);
    ASSERT_EQ(extracted->frameLength(), 4800U);
    EXPECT_EQ(extracted->sampleAsFloat(100, 1), samples[201]);
    EXPECT_NEAR(double(converter.resampleSampleBuffer(sampleBuffer).size()), 1600.0, 1.0);

    // Already in the target format: converted all the same, with the same samples.
    AudioConverter const at48k(48000.0);
    CaptureSampleBuffer const mono(at48k.targetFormat(), 2, std::vector<std::byte>(8));
    EXPECT_EQ(at48k.resampleSampleBuffer(mono), (std::vector<float> { 0.0F, 0.0F }));
}

TEST_F(AudioConverterPlatformRoad, CaptureSampleBufferFailuresNameTheirCase)
{
    AudioFormat const mono { 48000, 1, SampleType::float32 };
    struct Case {
        char const* name;
        CaptureSampleBuffer buffer;
        AudioConverterError::Kind kind;
        std::string message;
    };
    // Four mono float frames need 16 bytes. The first two rows have them, so the format is what
    // fails; the last has 8 and fails at the copy.
    Case const cases[] = {
        { "no format", { std::nullopt, 4, std::vector<std::byte>(16) },
            AudioConverterError::Kind::sampleBufferFormatMissing,
            "Sample buffer is missing a valid audio format description." },
        { "unusable format", { AudioFormat { 0, 1, SampleType::float32 }, 4, std::vector<std::byte>(16) },
            AudioConverterError::Kind::failedToCreateSourceFormat,
            "Failed to create a source audio format description for CMSampleBuffer." },
        { "bytes short of the count", { mono, 4, std::vector<std::byte>(8) },
            AudioConverterError::Kind::sampleBufferCopyFailed,
            "Failed to copy samples from CMSampleBuffer (status: -12731)" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            AudioConverter().resampleSampleBuffer(row.buffer);
            // ADD_FAILURE goes on with the next row, where FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (AudioConverterError const& error) {
            EXPECT_EQ(error.kind(), row.kind);
            EXPECT_EQ(error.what(), row.message);
        }
    }
}

TEST(AudioConverterErrorTest, DescribesEveryCase)
{
    struct Case {
        AudioConverterError error;
        std::string message;
    };
    Case const cases[] = {
        { AudioConverterError::conversionFailed(), "Audio conversion failed: Unknown error" },
        { AudioConverterError::conversionFailed("The input ended early."),
            "Audio conversion failed: The input ended early." },
        { AudioConverterError::sampleBufferCopyFailed(-12731),
            "Failed to copy samples from CMSampleBuffer (status: -12731)" },
        { AudioConverterError::failedToCreateConverter(), "Failed to create audio converter" },
        { AudioConverterError::failedToCreateBuffer(), "Failed to create conversion buffer" },
        { AudioConverterError::sampleBufferFormatMissing(),
            "Sample buffer is missing a valid audio format description." },
        { AudioConverterError::failedToCreateSourceFormat(),
            "Failed to create a source audio format description for CMSampleBuffer." },
    };
    for (auto const& row : cases) {
        EXPECT_EQ(row.error.what(), row.message);
    }
}

TEST(AudioConverterConstruction, RefusesAnUnusableTarget)
{
    EXPECT_THROW(AudioConverter(0.0), std::invalid_argument);
    // NaN needs its own row: it compares false with any number, so a check such as rate <= 0 would
    // let it through.
    EXPECT_THROW(AudioConverter(std::nan("")), std::invalid_argument);
    EXPECT_THROW(AudioConverter(AudioFormat { 16000, 0, SampleType::float32 }), std::invalid_argument);
}

// A mono 32-bit float WAV file.
void writeFloatWav(fs::path const& path, double rate, std::vector<float> const& samples)
{
    std::ofstream out(path, std::ios::binary);
    // Writes the bytes as they lie in memory, so the file is right on a little-endian machine, the
    // order RIFF uses.
    auto const u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto const u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    auto const dataBytes = std::uint32_t(samples.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data chunk's head make 36.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * 4));
    u16(4);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<char const*>(samples.data()), std::streamsize(dataBytes));
}

TEST(AudioConverterFiles, ReadsFilesToMonoSamplesAtTheTargetRate)
{
    TemporaryFolder folder("audio-converter");
    AudioConverter const converter;

    writeFloatWav(folder / "empty.wav", 16000, {});
    EXPECT_TRUE(converter.resampleAudioFile(folder / "empty.wav").empty());

    std::vector<float> samples(20000); // more than one chunk
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        samples[i] = tone(440, 16000, i);
    }
    writeFloatWav(folder / "same.wav", 16000, samples);
    // The rate and format already match, so equality is exact and a sample lost or repeated
    // between chunks would show.
    EXPECT_EQ(converter.resampleAudioFile(folder / "same.wav"), samples);

    std::vector<float> at44k(44100 * 2);
    for (std::uint32_t i = 0; i < at44k.size(); ++i) {
        at44k[i] = tone(1000, 44100, i);
    }
    writeFloatWav(folder / "cd.wav", 44100, at44k);
    auto const converted = converter.resampleAudioFile(folder / "cd.wav");
    EXPECT_NEAR(double(converted.size()), 32000.0, 1.0);
    EXPECT_NEAR(toneFit(converted, 1000, 16000).first, 0.5, 0.005);

    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the converter opens it.
    std::ofstream(folder / "text.wav") << "not audio";
    EXPECT_THROW(converter.resampleAudioFile(folder / "text.wav"), lumora::audio::AudioError);
    EXPECT_THROW(converter.resampleAudioFile(folder / "missing.wav"), lumora::audio::AudioError);
}

std::vector<std::int16_t> wavSamples(std::vector<std::uint8_t> const& image)
{
    // Skips the 44 bytes of header; a shorter image would wrap the unsigned subtraction. memcpy
    // avoids reading 16-bit values through a byte pointer.
    std::vector<std::int16_t> samples((image.size() - 44) / 2);
    std::memcpy(samples.data(), image.data() + 44, samples.size() * 2);
    return samples;
}

std::uint32_t u32At(std::vector<std::uint8_t> const& image, std::size_t offset)
{
    // Lowest byte first. The bytes are widened before the shift because a plain uint8_t becomes a
    // signed int, which a shift by 24 could overflow.
    return std::uint32_t(image[offset]) | std::uint32_t(image[offset + 1]) << 8 | std::uint32_t(image[offset + 2]) << 16
        | std::uint32_t(image[offset + 3]) << 24;
}

TEST(AudioWAVTest, WritesTheHeaderOfA16BitMonoFile)
{
    // The fractional rate separates two ways of counting: 22050.75 * 2 = 44101.5 is truncated to
    // 44101, whereas truncating the rate first would give 44100.
    auto const image = AudioWAV::data({}, 22050.75, false);
    std::vector<std::uint8_t> const expected { 'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x45, 0xAC, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0 };
    EXPECT_EQ(image, expected) << "22050 Hz and 44101 bytes per second, both truncated";

    auto const three = AudioWAV::data(std::vector<float> { 0, 0, 0 }, 16000, false);
    EXPECT_EQ(three.size(), 50U);
    EXPECT_EQ(u32At(three, 4), 42U);
    EXPECT_EQ(u32At(three, 40), 6U);
}

TEST(AudioWAVTest, ConvertsSamplesTo16Bits)
{
    struct Case {
        char const* name;
        std::vector<float> samples;
        bool normalize;
        std::vector<std::int16_t> expected;
    };
    // Samples are held to -1 to 1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5,
    // stored as 16383, and -3 gives -32767, not -32768. With normalising the peak 0.5 is scaled to
    // 1, so 0.25 becomes 0.5 and 16383. Silence has a peak of 0 and must not be divided by it.
    Case const cases[] = {
        { "clipped and truncated", { 1.0F, 2.0F, -1.0F, -3.0F, 0.5F, -0.5F }, false,
            { 32767, 32767, -32767, -32767, 16383, -16383 } },
        { "not a number", { std::nanf("") }, false, { 32767 } },
        { "normalised to the peak", { 0.25F, -0.5F }, true, { 16383, -32767 } },
        { "silence is left alone", { 0.0F, 0.0F }, true, { 0, 0 } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(wavSamples(AudioWAV::data(row.samples, 16000, row.normalize)), row.expected);
    }
}

} // namespace
} // namespace velquor
