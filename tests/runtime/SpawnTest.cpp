/*
 * Checks tasks started with spawn and the handles that control them. A spawned body starts when
 * the executor runs, not inside spawn, and sleeps by the executor's clock. Cancelling through the
 * handle, dropping the handle or destroying the executor ends a sleeping task with CancelledError,
 * and the code after the sleep does not run. Most tests drive the executor by hand and look at the
 * recorded steps; the last uses a running loop and cancels from another thread.
 */
#include "runtime/Spawn.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;

template <typename E>
void expectError(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so the check must return first when
    // there is no error.
    ASSERT_TRUE(error) << "expected an error";
    EXPECT_THROW(std::rethrow_exception(error), E);
}

class Spawned : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::vector<std::string> steps;

    // Records a step, sleeps, records another: the second step is the continuation that cancellation must stop.
    Task<void> sleeper(std::chrono::nanoseconds duration)
    {
        steps.push_back("before");
        co_await sleepFor(main, duration);
        steps.push_back("after");
    }
};

TEST_F(Spawned, RunsOnTheExecutorAndFollowsItsClock)
{
    TaskHandle handle = spawn(main, sleeper(30s));
    EXPECT_TRUE(steps.empty()); // started by the executor, not by spawn
    main.runUntilIdle();
    EXPECT_EQ(steps, (std::vector<std::string> { "before" }));
    main.advance(29s);
    EXPECT_FALSE(handle.isDone());
    main.advance(1s);
    EXPECT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.error());
    EXPECT_EQ(steps, (std::vector<std::string> { "before", "after" }));
}

TEST_F(Spawned, CancelWhileSleepingEndsPromptlyAndTheContinuationNeverRuns)
{
    TaskHandle handle = spawn(main, sleeper(1200s));
    main.runUntilIdle();
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    main.runUntilIdle(); // no time passes: the cancelled sleep resumes through the executor
    EXPECT_TRUE(handle.isDone());
    expectError<CancelledError>(handle.error());
    // Passes the time at which the sleep would have ended, to show that no timer is left to resume
    // the body.
    main.advance(1200s);
    EXPECT_EQ(steps, (std::vector<std::string> { "before" }));
}

TEST_F(Spawned, CancelBeforeStartNeverRunsTheBody)
{
    TaskHandle handle = spawn(main, sleeper(1s));
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(steps.empty());
    expectError<CancelledError>(handle.error());
}

TEST_F(Spawned, DestroyingOrReplacingTheHandleCancels)
{
    {
        // Going out of scope cancels this task in mid-sleep.
        TaskHandle handle = spawn(main, sleeper(10s));
        main.runUntilIdle();
    }
    TaskHandle replaced = spawn(main, sleeper(10s));
    main.runUntilIdle();
    // Assigning over a handle cancels the task it held. The new one has an empty body, so it is
    // done as soon as the executor runs.
    replaced = spawn(main, []() -> Task<void> { co_return; }());
    main.advance(10s);
    // Two sleepers began and neither woke, though the clock moved on by their full 10 s.
    EXPECT_EQ(steps, (std::vector<std::string> { "before", "before" }));
    EXPECT_TRUE(replaced.isDone());
}

TEST_F(Spawned, StopTokenReachesNestedTasks)
{
    bool childSawStop = false;
    auto child = [&]() -> Task<void> {
        // The child never gets a handle of its own: the token it reads here is the one that
        // cancelling the parent's handle stops.
        std::stop_token token = co_await currentStopToken();
        try {
            co_await sleepFor(main, 5s);
        } catch (const CancelledError&) {
            childSawStop = token.stop_requested();
            // Thrown on so that the parent ends cancelled too. If the child swallowed it, the
            // parent would go on to record "after child".
            throw;
        }
    };
    auto parent = [&]() -> Task<void> {
        co_await child();
        steps.push_back("after child");
    };
    TaskHandle handle = spawn(main, parent());
    // Also starts the tasks, so the child is 1 s into its sleep when the cancel comes.
    main.advance(1s);
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(childSawStop);
    EXPECT_TRUE(steps.empty());
    expectError<CancelledError>(handle.error());
}

TEST_F(Spawned, CheckCancellationThrowsOnlyOnceStopped)
{
    auto polling = [&]() -> Task<void> {
        for (;;) {
            co_await checkCancellation();
            steps.push_back("chunk");
            co_await sleepFor(main, 1s);
        }
    };
    TaskHandle handle = spawn(main, polling());
    main.advance(2s);
    handle.cancel();
    main.advance(5s);
    // Chunks at 0, 1 and 2 s; the further 5 s add none.
    EXPECT_EQ(steps.size(), 3u);
    expectError<CancelledError>(handle.error());
}

TEST_F(Spawned, CompletionCanBeObservedAndAwaited)
{
    auto failing = [&]() -> Task<void> {
        co_await sleepFor(main, 3s);
        throw std::runtime_error("recogniser failed");
    };
    TaskHandle worker = spawn(main, failing());
    std::exception_ptr observed;
    worker.onCompletion([&](std::exception_ptr error) { observed = error; });

    auto waiter = [&]() -> Task<void> {
        try {
            // Awaiting another task rethrows its failure here, in the waiter.
            co_await worker.join();
        } catch (const std::runtime_error& error) {
            steps.push_back(error.what());
        }
    };
    TaskHandle waiting = spawn(main, waiter());
    // The worker fails at 3 s, and the same call also resumes the waiter.
    main.advance(3s);
    EXPECT_TRUE(waiting.isDone());
    EXPECT_EQ(steps, (std::vector<std::string> { "recogniser failed" }));
    expectError<std::runtime_error>(observed);

    bool lateObserverRan = false;
    // The worker is already done, so the callback runs inside this call, without the executor
    // being driven.
    worker.onCompletion([&](std::exception_ptr) { lateObserverRan = true; });
    EXPECT_TRUE(lateObserverRan);
}

TEST(SpawnLifetime, ExecutorGoingAwayEndsItsWaitingTasksAsCancelled)
{
    ManualClock clock;
    // Declared outside the block so that it outlives the executor and can report how the task
    // ended.
    TaskHandle handle;
    {
        MainExecutor main(clock);
        // The executor comes in as a parameter because this lambda is gone after the statement,
        // and its captures with it.
        handle = spawn(main, [](MainExecutor& main) -> Task<void> { co_await sleepFor(main, 1h); }(main));
        main.runUntilIdle();
        EXPECT_FALSE(handle.isDone());
    }
    // The dropped timer freed the frame (AddressSanitizer checks nothing leaked) and ended the task.
    EXPECT_TRUE(handle.isDone());
    expectError<CancelledError>(handle.error());
}

TEST(SpawnOnRunningLoop, CancelFromAnotherThreadWakesTheSleeperThroughTheLoop)
{
    MainExecutor main(SystemClock::shared());
    main.start();
    // Atomic, as the loop thread writes them and the test thread reads them.
    std::atomic<bool> continued { false }, resumedOnLoop { false };
    std::promise<void> sleeping;
    auto task = [&]() -> Task<void> {
        // Tells the test that the body has begun. The cancel may then come just before the sleep
        // or during it, and both must end in CancelledError on the loop.
        sleeping.set_value();
        try {
            co_await sleepFor(main, 1h);
        } catch (const CancelledError&) {
            resumedOnLoop = main.isCurrent();
            throw;
        }
        continued = true;
    };
    TaskHandle handle = spawn(main, task());
    sleeping.get_future().wait();
    std::promise<std::exception_ptr> ended;
    handle.onCompletion([&](std::exception_ptr error) { ended.set_value(error); });
    handle.cancel();
    // Blocks until the loop has ended the task, so the flags are final when they are checked. The
    // hour never has to pass.
    expectError<CancelledError>(ended.get_future().get());
    main.stop();
    EXPECT_TRUE(resumedOnLoop.load());
    EXPECT_FALSE(continued.load());
}

} // namespace
} // namespace lumora
