/*
 * Checks the two parts that stand between captured audio and a cloud connection: a bounded queue
 * of chunks and a meter of the signal. A chunk is enqueued, looked at with `nextChunk`, moved into
 * flight by `markSent`, and then either forgotten by `acknowledgeInFlight` or put back by
 * `requeueInFlight`. The queue tests fix the byte limits, the order after requeueing and what
 * `reset` clears. The meter tests feed little-endian PCM and check the totals, the peak, the RMS
 * and the run of silence at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "recognizers/cloud/CloudAudioBufferQueue.hpp"
#include "recognizers/cloud/CloudAudioSignalMeter.hpp"

namespace lumora {
namespace {

// A chunk of `bytes` bytes whose first characters tell it apart.
std::string chunk(std::string const& name, std::size_t bytes)
{
    auto text = name;
    // Pads the name to the wanted size. A size shorter than the name would cut it, so the tests
    // keep names to a character or so.
    text.resize(bytes, '=');
    return text;
}

// The audio of the head, if any.
std::optional<std::string> head(CloudAudioBufferQueue const& queue)
{
    // Looking doesn't remove anything: the same chunk stays at the head until it is marked as
    // sent.
    auto next = queue.nextChunk();
    return next ? std::optional(next->audio) : std::nullopt;
}

// Sends the head as the drain does; returns what was sent.
std::optional<std::string> sendNext(CloudAudioBufferQueue& queue)
{
    auto next = queue.nextChunk();
    if (!next) {
        return std::nullopt;
    }
    // The mark must succeed here, because nothing can change the head between the look and the
    // mark on a single thread.
    EXPECT_TRUE(queue.markSent(next->sequence));
    return next->audio;
}

TEST(CloudAudioBufferQueue, RefusesPastTheBoundUntilReset)
{
    CloudAudioBufferQueue queue;
    ASSERT_TRUE(queue.enqueue(chunk("a", 3'839'990)));
    // 3,839,990 and 20 make 3,840,010, which is 10 bytes past the bound of 3,840,000.
    EXPECT_FALSE(queue.enqueue(chunk("b", 20)));
    EXPECT_TRUE(queue.isOverflowed());
    sendNext(queue);
    queue.acknowledgeInFlight();
    EXPECT_FALSE(queue.hasWaitingChunks());
    // Four bytes would fit easily by now, so this refusal comes from the overflow state and not
    // from the size.
    EXPECT_FALSE(queue.enqueue(chunk("c", 4))) << "an emptied queue stays overflowed";
    queue.reset();
    EXPECT_FALSE(queue.isOverflowed());
    EXPECT_TRUE(queue.enqueue(chunk("d", 4)));
}

TEST(CloudAudioBufferQueue, AcceptsAChunkThatReachesTheBoundExactly)
{
    CloudAudioBufferQueue queue;
    ASSERT_TRUE(queue.enqueue(chunk("a", 3'839'990)));
    // The sum is exactly 3,840,000, which is still accepted. One byte more is refused.
    EXPECT_TRUE(queue.enqueue(chunk("b", 10)));
    EXPECT_FALSE(queue.isOverflowed());
    EXPECT_FALSE(queue.enqueue(chunk("c", 1)));
}

TEST(CloudAudioBufferQueue, MarksOnlyTheHeadAsSent)
{
    CloudAudioBufferQueue queue;
    queue.enqueue("A");
    queue.enqueue("B");
    auto const a = *queue.nextChunk();
    EXPECT_FALSE(queue.markSent(a.sequence + 1));
    EXPECT_EQ(head(queue), "A") << "a refused mark changes nothing";
    EXPECT_TRUE(queue.markSent(a.sequence));
    auto const b = *queue.nextChunk();
    EXPECT_EQ(b.audio, "B");
    queue.reset();
    // The new chunk has the same audio as the one looked at before the reset, so only its number
    // can tell them apart.
    queue.enqueue("B");
    EXPECT_FALSE(queue.markSent(b.sequence)) << "the queue was emptied between the send and the mark";
}

TEST(CloudAudioBufferQueue, TwoChunksOfTheSameAudioAreMarkedByTheirNumber)
{
    CloudAudioBufferQueue queue;
    queue.enqueue("silence");
    queue.enqueue("silence");
    auto const first = *queue.nextChunk();
    // Nothing was marked in between, so both copies carry the number of the first chunk. Once that
    // is marked, the second copy no longer names the head.
    auto const again = *queue.nextChunk(); // a second, late mark of the same send
    EXPECT_TRUE(queue.markSent(first.sequence));
    EXPECT_FALSE(queue.markSent(again.sequence)) << "the unsent second chunk is not taken for the first";
    EXPECT_EQ(sendNext(queue), "silence");
    EXPECT_FALSE(queue.hasWaitingChunks());
}

TEST(CloudAudioBufferQueue, ForgetsTheOldestInFlightChunksPastTheWindow)
{
    CloudAudioBufferQueue queue;
    for (int i = 0; i < 10; ++i) {
        // Ten chunks of 40,000 bytes are 400,000 in all. The window of 320,000 holds eight, so
        // sending the last two pushes out chunks 0 and 1.
        queue.enqueue(chunk(std::to_string(i), 40'000));
    }
    for (int i = 0; i < 10; ++i) {
        sendNext(queue);
    }
    queue.requeueInFlight();
    std::vector<std::string> resent;
    while (auto next = sendNext(queue)) {
        resent.push_back(next->substr(0, 1));
    }
    EXPECT_EQ(resent, (std::vector<std::string> { "2", "3", "4", "5", "6", "7", "8", "9" }))
        << "320,000 bytes stay in flight";
}

TEST(CloudAudioBufferQueue, RequeuesInFlightChunksBeforeTheWaitingOnes)
{
    CloudAudioBufferQueue queue;
    queue.requeueInFlight();
    EXPECT_EQ(head(queue), std::nullopt) << "nothing in flight changes nothing";
    for (auto const* name : { "A", "B", "C" }) {
        queue.enqueue(name);
    }
    sendNext(queue);
    sendNext(queue);
    // A and B are in flight and C is still waiting. The two go back in front of C in their old
    // order, so the audio is sent again in sequence.
    queue.requeueInFlight();
    std::vector<std::string> order;
    while (auto next = sendNext(queue)) {
        order.push_back(*next);
    }
    EXPECT_EQ(order, (std::vector<std::string> { "A", "B", "C" }));
    // The loop has sent all three again, so they are in flight until this call forgets them.
    queue.acknowledgeInFlight();
    queue.requeueInFlight();
    EXPECT_FALSE(queue.hasWaitingChunks()) << "acknowledged chunks are not sent again";
}

TEST(CloudAudioBufferQueue, RequeuedChunksCountTowardsTheBound)
{
    CloudAudioBufferQueue queue;
    queue.enqueue(chunk("a", 300'000));
    sendNext(queue);
    // Accepted although 300,000 bytes are in flight, since only waiting chunks count. After the
    // requeue 3,900,000 bytes wait, above the bound, so even one more byte is refused.
    queue.enqueue(chunk("b", 3'600'000));
    queue.requeueInFlight();
    EXPECT_FALSE(queue.isOverflowed()) << "requeueing applies no bound";
    EXPECT_FALSE(queue.enqueue("c"));
    EXPECT_TRUE(queue.isOverflowed());
}

TEST(CloudAudioBufferQueue, HoldingHandsNothingOutButKeepsAccepting)
{
    CloudAudioBufferQueue queue;
    queue.enqueue("A");
    queue.setHolding(true);
    EXPECT_EQ(head(queue), std::nullopt);
    EXPECT_TRUE(queue.enqueue("B"));
    queue.setHolding(false);
    EXPECT_EQ(head(queue), "A");
    queue.setHolding(true);
    queue.reset();
    queue.enqueue("C");
    EXPECT_EQ(head(queue), "C") << "reset clears holding";
}

std::vector<std::uint8_t> meterPCM(std::vector<std::int16_t> const& samples)
{
    std::vector<std::uint8_t> bytes;
    for (auto const sample : samples) {
        // Made unsigned first, so the shift brings in zeros. For example, -200 is 0xFF38 and gives
        // the bytes 38 and FF.
        auto const value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

std::vector<std::int16_t> repeated(std::int16_t value, std::size_t count)
{
    // The parentheses matter: braces would ask for a list of the elements themselves.
    return std::vector<std::int16_t>(count, value);
}

std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts)
{
    std::vector<std::int16_t> all;
    for (auto const& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(CloudAudioSignalMeter, ABufferJustUnderTheQuietLimitsExtendsTheSilentRun)
{
    CloudAudioSignalMeter meter;
    // Loud samples first, so the run of silence has to start with the quiet buffer: 1,254 samples
    // and not 1,354.
    meter.record(meterPCM(repeated(3000, 100)));
    // One sample of 64, 1000 of 16 and 253 of 15: RMS 15.9.
    auto const quiet = joined({ { 64 }, repeated(16, 1000), repeated(15, 253) });
    meter.record(meterPCM(quiet));
    CloudAudioSignalMeter alone;
    // Measured on a meter of its own, because the first one's RMS includes the loud samples. The
    // squares sum to 4,096 + 256,000 + 56,925 = 317,021, and the root of that over 1,254 is 15.9.
    alone.record(meterPCM(quiet));
    ASSERT_NEAR(alone.snapshot().rms, 15.9, 0.01);
    EXPECT_EQ(meter.snapshot().trailingSilentSamples, 1254);

    // The RMS is only 6.5 here, so it is the peak, one above the 64 accepted before, that ends the
    // run.
    meter.record(meterPCM(joined({ { 65 }, repeated(0, 99) })));
    EXPECT_EQ(meter.snapshot().trailingSilentSamples, 0) << "a peak of 65 is sound";
    EXPECT_EQ(meter.snapshot().sampleCount, 1454);
    EXPECT_EQ(meter.snapshot().peak, 3000);
}

TEST(CloudAudioSignalMeter, ALoneByteAddsNothing)
{
    CloudAudioSignalMeter meter;
    meter.record(meterPCM(repeated(0, 10)));
    // One byte is half a sample, so the snapshot must stay at ten silent samples.
    meter.record(std::vector<std::uint8_t> { 0x7f });
    EXPECT_EQ(meter.snapshot(), (CloudAudioSignalSnapshot { 10, 0, 10, 0 }));
    meter.record(meterPCM(repeated(1000, 4)));
    meter.record(std::vector<std::uint8_t> { 0x7f });
    EXPECT_EQ(meter.snapshot().trailingSilentSamples, 0) << "an empty buffer adds nothing to the run";
}

TEST(CloudAudioSignalMeter, CountsTheLowestSampleAsFullScale)
{
    CloudAudioSignalMeter meter;
    // The magnitude of -32768 is 32768, which an int16 can't hold, so the meter must take it in a
    // wider type.
    meter.record(meterPCM({ 5, -32768, 7 }));
    EXPECT_EQ(meter.snapshot().peak, 32768);
    EXPECT_NEAR(meter.snapshot().rms, std::sqrt((25.0 + 32768.0 * 32768.0 + 49.0) / 3), 1e-9);
}

TEST(CloudAudioSignalMeter, StartsAndResetsToZero)
{
    CloudAudioSignalMeter meter;
    EXPECT_EQ(meter.snapshot(), CloudAudioSignalSnapshot {});
    // 24 samples of -200 leave a count, a peak and an RMS above zero, so the reset has something
    // to clear.
    meter.record(meterPCM(repeated(-200, 24)));
    meter.reset();
    EXPECT_EQ(meter.snapshot(), CloudAudioSignalSnapshot {});
}

} // namespace
} // namespace lumora
