/*
 * Feeds a generated stereo sine to the converter and checks that cutting the input into buffers of
 * uneven size does not change the output. One converter gets the whole signal and a second gets
 * the slices in order, since a converter carries state from call to call. The other test covers
 * refusals, both when a converter is created and when a buffer does not match the formats it was
 * created with.
 */
#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora::audio {
namespace {

AudioFormat const capture { 48000, 2, SampleType::float32 };

// The duration is worked back from the frame count, so 48000 frames make one second and a single
// read asks for the whole signal. The source must be opened before it is read.
std::shared_ptr<AudioPCMBuffer> sine(std::uint32_t frames)
{
    auto source = GeneratedAudioSource::sine(capture, static_cast<double>(frames) / capture.sampleRate, 440.0, 0.5);
    source->open();
    return source->read(frames);
}

// A slice of `whole` as its own buffer, as the capture would deliver it.
AudioPCMBuffer slice(AudioPCMBuffer const& whole, std::uint32_t first, std::uint32_t frames)
{
    AudioPCMBuffer part(whole.format(), frames);
    auto const channels = whole.format().channelCount;
    // One contiguous copy is right only for interleaved floats, which is what the capture format
    // gives. With two channels, frame 2048 begins at sample 4096. Nothing checks the range, so the
    // caller keeps first + frames within the whole.
    std::copy_n(whole.floatSamples().begin() + first * channels, frames * channels, part.floatSamples().begin());
    part.setFrameLength(frames);
    return part;
}

// Collects channel 0 of each output in order. The converter is not flushed, so frames it still
// holds at the end are missing from the result.
std::vector<float> convertAll(AudioConverter& converter, std::vector<AudioPCMBuffer> const& inputs)
{
    std::vector<float> out;
    for (auto const& input : inputs) {
        // Room for the input at the new rate plus a margin for frames held back from earlier
        // calls: 2048 frames at 16 kHz give 682 + 1024 = 1706.
        AudioPCMBuffer output(converter.outputFormat(),
            static_cast<std::uint32_t>(input.frameLength() * converter.outputFormat().sampleRate / capture.sampleRate)
                + 1024);
        EXPECT_EQ(converter.convert(input, output), AudioConverter::Status::haveData);
        for (std::uint32_t frame = 0; frame < output.frameLength(); ++frame) {
            out.push_back(output.sampleAsFloat(frame, 0));
        }
    }
    return out;
}

// State carries across buffers: converting in capture-sized chunks gives the one-shot result.
TEST(AudioConverterTest, ChunkedConversionMatchesOneShotConversion)
{
    struct Case {
        AudioFormat output;
        // Two 16-bit steps for the int16 output, a small rounding allowance for the float one.
        float tolerance;
    };
    for (auto const& c :
        { Case { { 16000, 1, SampleType::int16 }, 2.0F / 32768 }, Case { { 24000, 1, SampleType::float32 }, 1e-4F } }) {
        SCOPED_TRACE(c.output.sampleRate);
        std::uint32_t const total = 48000;
        auto const whole = sine(total);
        auto oneShotConverter = AudioConverter::create(capture, c.output);
        auto chunkedConverter = AudioConverter::create(capture, c.output);
        ASSERT_TRUE(oneShotConverter && chunkedConverter);

        auto const oneShot = convertAll(*oneShotConverter, { slice(*whole, 0, total) });
        std::vector<AudioPCMBuffer> chunks;
        // Sizes alternate between 2048 and 1000. The step adds the current size before switching
        // it, and the last slice is cut to the 232 frames that remain.
        for (std::uint32_t first = 0, size = 2048; first < total; first += size, size = size == 2048 ? 1000 : 2048) {
            chunks.push_back(slice(*whole, first, std::min(size, total - first)));
        }
        auto const chunked = convertAll(*chunkedConverter, chunks);

        auto const expected = static_cast<std::size_t>(total * c.output.sampleRate / capture.sampleRate);
        ASSERT_GT(oneShot.size(), expected * 9 / 10);
        ASSERT_GT(chunked.size(), expected * 9 / 10);
        // The two results may differ in length, so only their common part is compared; the checks
        // above keep that part from being trivially short.
        std::size_t const common = std::min(oneShot.size(), chunked.size());
        for (std::size_t i = 0; i < common; ++i) {
            ASSERT_NEAR(chunked[i], oneShot[i], c.tolerance) << "sample " << i;
        }
        // Past the filter's start-up, the output is the same sine at the new rate, down-mixed from two equal channels.
        float peak = 0;
        for (std::size_t i = common / 2; i < common; ++i) {
            peak = std::max(peak, std::abs(oneShot[i]));
        }
        EXPECT_NEAR(peak, 0.5F, 0.01F);
    }
}

TEST(AudioConverterTest, RefusesUnusableFormatsAndMismatchedBuffers)
{
    EXPECT_FALSE(AudioConverter::create({ 0, 2, SampleType::float32 }, { 16000, 1, SampleType::int16 }));
    EXPECT_FALSE(AudioConverter::create(capture, { 16000, 0, SampleType::int16 }));
    EXPECT_FALSE(AudioConverter::create(capture, { 16000, 3, SampleType::int16 }));

    auto converter = AudioConverter::create(capture, { 16000, 1, SampleType::int16 });
    ASSERT_TRUE(converter);
    // Differs from the converter's input format in sample rate alone; the output below differs in
    // sample type alone.
    AudioPCMBuffer wrongInput({ 44100, 2, SampleType::float32 }, 16);
    AudioPCMBuffer output({ 16000, 1, SampleType::int16 }, 1024);
    EXPECT_EQ(converter->convert(wrongInput, output), AudioConverter::Status::error);
    AudioPCMBuffer wrongOutput({ 16000, 1, SampleType::float32 }, 1024);
    EXPECT_EQ(converter->convert(*sine(16), wrongOutput), AudioConverter::Status::error);
}

} // namespace
} // namespace lumora::audio
