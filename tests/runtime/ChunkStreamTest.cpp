/*
 * Checks a stream that carries items from producers to one consumer, which reads either by
 * awaiting next() or by blocking a plain thread. Items pushed before the end are delivered first,
 * then the end or its error. Either side can end the stream: a producer by finishing it, the
 * consumer by being cancelled. After that, pushes are refused and the end hook has run once.
 * Awaiting consumers resume on the executor, so most tests must drive it by hand before they look
 * at results.
 */
#include "runtime/ChunkStream.hpp"

#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/Task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora {
namespace {

// Declaration order matters: the executor uses the clock and the stream uses the executor, so each
// must be built after, and destroyed before, what it refers to.
class ChunkStreamTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    ChunkStream<std::string> stream { main };
    std::vector<std::string> taken;

    Task<void> drain()
    {
        // The loop tests whether an item is present, not its contents, so an empty string would
        // not end it. An error given to finish() is thrown out of the await and ends the task.
        while (auto item = co_await stream.next())
            taken.push_back(std::move(*item));
    }
};

TEST_F(ChunkStreamTest, ItemsArriveInOrderBeforeAndWhileTheConsumerWaitsThenTheEnd)
{
    EXPECT_TRUE(stream.push("a"));
    EXPECT_TRUE(stream.push("b"));
    auto handle = spawn(main, drain());
    main.runUntilIdle();
    EXPECT_EQ(taken, (std::vector<std::string> { "a", "b" }));
    // Both items are consumed but the stream is still open, so the task is suspended in next().
    EXPECT_FALSE(handle.isDone());

    EXPECT_TRUE(stream.push("c"));
    EXPECT_EQ(taken.size(), 2u) << "the consumer runs on its executor, not inside push";
    main.runUntilIdle();
    EXPECT_EQ(taken.back(), "c");
    EXPECT_FALSE(stream.isTerminated());

    stream.finish();
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.error());
    EXPECT_EQ(taken, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_TRUE(stream.isTerminated());
    EXPECT_FALSE(stream.push("late"));
}

TEST_F(ChunkStreamTest, AnErrorComesAfterTheBufferedItemsAndOnlyTheFirstFinishCounts)
{
    stream.push("kept");
    stream.finish(std::make_exception_ptr(std::runtime_error("segmentation failed")));
    // Ignored: the stream already ended with an error, and the consumer must still see that one.
    stream.finish();
    auto handle = spawn(main, drain());
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(taken, (std::vector<std::string> { "kept" }));
    try {
        std::rethrow_exception(handle.error());
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "segmentation failed");
    }
}

TEST_F(ChunkStreamTest, ACancelledConsumerEndsWithCancelledErrorAndTerminatesTheStream)
{
    // Stopped while it waits, or stopped already when it comes to wait.
    for (bool const whileWaiting : { true, false }) {
        ChunkStream<std::string> fresh(main);
        TaskHandle handle;
        // The coroutine reaches its captures through this lambda object, so the lambda must stay
        // alive until the task has ended.
        auto consume = [&]() -> Task<void> {
            if (!whileWaiting)
                handle.cancel();
            while (co_await fresh.next()) { }
        };
        // spawn only queues the body, so the handle is already assigned when the body cancels
        // itself through it.
        handle = spawn(main, consume());
        main.runUntilIdle();
        if (whileWaiting) {
            EXPECT_FALSE(handle.isDone());
            handle.cancel();
            main.runUntilIdle();
        }
        ASSERT_TRUE(handle.isDone()) << whileWaiting;
        EXPECT_THROW(std::rethrow_exception(handle.error()), CancelledError) << whileWaiting;
        // Cancelling the consumer closes the stream for producers as well, so they learn from
        // push() that nobody will read.
        EXPECT_TRUE(fresh.isTerminated()) << whileWaiting;
        EXPECT_FALSE(fresh.push("unread")) << whileWaiting;
    }
}

TEST_F(ChunkStreamTest, TheEndHookRunsOnceWhicheverSideEndsTheStream)
{
    // With whileWaiting false the consumer cancels itself before its first wait; with
    // hookAfterTheEnd true the hook is set only once the stream has ended.
    struct Row {
        char const* name;
        bool cancel;
        bool whileWaiting;
        bool hookAfterTheEnd;
    };
    Row const rows[] = {
        { "finished", false, true, false },
        { "finished, hook set after", false, true, true },
        { "consumer cancelled while it waits", true, true, false },
        { "consumer cancelled before it waits", true, false, false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        ChunkStream<std::string> fresh(main);
        int ends = 0;
        auto const hook = [&] { ++ends; };
        if (!row.hookAfterTheEnd)
            fresh.onEnd(hook);
        TaskHandle handle;
        auto consume = [&]() -> Task<void> {
            if (!row.whileWaiting)
                handle.cancel();
            while (co_await fresh.next()) { }
        };
        handle = spawn(main, consume());
        main.runUntilIdle();
        // A consumer that cancelled itself has ended the stream by now; in the other rows it is
        // still waiting.
        EXPECT_EQ(ends, row.whileWaiting ? 0 : 1);
        if (row.cancel)
            handle.cancel();
        else
            fresh.finish();
        main.runUntilIdle();
        // A second end in every row, which must not run the hook again.
        fresh.finish();
        if (row.hookAfterTheEnd)
            fresh.onEnd(hook);
        // The executor is not driven after a late onEnd(), so for that row the hook must have run
        // inside the call.
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(handle.isDone());
    }
}

TEST_F(ChunkStreamTest, ABlockingReaderTakesItemsAndTheEndOrIsStopped)
{
    for (bool const stop : { false, true }) {
        SCOPED_TRACE(stop ? "stopped" : "finished");
        ChunkStream<std::string> fresh(main);
        int ends = 0;
        fresh.onEnd([&] { ++ends; });
        std::stop_source stopper;
        std::vector<std::string> read;
        bool cancelled = false;
        // Nothing drives the executor in this test: the blocking read has to work without it.
        std::thread reader([&] {
            try {
                while (auto item = fresh.nextBlocking(stopper.get_token()))
                    read.push_back(*item);
            } catch (CancelledError const&) {
                cancelled = true;
            }
        });
        fresh.push("a");
        fresh.push("b");
        if (stop)
            stopper.request_stop();
        else
            fresh.finish();
        // After the join the reader's plain variables can be read without a lock.
        reader.join();
        EXPECT_EQ(cancelled, stop);
        // When stopped, the reader may have taken none, one or both items first, so what it read
        // is checked only for the finished stream.
        if (!stop) {
            EXPECT_EQ(read, (std::vector<std::string> { "a", "b" }));
        }
        EXPECT_TRUE(fresh.isTerminated());
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(ChunkStreamTest, ProducersOnOtherThreadsLoseNothingAndKeepTheirOrder)
{
    constexpr int perThread = 3000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i)
                stream.push(std::to_string(t) + ":" + std::to_string(i));
        });
    // Finishing only after both producers are joined means no push is refused. It has its own
    // thread because the test thread is busy driving the consumer while items arrive.
    std::thread finisher([&] {
        for (auto& producer : producers)
            producer.join();
        stream.finish();
    });
    syncWait(main, drain());
    finisher.join();

    ASSERT_EQ(taken.size(), std::size_t(2 * perThread));
    // The next number expected from each producer. "1:42" must come when next[1] is 42; how the
    // two producers interleave is left open.
    int next[2] = { 0, 0 };
    for (auto const& item : taken) {
        int const thread = item[0] - '0';
        ASSERT_EQ(item.substr(2), std::to_string(next[thread])) << item;
        ++next[thread];
    }
}

} // namespace
} // namespace lumora
