/*
 * Runs a two-channel signal through the converter once with interleaved buffers and once for each
 * planar pairing, then compares the results float for float. Each run builds its own converter,
 * feeds it one buffer and flushes it to the end, so no state passes between runs. A last test
 * checks the down-mix against a mean worked out from the input itself. The channels carry
 * different tones, so reading one channel twice would change the result.
 */
#include "platform/audio/AudioConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora::audio {
namespace {

// Two different tones, one per channel, written through the buffer's own layout.
AudioPCMBuffer twoTones(AudioFormat const& format, std::uint32_t frames)
{
    AudioPCMBuffer buffer(format, frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        // Both channels are written whatever the format says, so the format must have two.
        for (std::uint32_t channel = 0; channel < 2; ++channel) {
            // Channel 1 has twice the frequency and starts one radian in: frame 0 is 0 on channel
            // 0 and about 0.337 on channel 1, so the channels differ from the first frame.
            double const value = 0.4 * std::sin(0.01 * (channel + 1) * frame + channel);
            auto const index = buffer.sampleIndex(frame, channel);
            if (format.sampleType == SampleType::float32) {
                buffer.floatSamples()[index] = static_cast<float>(value);
            } else {
                buffer.int16Samples()[index] = static_cast<std::int16_t>(std::lrint(value * 32767));
            }
        }
    }
    buffer.setFrameLength(frames);
    return buffer;
}

// Gives one vector of samples per output channel, or an empty result when no converter can be
// made, which the caller must check before it reads channel 0.
std::vector<std::vector<float>> convertFully(AudioFormat const& input, AudioFormat const& output)
{
    auto converter = AudioConverter::create(input, output, AudioConverter::Resampler::sincBest);
    EXPECT_TRUE(converter);
    if (!converter) {
        return {};
    }
    std::vector<std::vector<float>> channels(output.channelCount);
    auto take = [&](AudioPCMBuffer const& buffer) {
        for (std::uint32_t frame = 0; frame < buffer.frameLength(); ++frame) {
            for (std::uint32_t channel = 0; channel < output.channelCount; ++channel) {
                channels[channel].push_back(buffer.sampleAsFloat(frame, channel));
            }
        }
    };
    // 4800 input frames fit at any rate ratio used here, since no row raises the sample rate.
    AudioPCMBuffer out(output, 8192);
    EXPECT_EQ(converter->convert(twoTones(input, 4800), out), AudioConverter::Status::haveData);
    take(out);
    // The tail has to be fetched at least once. A buffer filled to capacity may mean more is
    // waiting, so the loop ends at the first one that is not full.
    do {
        EXPECT_EQ(converter->flush(out), AudioConverter::Status::haveData);
        take(out);
    } while (out.frameLength() == out.frameCapacity());
    return channels;
}

AudioFormat planar(AudioFormat format)
{
    format.interleaved = false;
    return format;
}

struct LayoutCase {
    std::string name;
    AudioFormat input; // interleaved; the case runs it planar as well
    AudioFormat output;
};

class AudioConverterLayout : public testing::TestWithParam<LayoutCase> { };

// A non-interleaved input or output carries the same audio as its interleaved twin, channel for channel.
TEST_P(AudioConverterLayout, PlanarBuffersConvertLikeInterleavedOnes)
{
    auto const& row = GetParam();
    auto const reference = convertFully(row.input, row.output);
    ASSERT_FALSE(reference.empty());
    // Guards the comparison below: two nearly empty results would also be equal. The 48 to 16 kHz
    // row should give about 1600 frames.
    ASSERT_GT(reference[0].size(), 100U);
    for (auto const& [input, output] : { std::pair { planar(row.input), row.output },
             std::pair { row.input, planar(row.output) }, std::pair { planar(row.input), planar(row.output) } }) {
        SCOPED_TRACE(testing::Message() << "input interleaved " << input.interleaved << ", output interleaved "
                                        << output.interleaved);
        EXPECT_EQ(convertFully(input, output), reference);
    }
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, AudioConverterLayout,
    testing::Values(
        LayoutCase { "StereoTo16kMonoInt16", { 48000, 2, SampleType::float32 }, { 16000, 1, SampleType::int16 } },
        LayoutCase { "StereoTo24kStereo", { 48000, 2, SampleType::float32 }, { 24000, 2, SampleType::float32 } },
        LayoutCase { "Int16StereoToMonoSameRate", { 16000, 2, SampleType::int16 }, { 16000, 1, SampleType::float32 } }),
    [](auto const& info) { return info.param.name; });

// Down-mixing reads both channels of a planar buffer: the mono sample is their mean.
TEST(AudioConverterLayoutTest, PlanarDownMixAveragesTheChannels)
{
    // The rates are equal, so 64 frames in must give 64 frames out from one call, without a flush.
    AudioFormat const input = planar({ 16000, 2, SampleType::float32 });
    auto converter = AudioConverter::create(input, { 16000, 1, SampleType::float32, false });
    ASSERT_TRUE(converter);
    auto const tones = twoTones(input, 64);
    AudioPCMBuffer out(converter->outputFormat(), 64);
    ASSERT_EQ(converter->convert(tones, out), AudioConverter::Status::haveData);
    ASSERT_EQ(out.frameLength(), 64U);
    for (std::uint32_t frame = 0; frame < 64; ++frame) {
        EXPECT_FLOAT_EQ(
            out.sampleAsFloat(frame, 0), (tones.sampleAsFloat(frame, 0) + tones.sampleAsFloat(frame, 1)) / 2)
            << frame;
    }
}

} // namespace
} // namespace lumora::audio
