/*
 * Checks that a blocking call runs on a pool while its result or exception comes back on the main
 * executor. A time limit or a cancellation ends only the wait: the call itself is not interrupted
 * and finishes later. The tests hold calls with a gate and move a manual clock, so they do not
 * depend on real delays.
 */
#include "runtime/RunBlocking.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/Task.hpp"
#include "runtime/ThreadPool.hpp"
#include "runtime/WithTimeout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Holds a blocking call until the test opens it, and tells when the call has started.
struct Gate {
    std::promise<void> started;
    std::promise<void> open;
    // Must be declared after open, since members are initialised in that order and this one takes
    // its future from it.
    std::shared_future<void> opened = open.get_future().share();
};

class BlockingCalls : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    // One worker, so a single held call keeps everything posted after it queued.
    ThreadPool pool { 1 };
};

TEST_F(BlockingCalls, ValueAndErrorComeBackOnHome)
{
    auto call = [this]() -> Task<std::string> {
        std::string value
            = co_await runBlocking(pool, main, [this] { return std::string(pool.isCurrent() ? "pool" : "?"); });
        co_return value + (main.isCurrent() ? " then home" : " then elsewhere");
    };
    EXPECT_EQ(syncWait(main, call()), "pool then home");

    auto failing = [this]() -> Task<void> {
        co_await runBlocking(pool, main, []() -> void { throw std::runtime_error("keychain locked"); });
    };
    EXPECT_THROW(syncWait(main, failing()), std::runtime_error);
}

TEST_F(BlockingCalls, LimitEndsTheWaitWhileTheCallRunsOn)
{
    // Shared, because the blocked call still uses the gate after the coroutine that started it has
    // ended.
    auto gate = std::make_shared<Gate>();
    // The coroutine takes parameters instead of captures: parameters are kept in its frame, while
    // captures would last only as long as the lambda object.
    auto read = [](ThreadPool& pool, MainExecutor& main, std::shared_ptr<Gate> gate) -> Task<std::string> {
        auto blockedRead = [gate] {
            gate->started.set_value();
            gate->opened.wait();
            return std::string("session");
        };
        co_return co_await runBlocking(pool, main, std::move(blockedRead));
    };
    auto outcome = std::make_shared<std::string>();
    TaskHandle handle = spawn(
        main, [](MainExecutor& main, Task<std::string> read, std::shared_ptr<std::string> outcome) -> Task<void> {
            try {
                *outcome = co_await withTimeout(main, 5s, std::move(read));
            } catch (const TimeoutError&) {
                *outcome = "timed out";
            }
        }(main, read(pool, main, gate), outcome));
    main.runUntilIdle();
    // Waits until the call is really running on the worker, so the limit expires in the middle of
    // it.
    gate->started.get_future().wait();
    main.advance(5s);
    // Done although the gate is still shut.
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(*outcome, "timed out");
    // Lets the worker go; the pool could not be joined while the call was blocked.
    gate->open.set_value();
}

TEST_F(BlockingCalls, CancellingEndsTheWaitAtOnceWhileTheCallStillRuns)
{
    auto gate = std::make_shared<Gate>();
    // Occupies the one worker so the call under test is still queued when its wait is cancelled.
    pool.post([gate] {
        gate->started.set_value();
        gate->opened.wait();
    });
    gate->started.get_future().wait();
    auto ran = std::make_shared<std::promise<void>>();
    TaskHandle handle
        = spawn(main, [](ThreadPool& pool, MainExecutor& main, std::shared_ptr<std::promise<void>> ran) -> Task<void> {
              auto call = [ran] { ran->set_value(); };
              co_await runBlocking(pool, main, std::move(call));
          }(pool, main, ran));
    main.runUntilIdle();
    handle.cancel();
    // Gives the cancelled wait its turn to resume and end the task; the call is still queued
    // behind the gate.
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), CancelledError);
    gate->open.set_value();
    ran->get_future().wait(); // the call still ran, by itself
}

} // namespace
} // namespace lumora
