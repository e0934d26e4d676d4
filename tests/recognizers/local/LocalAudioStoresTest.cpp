/*
 * Pins how captured audio bytes are held and capped, and how a partial session ends its process.
 * Audio is appended to a buffer, then trimmed to its newest bytes or taken whole, and counting
 * byte values show which part survived. The slot passes appended audio to whichever buffer is
 * installed at that moment. The session cases launch real programs from /bin, so they need a POSIX
 * system.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/process/ChildProcess.hpp"
#include "recognizers/local/LocalActiveAudioStore.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "recognizers/local/LocalWhisperPartialSession.hpp"

namespace lumora {
namespace {

// Bytes 0, 1, 2 ... (mod 256), so that order and position show.
std::vector<std::uint8_t> countingBytes(std::size_t count, std::uint8_t first = 0)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(LocalAudioBufferStore, CutsTheFrameThatCrossesTheCapAndDropsLaterOnes)
{
    LocalAudioBufferStore buffer;
    // Leaves room for ten bytes, so the next frame of twenty is split: its bytes 1 to 10 fit and
    // 11 to 20 are lost.
    buffer.append(std::vector<std::uint8_t>(LocalAudioBufferStore::maximumBytes - 10, 0));
    buffer.append(countingBytes(20, 1));
    // Written as a number, so that a change to maximumBytes fails here instead of passing
    // unnoticed.
    EXPECT_EQ(buffer.byteCount(), 28'800'000u);
    auto const data = buffer.data();
    EXPECT_EQ(std::vector<std::uint8_t>(data.end() - 10, data.end()), countingBytes(10, 1));
    buffer.append(countingBytes(1));
    EXPECT_EQ(buffer.byteCount(), 28'800'000u);
}

TEST(LocalAudioBufferStore, TakingEverythingEmptiesItForANewFill)
{
    LocalAudioBufferStore buffer;
    buffer.append(std::vector<std::uint8_t>(LocalAudioBufferStore::maximumBytes, 1));
    EXPECT_EQ(buffer.takeAll().size(), LocalAudioBufferStore::maximumBytes);
    EXPECT_EQ(buffer.byteCount(), 0u);
    buffer.append(countingBytes(6));
    EXPECT_EQ(buffer.takeAll(), countingBytes(6));
    buffer.append(std::vector<std::uint8_t>(LocalAudioBufferStore::maximumBytes + 5, 2));
    EXPECT_EQ(buffer.byteCount(), LocalAudioBufferStore::maximumBytes) << "the cap counts again from zero";
}

TEST(LocalAudioBufferStore, KeepLastKeepsTheNewestBytesInOrder)
{
    LocalAudioBufferStore shorter;
    shorter.append(countingBytes(10'000));
    // Asking for more than is held (16,000 of 10,000) leaves the buffer as it was.
    shorter.keepLast(16'000);
    EXPECT_EQ(shorter.data(), countingBytes(10'000));

    LocalAudioBufferStore longer;
    longer.append(countingBytes(40'000));
    longer.keepLast(16'000);
    auto const all = countingBytes(40'000);
    // The kept part starts at offset 24,000, where the counting value is 24,000 mod 256 = 192.
    EXPECT_EQ(longer.data(), std::vector<std::uint8_t>(all.end() - 16'000, all.end()));
    longer.append(countingBytes(2, 7));
    EXPECT_EQ(longer.byteCount(), 16'002u) << "new audio goes behind the kept bytes";
}

TEST(LocalActiveAudioStore, DropsAudioWithoutABufferAndFeedsTheInstalledOne)
{
    LocalActiveAudioStore slot;
    EXPECT_NO_THROW(slot.append(countingBytes(4)));
    EXPECT_EQ(slot.current(), nullptr);

    // The test keeps its own reference, so the buffer can still be read after the slot lets go of
    // it. Of the three appends, only the one made while it was installed may show.
    auto const buffer = std::make_shared<LocalAudioBufferStore>();
    slot.replace(buffer);
    slot.append(countingBytes(4));
    slot.replace(nullptr);
    slot.append(countingBytes(4));
    EXPECT_EQ(buffer->data(), countingBytes(4));
}

TEST(LocalWhisperPartialSession, ClosingTwiceStopsItsProcessOnce)
{
    // Sleeps far longer than the test needs, so an earlier end can only come from close().
    std::shared_ptr<process::ChildProcess> const process = process::ChildProcess::launch("/bin/sleep", { "30" });
    LocalWhisperPartialSession session;
    session.attach(process);
    EXPECT_FALSE(session.isClosed());
    session.close();
    EXPECT_TRUE(session.isClosed());
    // For a signal death the first field holds the signal number. SIGKILL, not SIGTERM, shows that
    // no polite request came first.
    EXPECT_EQ(process->waitForExit(), (process::ProcessExit { SIGKILL, process::TerminationReason::uncaughtSignal }))
        << "at once, whether or not the runtime heeds a request to end";
    EXPECT_NO_THROW(session.close());
    EXPECT_TRUE(session.isClosed());
}

TEST(LocalWhisperPartialSession, ClosingAfterItsProcessEndedOnlyMarksItClosed)
{
    std::shared_ptr<process::ChildProcess> const process = process::ChildProcess::launch("/bin/true", {});
    // Waiting first makes sure that close() meets a process that has already ended.
    EXPECT_EQ(process->waitForExit(), (process::ProcessExit { 0, process::TerminationReason::exit }));
    LocalWhisperPartialSession session;
    session.attach(process);
    session.close();
    EXPECT_TRUE(session.isClosed());
}

} // namespace
} // namespace lumora
