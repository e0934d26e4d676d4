#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora::audio {
namespace {

AudioFormat const flushCapture { 48000, 2, SampleType::float32 };
AudioFormat const decoder { 16000, 1, SampleType::int16 };

std::uint32_t outputFrames(AudioConverter& converter, AudioPCMBuffer const* input)
{
    AudioPCMBuffer output(converter.outputFormat(), 4096);
    auto const status = input != nullptr ? converter.convert(*input, output) : converter.flush(output);
    EXPECT_EQ(status, AudioConverter::Status::haveData);
    return output.frameLength();
}

// Two seconds in 2048-frame buffers give two seconds out once the end of input is flushed: the resampler's held-back
// tail is not dropped.
TEST(AudioConverterFlush, EndOfInputReleasesTheHeldBackTail)
{
    auto converter = AudioConverter::create(flushCapture, decoder);
    ASSERT_TRUE(converter);
    auto source = GeneratedAudioSource::sine(flushCapture, 2.0, 440.0, 0.5);
    source->open();
    std::uint32_t inputFrames = 0;
    std::uint32_t produced = 0;
    while (auto buffer = source->read(2048)) {
        inputFrames += buffer->frameLength();
        produced += outputFrames(*converter, buffer.get());
    }
    std::uint32_t const expected = inputFrames / 3;
    EXPECT_LT(produced, expected - 8) << "the resampler holds nothing back; the test shows nothing";
    produced += outputFrames(*converter, nullptr);
    EXPECT_NEAR(static_cast<double>(produced), static_cast<double>(expected), 2.0);
    EXPECT_EQ(outputFrames(*converter, nullptr), 0U) << "a second flush has nothing left";
}

// Flushes into buffers of `capacity` frames until one comes back short; returns the frames and the calls.
std::pair<std::uint32_t, int> flushAll(AudioConverter& converter, std::uint32_t capacity)
{
    std::uint32_t frames = 0;
    for (int calls = 1;; ++calls) {
        AudioPCMBuffer output(converter.outputFormat(), capacity);
        EXPECT_EQ(converter.flush(output), AudioConverter::Status::haveData);
        frames += output.frameLength();
        if (output.frameLength() < capacity) {
            return { frames, calls };
        }
    }
}

// The best filter holds back more than a small output buffer takes: the rest comes with the following flushes, and
// the stream starts again only once a flush leaves its buffer short.
TEST(AudioConverterFlush, TailLongerThanTheOutputComesOverSeveralFlushes)
{
    auto converter = AudioConverter::create(flushCapture, decoder, AudioConverter::Resampler::sincBest);
    ASSERT_TRUE(converter);
    auto source = GeneratedAudioSource::sine(flushCapture, 1.0, 440.0, 0.5);
    source->open();
    auto const input = source->read(48000);

    std::uint32_t const first = outputFrames(*converter, input.get());
    auto const [tail, calls] = flushAll(*converter, 16);
    EXPECT_GT(calls, 2) << "the tail fits one buffer; the test shows nothing";
    EXPECT_NEAR(static_cast<double>(first + tail), 16000.0, 1.0);

    std::uint32_t const again = outputFrames(*converter, input.get());
    EXPECT_EQ(again + flushAll(*converter, 4096).first, first + tail) << "the second stream starts afresh";
}

TEST(AudioConverterFlush, EqualRatesHaveNothingToFlush)
{
    auto converter = AudioConverter::create(AudioFormat { 16000, 2, SampleType::float32 }, decoder);
    ASSERT_TRUE(converter);
    EXPECT_EQ(outputFrames(*converter, nullptr), 0U);
}

} // namespace
} // namespace lumora::audio
