/*
 * Feeds AudioStream numbered or constant samples and checks which of them come back in each chunk,
 * and with what start time. A sample's value tells its position or the write it came from, so a
 * lost, repeated or shifted sample shows up as a wrong number. Samples go in through write; chunks
 * come out by polling, or through a bound callback that write sets off. Both ways take from the
 * same buffer, so a chunk taken by one is gone for the other.
 */
#include "engine/foundation/AudioStream.hpp"
#include "engine/foundation/AudioConverterError.hpp"
#include "engine/foundation/AudioStreamError.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/audio/CaptureSampleBuffer.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <latch>
#include <numeric>
#include <thread>

namespace velquor {
namespace {

using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;

// Samples numbered from `first`: each one's value is its position in the stream.
std::vector<float> numbered(std::size_t count, float first = 1)
{
    // A float holds whole numbers exactly up to 16777216, far above the largest sample used here,
    // so tests can compare samples for equality.
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

// Each read takes its chunk out of the stream, so the loop ends when too little audio is left for
// the next one. What remains stays buffered for later writes to complete.
std::vector<AudioStream::Chunk> readAll(AudioStream& stream)
{
    std::vector<AudioStream::Chunk> chunks;
    while (auto chunk = stream.readChunkIfAvailable()) {
        chunks.push_back(std::move(*chunk));
    }
    return chunks;
}

// One constructor call and its outcome. A row with an error expects the constructor to throw and
// leaves both sizes at 0, which are then not looked at.
struct GeometryCase {
    std::string name;
    double chunkDuration;
    std::optional<double> chunkSkip;
    double sampleRate;
    std::optional<double> capacitySeconds;
    std::optional<AudioStreamError::Kind> error;
    std::int64_t chunkSize = 0;
    std::int64_t skipSize = 0;
};

class AudioStreamGeometry : public testing::TestWithParam<GeometryCase> { };

TEST_P(AudioStreamGeometry, RoundsToSamplesOrRefuses)
{
    auto const& row = GetParam();
    // Wrapped in a lambda so that the same construction can run inside the try block for refused
    // rows and outside it for accepted ones.
    auto make = [&] {
        return AudioStream(row.chunkDuration, row.chunkSkip, 0, Chunking::useFixedSkip, Startup::waitForFullChunk,
            row.sampleRate, row.capacitySeconds);
    };
    if (row.error) {
        try {
            make();
            FAIL() << "no error";
        } catch (AudioStreamError const& error) {
            EXPECT_EQ(error.kind(), *row.error);
        }
        // A refused row has no stream whose sizes could be checked.
        return;
    }
    auto const stream = make();
    EXPECT_EQ(stream.chunkSize(), row.chunkSize);
    EXPECT_EQ(stream.skipSize(), row.skipSize);
    // Overlap is what two neighbouring chunks share: 3 - 2 = 1 sample in the rounding row, and 0
    // when no skip is given, because the hop then equals the chunk.
    EXPECT_EQ(stream.overlapSize(), row.chunkSize - row.skipSize);
}

using StreamErrorKind = AudioStreamError::Kind;
INSTANTIATE_TEST_SUITE_P(Rows, AudioStreamGeometry,
    testing::Values(GeometryCase { "OneSecondAt16k", 1, std::nullopt, 16000, std::nullopt, std::nullopt, 16000, 16000 },
        GeometryCase { "HalfSampleRoundsAwayFromZero", 2.5, 1.5, 1, std::nullopt, std::nullopt, 3, 2 },
        GeometryCase {
            "ChunkBelowOneSample", 0.4, std::nullopt, 1, std::nullopt, StreamErrorKind::invalidChunkDuration },
        GeometryCase { "ZeroHop", 1, 0.0, 16000, std::nullopt, StreamErrorKind::invalidChunkSkip },
        GeometryCase { "HopLongerThanChunk", 1, 1.5, 16000, std::nullopt, StreamErrorKind::invalidChunkSkip },
        GeometryCase { "CapacityBelowChunk", 1, 0.5, 16000, 0.9, StreamErrorKind::bufferTooSmall },
        GeometryCase { "DurationCheckedFirst", 0.00001, 0.0, 16000, 0.0, StreamErrorKind::invalidChunkDuration },
        GeometryCase {
            "NotFiniteDuration", std::nan(""), 1.0, 16000, std::nullopt, StreamErrorKind::invalidChunkDuration },
        GeometryCase { "NegativeRate", -1, -1.0, -16000, -2.0, StreamErrorKind::invalidChunkDuration },
        GeometryCase { "CapacityTooLarge", 1, std::nullopt, 16000, 1e300, StreamErrorKind::bufferTooSmall }),
    [](auto const& info) { return info.param.name; });

TEST(AudioStreamTest, DefaultCapacityHoldsOneHopAndOneChunk)
{
    AudioStream stream(1, std::nullopt, 10, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    // The message carries the error kind as a number, here 0 for bufferTooSmall, so reordering the
    // kinds would change the text.
    EXPECT_EQ(AudioStreamError(StreamErrorKind::bufferTooSmall).what(),
        std::string("The operation couldn\u2019t be completed. (Velquor.AudioStreamError error 0.)"));
    // Three chunks' worth in one write: 32000 samples fit, the oldest 16000 are lost.
    stream.write(numbered(48000));
    auto const chunks = readAll(stream);
    ASSERT_EQ(chunks.size(), 2U);
    EXPECT_EQ(chunks[0].chunk.front(), 16001);
    // Lost samples still count as elapsed time: 10 + 16000 / 16000 = 11.
    EXPECT_DOUBLE_EQ(chunks[0].chunkStartTime, 11.0);
    EXPECT_EQ(chunks[1].chunk.front(), 32001);
    EXPECT_EQ(chunks[1].chunk.back(), 48000);
    EXPECT_DOUBLE_EQ(chunks[1].chunkStartTime, 12.0);
}

// Where fixed skipping would return every buffered chunk, this strategy jumps to the last full
// one: samples 32001 to 48000, starting at 10 + 32000 / 16000 = 12.
TEST(AudioStreamTest, MostRecentKeepsOnlyTheNewestChunk)
{
    AudioStream stream(1, std::nullopt, 10, Chunking::useMostRecent, Startup::waitForFullChunk, 16000);
    stream.write(numbered(48000));
    auto const chunks = readAll(stream);
    ASSERT_EQ(chunks.size(), 1U);
    EXPECT_EQ(chunks[0].chunk, numbered(16000, 32001));
    EXPECT_DOUBLE_EQ(chunks[0].chunkStartTime, 12.0);

    // With overlapping chunks, unread audio older than the overlap is skipped.
    AudioStream overlapping(1, 0.25, 0, Chunking::useMostRecent, Startup::waitForFullChunk, 16000, 4);
    overlapping.write(numbered(16000));
    // Reading this chunk moves on by one hop of 4000 and leaves the 12000 samples of overlap,
    // which the next chunk needs.
    EXPECT_EQ(readAll(overlapping).size(), 1U);
    overlapping.write(numbered(12000, 16001)); // three hops
    auto const newest = readAll(overlapping);
    ASSERT_EQ(newest.size(), 1U);
    // The buffer now ends at 28000, so the newest 16000 samples begin at 12001, or 12000 / 16000 =
    // 0.75 s. Fixed skipping would also have returned the chunks beginning at 4001 and 8001.
    EXPECT_EQ(newest[0].chunk.front(), 12001);
    EXPECT_EQ(newest[0].chunk.back(), 28000);
    EXPECT_DOUBLE_EQ(newest[0].chunkStartTime, 0.75);
}

// The stream begins with 12000 zeros, one overlap, so a single hop of 4000 real samples completes
// the first chunk. The silence lies before the given start time of 10, which puts that chunk at 10
// - 0.75 = 9.25.
TEST(AudioStreamTest, StartSilentLeadsWithTheOverlapOfSilence)
{
    AudioStream stream(1, 0.25, 10, Chunking::useFixedSkip, Startup::startSilent, 16000);
    EXPECT_DOUBLE_EQ(stream.chunkOverlap(), 0.75);
    // 12000 + 3999 is one sample short of a chunk.
    stream.write(numbered(3999));
    EXPECT_FALSE(stream.hasNewChunk());
    stream.write(std::vector<float> { 4000 });
    ASSERT_TRUE(stream.hasNewChunk());
    auto const chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->chunk.size(), 16000U);
    EXPECT_TRUE(std::all_of(chunk->chunk.begin(), chunk->chunk.begin() + 12000, [](float s) { return s == 0; }));
    EXPECT_EQ(std::vector<float>(chunk->chunk.begin() + 12000, chunk->chunk.end()), numbered(4000));
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, 9.25);
    EXPECT_FALSE(stream.hasNewChunk());
}

// The first four chunks hold 4000, 8000, 12000 and 16000 samples and all begin at sample 1. Only
// after reaching full size does the start move, by 4000 each time, so 32000 samples give eight
// chunks.
TEST(AudioStreamTest, RampUpGrowsByOneHopThenAdvances)
{
    AudioStream stream(1, 0.25, 5, Chunking::useFixedSkip, Startup::rampUpChunkSize, 16000);
    std::vector<AudioStream::Chunk> chunks;
    // In pieces that do not line up with hops.
    for (std::size_t first = 0; first < 32000; first += 3000) {
        // The last piece is cut to 2000 samples, as 32000 is not a multiple of 3000.
        stream.write(numbered(std::min<std::size_t>(3000, 32000 - first), float(first + 1)));
        auto more = readAll(stream);
        chunks.insert(chunks.end(), more.begin(), more.end());
    }
    ASSERT_EQ(chunks.size(), 8U);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        std::size_t const size = std::min<std::size_t>(4000 * (i + 1), 16000);
        // Chunk 3 is the first full one and still starts at 0; chunk 5 starts at 4000 * 2 = 8000,
        // which is 5.5 s.
        std::size_t const first = i < 4 ? 0 : 4000 * (i - 3);
        EXPECT_EQ(chunks[i].chunk, numbered(size, float(first + 1)));
        EXPECT_DOUBLE_EQ(chunks[i].chunkStartTime, 5 + double(first) / 16000);
    }

    AudioStream recent(1, 0.25, 5, Chunking::useMostRecent, Startup::rampUpChunkSize, 16000);
    recent.write(numbered(10000));
    auto const growing = readAll(recent);
    ASSERT_EQ(growing.size(), 2U) << "one write makes 4000 then 8000 samples, both ending at the newest";
    EXPECT_EQ(growing[0].chunk, numbered(4000, 6001));
    // The second chunk reaches back before the first one's start, so reading the first must not
    // discard the samples it passed over. It starts at 5 + 2000 / 16000 = 5.125. A third would
    // need 12000 samples.
    EXPECT_EQ(growing[1].chunk, numbered(8000, 2001));
    EXPECT_DOUBLE_EQ(growing[1].chunkStartTime, 5.125);
}

// 10 samples per second, chunks of 1 s, from stream time 2: sample values name the write they came from.
struct TimedWrites : testing::Test {
    AudioStream stream { 1, std::nullopt, 2, Chunking::useFixedSkip, Startup::waitForFullChunk, 10, 3 };

    // The end time is that of the write's last sample, so the start is endTime - count / 10.
    // Without it the samples follow directly after those already written.
    void write(std::size_t count, float value, std::optional<double> endTime = std::nullopt)
    {
        stream.write(std::vector<float>(count, value), endTime);
    }
};

TEST_F(TimedWrites, GapIsFilledWithSilence)
{
    write(3, 1, 2.3);
    // Two samples ending at 2.8 begin at 2.6, while the buffer ends at 2.3: the missing 0.3 s
    // becomes three zeros. The untimed write below then continues from 2.8.
    write(2, 2, 2.8);
    write(5, 3);
    auto const chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->chunk, (std::vector<float> { 1, 1, 1, 0, 0, 0, 2, 2, 3, 3 }));
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, 2.0);
}

TEST_F(TimedWrites, OverlapOverwritesTheNewestSamples)
{
    write(5, 1, 2.5);
    // Begins at 2.2, inside the buffered audio, and so replaces the third and fourth samples. The
    // next write begins at 2.4 and takes over from the fifth.
    write(2, 2, 2.4);
    write(6, 3, 3.0);
    auto const chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->chunk, (std::vector<float> { 1, 1, 2, 2, 3, 3, 3, 3, 3, 3 }));
}

TEST_F(TimedWrites, WriteBeforeTheBufferRestartsIt)
{
    write(4, 1, 2.4);
    write(3, 2, 1.8); // starts at 1.5, before the buffer's 2.0
    write(7, 3);
    auto const chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    // None of the first write survives. The clock moves back to 1.5 and the untimed write follows
    // on from 1.8, so 3 + 7 samples fill the chunk.
    EXPECT_EQ(chunk->chunk, (std::vector<float> { 2, 2, 2, 3, 3, 3, 3, 3, 3, 3 }));
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, 1.5);
}

TEST_F(TimedWrites, GapLongerThanTheBufferKeepsTheNewestAudio)
{
    write(5, 1, 2.5);
    // This write begins at 99.5, leaving a gap of 97 s, or 970 samples, in a buffer of 30. What is
    // kept is the stretch from 97.0 to 100.0: 25 zeros and the five new samples.
    write(5, 2, 100.0);
    auto const chunks = readAll(stream);
    ASSERT_EQ(chunks.size(), 3U);
    EXPECT_DOUBLE_EQ(chunks[0].chunkStartTime, 97.0);
    EXPECT_EQ(chunks[2].chunk, (std::vector<float> { 0, 0, 0, 0, 0, 2, 2, 2, 2, 2 }));
    EXPECT_DOUBLE_EQ(chunks[2].chunkStartTime, 99.0);
    // A time that is not a number cannot be placed on the stream's clock, so it is refused with an
    // exception.
    EXPECT_THROW(write(1, 4, std::nan("")), std::invalid_argument);
}

TEST(AudioStreamCallback, DeliversReadyChunksOnTheWritingThread)
{
    AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4);
    std::vector<AudioStream::Chunk> delivered;
    stream.write(numbered(4));
    stream.bind([&](std::vector<float> chunk, double start) { delivered.push_back({ std::move(chunk), start }); });
    EXPECT_TRUE(delivered.empty()) << "binding delivers nothing by itself";
    stream.write(std::vector<float> {});
    EXPECT_TRUE(delivered.empty()) << "an empty write changes nothing";
    // Delivery happens inside write, which hands over every ready chunk, including the one
    // completed before binding. The vector therefore needs no lock and can be checked as soon as
    // write returns.
    stream.write(numbered(4, 5));
    ASSERT_EQ(delivered.size(), 2U);
    EXPECT_EQ(delivered[1].chunk, numbered(4, 5));
    EXPECT_DOUBLE_EQ(delivered[1].chunkStartTime, 1.0);

    stream.unbind();
    stream.write(numbered(4, 9));
    EXPECT_EQ(delivered.size(), 2U);
    // With no callback bound, the finished chunk waits in the buffer.
    EXPECT_TRUE(stream.hasNewChunk());
}

// Twelve samples make three chunks. The exception from the first call passes out through write;
// that chunk is used up, while the other two stay readable.
TEST(AudioStreamCallback, ThrowingCallbackEndsTheWriteAndKeepsTheRest)
{
    AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 3);
    int calls = 0;
    stream.bind([&](std::vector<float>, double) {
        ++calls;
        throw std::runtime_error("consumer failed");
    });
    EXPECT_THROW(stream.write(numbered(12)), std::runtime_error);
    EXPECT_EQ(calls, 1);
    auto const rest = readAll(stream);
    ASSERT_EQ(rest.size(), 2U);
    EXPECT_EQ(rest[0].chunk, numbered(4, 5));
    EXPECT_EQ(rest[1].chunk, numbered(4, 9));
}

// The callback calls back into the stream, so write must not hold a lock that reading or unbinding
// needs while it runs. Of the four chunks, the first is delivered, the second is read inside the
// callback, and two are left.
TEST(AudioStreamCallback, CallbackMayReadAndUnbindWithoutDeadlock)
{
    AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 4);
    std::vector<float> firsts;
    stream.bind([&](std::vector<float> chunk, double) {
        firsts.push_back(chunk.front());
        if (auto const extra = stream.readChunkIfAvailable()) {
            firsts.push_back(extra->chunk.front());
        }
        stream.unbind();
    });
    stream.write(numbered(16));
    EXPECT_EQ(firsts, (std::vector<float> { 1, 5 })) << "unbinding inside the callback stops delivery after that chunk";
    EXPECT_EQ(readAll(stream).size(), 2U);
}

TEST(AudioStreamCallback, GenericFormsConvertTheChunk)
{
    AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 3);
    std::deque<float> received;
    stream.bind<std::deque<float>>([&](std::deque<float> chunk, double) { received = std::move(chunk); });
    stream.write(numbered(4));
    EXPECT_EQ(received, (std::deque<float> { 1, 2, 3, 4 }));

    // Without this the next write would hand its chunk to the callback and leave none to take
    // below.
    stream.unbind();
    stream.write(numbered(4, 5));
    auto const sum = stream.withChunkIfAvailable<std::deque<float>>([](std::deque<float> chunk, double start) {
        return std::accumulate(chunk.begin(), chunk.end(), 0.0) + start * 1000;
    });
    // The start time is scaled by 1000 so that it stays apart from the sample sum: 26 + 1.0 * 1000
    // = 1026.
    EXPECT_EQ(sum, 5 + 6 + 7 + 8 + 1000.0);
    // With no chunk left the function is not run, since its 1 would make the result test true.
    EXPECT_FALSE(stream.withChunkIfAvailable([](std::vector<float>, double) { return 1; }));
}

TEST(AudioStreamCallback, AsynchronousCallbackRunsATaskPerChunk)
{
    std::mutex mutex;
    std::vector<double> starts; // guarded by mutex
    std::latch done(3);
    lumora::ThreadPool pool(2); // joined first: no task outlives what it touches
    {
        AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 12);
        stream.bind<std::deque<float>>(pool, [&](std::deque<float> chunk, double start) -> lumora::Task<void> {
            EXPECT_EQ(chunk.size(), 4U);
            {
                std::lock_guard lock(mutex);
                starts.push_back(start);
            }
            // Comes after the push and is the last use of anything captured: once the third count
            // lands, the test thread may leave the block.
            done.count_down();
            co_return;
        });
        stream.write(numbered(12));
        done.wait();
    }
    // Two threads may finish the tasks in any order, hence the sort. Reading without the mutex
    // works because wait returns only after all three pushes.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<double> { 0, 1, 2 }));
}

TEST(AudioStreamTest, ConvertsBuffersAndLeavesTheStreamAloneWhenConversionFails)
{
    AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 4, 2);
    lumora::audio::AudioFormat const stereo { 4, 2, lumora::audio::SampleType::float32 };
    lumora::audio::AudioPCMBuffer buffer(stereo, 4);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Frame 0 holds 1.5 and 0.5, which average to 1; frame 3 holds 6 and 2, which average to
        // 4.
        buffer.floatSamples()[i] = float(i / 2 + 1) * (i % 2 == 0 ? 1.5F : 0.5F); // channels average to 1, 2, 3, 4
    }
    buffer.setFrameLength(4);
    stream.write(buffer);
    auto const chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->chunk.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(chunk->chunk[i], float(i + 1), 1e-6) << i;
    }

    // Carries no format, so conversion throws before anything reaches the stream. The next write
    // therefore still starts at 1.0, right after the first chunk.
    lumora::audio::CaptureSampleBuffer const formatless(std::nullopt, 4, std::vector<std::byte>(32));
    EXPECT_THROW(stream.write(formatless), AudioConverterError);
    stream.write(numbered(4, 5));
    auto const next = stream.readChunkIfAvailable();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->chunk, numbered(4, 5));
    EXPECT_DOUBLE_EQ(next->chunkStartTime, 1.0);
}

// A writer and a reader on two threads, with a callback taking chunks on the writer's: every hop is handed out once.
TEST(AudioStreamConcurrency, WriterAndReaderShareTheChunks)
{
    // Room for everything written: no chunk is lost to a slow reader.
    AudioStream stream(1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 100, 1000);
    // Atomic because the callback counts on the writer's thread while the reader counts on its
    // own.
    std::atomic<int> taken = 0;
    std::atomic<bool> writing = true;
    stream.bind([&](std::vector<float>, double) { ++taken; });
    std::thread reader([&] {
        while (writing) {
            if (stream.readChunkIfAvailable()) {
                ++taken;
            }
        }
    });
    std::thread writer([&] {
        // 2000 writes of 50 samples are 100000 samples, or 1000 chunks of 100. Halfway through,
        // the callback is removed and later chunks are left to the reader.
        for (int i = 0; i < 2000; ++i) {
            stream.write(numbered(50, float(i * 50)));
            if (i == 1000) {
                stream.unbind();
            }
        }
        writing = false;
    });
    writer.join();
    reader.join();
    // The reader can stop with chunks still buffered, so the rest is counted after both threads
    // have ended.
    taken += int(readAll(stream).size());
    EXPECT_EQ(taken, 1000);
}

} // namespace
} // namespace velquor
