/*
 * Builds capture buffers from raw float bytes and copies ranges of frames out of them into PCM
 * buffers. The successful copies show that interleaved and planar bytes give the same frames; the
 * table of refusals pairs each bad request with its status and checks that the destination keeps
 * its old contents.
 */
#include "platform/audio/CaptureSampleBuffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace lumora::audio {
namespace {

// Copies the floats' own representation, so the bytes are in the machine's order.
std::vector<std::byte> floatBytes(std::vector<float> const& samples)
{
    std::vector<std::byte> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The count is passed in because the copy leaves the destination's frame length at 0. Samples come
// out frame by frame whatever the layout, so one expected list serves both.
std::vector<float> frames(AudioPCMBuffer const& buffer, std::uint32_t count)
{
    std::vector<float> out;
    for (std::uint32_t frame = 0; frame < count; ++frame) {
        for (std::uint32_t channel = 0; channel < buffer.format().channelCount; ++channel) {
            out.push_back(buffer.sampleAsFloat(frame, channel));
        }
    }
    return out;
}

// Three stereo frames (L, R) = (1, -1), (2, -2), (3, -3), in either layout.
TEST(CaptureSampleBufferTest, CopiesARangeOfFramesInEitherLayout)
{
    AudioFormat const interleaved { 16000, 2, SampleType::float32 };
    AudioFormat const planar { 16000, 2, SampleType::float32, false };
    CaptureSampleBuffer const frameByFrame(interleaved, 3, floatBytes({ 1, -1, 2, -2, 3, -3 }));
    CaptureSampleBuffer const channelBlocks(planar, 3, floatBytes({ 1, 2, 3, -1, -2, -3 }));

    for (auto const* buffer : { &frameByFrame, &channelBlocks }) {
        AudioPCMBuffer destination(*buffer->formatDescription(), 4);
        // Skips frame 0 and takes the next two. In the planar bytes these are floats 1 and 2 for
        // the left channel and 4 and 5 for the right.
        ASSERT_EQ(buffer->copyPCMData(1, 2, destination), CaptureSampleBuffer::copySucceeded);
        EXPECT_EQ(frames(destination, 2), (std::vector<float> { 2, -2, 3, -3 }));
        EXPECT_EQ(destination.frameLength(), 0U) << "the length is the caller's to set";
    }
}

TEST(CaptureSampleBufferTest, ReportsAStatusAndWritesNothingWhenTheCopyCannotBeMade)
{
    AudioFormat const mono { 16000, 1, SampleType::float32 };
    struct Case {
        char const* name;
        CaptureSampleBuffer buffer;
        AudioFormat destinationFormat;
        // Signed, so that a negative offset can be asked for.
        std::int64_t offset;
        std::int64_t count;
        std::int32_t status;
    };
    // Each row breaks one condition. Offset 2 plus count 2 passes the end at 3; a buffer that
    // claims 4 frames with bytes for 3 is refused even when just frame 0 is wanted; 3 frames do
    // not fit the destination's 2.
    Case const cases[] = {
        { "range past the end", { mono, 3, floatBytes({ 1, 2, 3 }) }, mono, 2, 2, CaptureSampleBuffer::copyOutOfRange },
        { "negative offset", { mono, 3, floatBytes({ 1, 2, 3 }) }, mono, -1, 1, CaptureSampleBuffer::copyOutOfRange },
        { "bytes short of the count", { mono, 4, floatBytes({ 1, 2, 3 }) }, mono, 0, 1,
            CaptureSampleBuffer::copyOutOfRange },
        { "other destination format", { mono, 3, floatBytes({ 1, 2, 3 }) }, { 16000, 1, SampleType::int16 }, 0, 1,
            CaptureSampleBuffer::copyDestinationMismatch },
        { "destination too short", { mono, 3, floatBytes({ 1, 2, 3 }) }, mono, 0, 3,
            CaptureSampleBuffer::copyDestinationMismatch },
        { "no format", { std::nullopt, 3, floatBytes({ 1, 2, 3 }) }, mono, 0, 1,
            CaptureSampleBuffer::copyDestinationMismatch },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        AudioPCMBuffer destination(row.destinationFormat, 2);
        // No source sample is 9, so a float that the refused copy overwrote would show.
        std::ranges::fill(destination.floatSamples(), 9.0F);
        EXPECT_EQ(row.buffer.copyPCMData(row.offset, row.count, destination), row.status);
        for (float sample : destination.floatSamples()) {
            EXPECT_EQ(sample, 9.0F);
        }
    }
}

} // namespace
} // namespace lumora::audio
