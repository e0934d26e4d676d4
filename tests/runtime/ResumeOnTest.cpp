/*
 * Checks that a coroutine can move between the main executor and a pool with resumeOn, and that a
 * cancelled one does not go on after the hop. The same round trip runs with the main executor
 * driven by hand and with its own loop running. The last test covers the pool itself, whose
 * destructor finishes queued work before it joins.
 */
#include "runtime/ResumeOn.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/Task.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

// Where each step of a hop ran.
struct Hops {
    bool startedOnMain = false;
    bool workedOnPool = false;
    bool workOffMain = false;
    bool backOnMain = false;
};

Task<int> hopToPoolAndBack(MainExecutor& main, ThreadPool& pool, Hops& hops)
{
    hops.startedOnMain = main.isCurrent();
    co_await resumeOn(pool);
    hops.workedOnPool = pool.isCurrent();
    hops.workOffMain = !main.isCurrent();
    int result = 6 * 7;
    // Without this hop the rest of the coroutine would stay on the pool thread.
    co_await resumeOn(main);
    hops.backOnMain = main.isCurrent();
    co_return result;
}

TEST(ResumeOn, HopsBetweenThePoolAndAHandDrivenMainExecutor)
{
    ManualClock clock;
    MainExecutor main(clock);
    ThreadPool pool(2);
    Hops hops;
    // syncWait drives the executor on this thread while it waits; otherwise the hop back would
    // stay queued.
    EXPECT_EQ(syncWait(main, hopToPoolAndBack(main, pool, hops)), 42);
    EXPECT_TRUE(hops.startedOnMain);
    EXPECT_TRUE(hops.workedOnPool);
    EXPECT_TRUE(hops.workOffMain);
    EXPECT_TRUE(hops.backOnMain);
}

TEST(ResumeOn, HopsBetweenThePoolAndARunningLoop)
{
    MainExecutor main(SystemClock::shared());
    ThreadPool pool(2);
    main.start();
    Hops hops;
    // Here the loop thread runs the main steps, and this thread only waits for the result.
    EXPECT_EQ(syncWait(main, hopToPoolAndBack(main, pool, hops)), 42);
    main.stop();
    EXPECT_TRUE(hops.startedOnMain);
    EXPECT_TRUE(hops.workedOnPool);
    EXPECT_TRUE(hops.backOnMain);
}

TEST(ResumeOn, CancelledTaskDoesNotContinueAfterTheHop)
{
    ManualClock clock;
    MainExecutor main(clock);
    std::vector<std::string> steps;
    auto hopping = [&]() -> Task<void> {
        steps.push_back("on main");
        co_await resumeOn(main); // already there: no hop, still a cancellation point
        steps.push_back("still on main");
    };
    TaskHandle handle = spawn(main, hopping());
    // Cancelled before its first turn, so not even "on main" is recorded.
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(steps.empty());

    // Cancelled while queued on the pool: the continuation there never runs.
    std::atomic<bool> ranOnPool { false };
    {
        ThreadPool pool(1);
        std::promise<void> release;
        auto blocker = release.get_future().share();
        pool.post([blocker] { blocker.wait(); }); // keeps the hop queued
        auto toPool = [&]() -> Task<void> {
            co_await resumeOn(pool);
            ranOnPool = true;
        };
        TaskHandle queued = spawn(main, toPool());
        // Runs the task up to its hop, which then queues behind the blocker on the only worker.
        main.runUntilIdle();
        // Must come before the release, or the worker could reach the continuation first.
        queued.cancel();
        release.set_value();
    }
    // The pool was joined at the end of the block, so nothing can set the flag any more.
    EXPECT_FALSE(ranOnPool.load());
}

TEST(ThreadPool, RunsQueuedWorkBeforeJoiningAndRejectsNoThreads)
{
    std::atomic<int> ran { 0 };
    {
        ThreadPool pool(3);
        EXPECT_EQ(pool.threadCount(), 3u);
        EXPECT_FALSE(pool.isCurrent());
        for (int i = 0; i < 100; ++i)
            pool.post([&] { ++ran; });
    }
    // Leaving the block is the only wait: all 100 jobs must have run by the time the destructor
    // returns.
    EXPECT_EQ(ran.load(), 100);
    EXPECT_THROW(ThreadPool(0), std::invalid_argument);
}

} // namespace
} // namespace lumora
