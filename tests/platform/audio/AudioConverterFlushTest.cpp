#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora::audio {
namespace {

AudioFormat const capture { 48000, 2, SampleType::float32 };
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
    auto converter = AudioConverter::create(capture, decoder);
    ASSERT_TRUE(converter);
    auto source = GeneratedAudioSource::sine(capture, 2.0, 440.0, 0.5);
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

TEST(AudioConverterFlush, EqualRatesHaveNothingToFlush)
{
    auto converter = AudioConverter::create(AudioFormat { 16000, 2, SampleType::float32 }, decoder);
    ASSERT_TRUE(converter);
    EXPECT_EQ(outputFrames(*converter, nullptr), 0U);
}

} // namespace
} // namespace lumora::audio
