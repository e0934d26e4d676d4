/*
 * Checks two helpers that work on a caller's sample buffer: one drains it in fixed-size chunks
 * through an asynchronous closure, the other appends audio converted to mono at 16 kHz. The drain
 * cases share one test body, which records the chunks handed over, then compares result, chunks
 * and remaining buffer with the row. Samples count up from 1, so a lost, repeated or reordered one
 * shows by its value and padding zeros stand out.
 */
#include "engine/asr/streaming/StreamingAsrUtils.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

using Samples = std::vector<float>;

Samples countingSamples(std::size_t count)
{
    Samples samples(count);
    std::iota(samples.begin(), samples.end(), 1.0F);
    return samples;
}

struct RemainderCase {
    char const* name;
    std::size_t pending;
    std::int64_t chunkSamples;
    std::optional<std::size_t> failingChunk; // the closure throws when handed this chunk (0 = the first)
    std::vector<Samples> chunks; // what the closure receives, in order
    Samples left; // the buffer afterwards
    std::optional<bool> result; // none: the call throws

    friend void PrintTo(RemainderCase const& row, std::ostream* out) { *out << row.name; }
};

class RemainingAudio : public testing::TestWithParam<RemainderCase> { };

TEST_P(RemainingAudio, ProcessesEveryChunkInOrderTheLastPadded)
{
    auto const& row = GetParam();
    auto buffer = countingSamples(row.pending);
    std::vector<Samples> received;
    auto processChunk = [&](Samples chunk) -> lumora::Task<void> {
        received.push_back(chunk);
        // An empty optional equals no index, so rows without a failing chunk never throw here. The
        // push above comes first, so the size is at least 1 and the subtraction cannot wrap.
        if (row.failingChunk == received.size() - 1) {
            throw std::runtime_error("model failed");
        }
        co_return;
    };
    // Stays empty when the call throws, which is what a row without a result expects.
    std::optional<bool> result;
    try {
        result = lumora::syncWait(StreamingAsrUtils::processRemainingAudio(buffer, row.chunkSamples, processChunk));
    } catch (std::runtime_error const& failure) {
        EXPECT_STREQ(failure.what(), "model failed");
    } catch (std::invalid_argument const&) {
        EXPECT_LT(row.chunkSamples, 1);
    }
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(received, row.chunks);
    EXPECT_EQ(buffer, row.left);
}

// With 12 samples and chunks of 8, the second chunk is 9 to 12 plus four zeros. If it throws, the
// buffer keeps 9 to 12 without padding, as the first chunk has already been taken out; if the
// first throws, all 12 stay.
INSTANTIATE_TEST_SUITE_P(StreamingAsrUtils, RemainingAudio,
    testing::Values(RemainderCase { "EmptyBuffer", 0, 8, std::nullopt, {}, {}, false },
        RemainderCase { "ThreeOfEight", 3, 8, std::nullopt, { { 1, 2, 3, 0, 0, 0, 0, 0 } }, {}, true },
        RemainderCase { "ExactlyOneChunk", 8, 8, std::nullopt, { countingSamples(8) }, {}, true },
        RemainderCase {
            "TwelveOfEight", 12, 8, std::nullopt, { countingSamples(8), { 9, 10, 11, 12, 0, 0, 0, 0 } }, {}, true },
        RemainderCase { "FirstChunkThrows", 12, 8, 0, { countingSamples(8) }, countingSamples(12), std::nullopt },
        RemainderCase { "SecondChunkThrows", 12, 8, 1, { countingSamples(8), { 9, 10, 11, 12, 0, 0, 0, 0 } },
            { 9, 10, 11, 12 }, std::nullopt },
        RemainderCase { "ZeroChunkSamples", 3, 0, std::nullopt, {}, countingSamples(3), std::nullopt },
        RemainderCase { "NegativeChunkSamples", 3, -8, std::nullopt, {}, countingSamples(3), std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(StreamingAsrUtils, AppendAudioAddsAStereoBufferAsMonoSixteenKilohertz)
{
    using lumora::audio::AudioFormat;
    lumora::audio::AudioPCMBuffer stereo(AudioFormat { 44100, 2, lumora::audio::SampleType::float32 }, 44100);
    for (std::uint32_t frame = 0; frame < 44100; ++frame) {
        stereo.floatSamples()[stereo.sampleIndex(frame, 0)] = 0.5F;
        stereo.floatSamples()[stereo.sampleIndex(frame, 1)] = 0.5F;
    }
    stereo.setFrameLength(44100);
    Samples buffer { -1, -2 };
    StreamingAsrUtils::appendAudio(stereo, AudioConverter(), buffer);
    // 44100 frames at 44100 Hz last one second, hence 16000 new samples after the two already
    // there. The assertion ends the test before a short buffer could be indexed out of range
    // below.
    ASSERT_EQ(buffer.size(), 2U + 16000U);
    EXPECT_EQ(buffer[0], -1);
    EXPECT_EQ(buffer[1], -2);
    EXPECT_NEAR(buffer[8000], 0.5F, 0.01F); // the middle of a second of constant signal, past the filter's start
}

} // namespace
} // namespace velquor
