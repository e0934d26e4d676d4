#include "runtime/AsyncLock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "runtime/Task.hpp"
#include "runtime/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lumora {
namespace {

void expectCancelled(std::exception_ptr error)
{
    ASSERT_TRUE(error) << "expected the task to end cancelled";
    EXPECT_THROW(std::rethrow_exception(error), CancelledError);
}

class AsyncLockOrder : public testing::Test {
protected:
    // Takes the lock, notes it and keeps the guard in `held` until the test lets it go.
    Task<void> take(std::string name)
    {
        auto guard = co_await lock.acquire();
        taken.push_back(name);
        held[name] = std::move(guard);
    }

    TaskHandle start(std::string name)
    {
        auto handle = spawn(main, take(std::move(name)));
        main.runUntilIdle();
        return handle;
    }

    ManualClock clock;
    MainExecutor main { clock };
    AsyncLock lock { main };
    std::vector<std::string> taken;
    std::map<std::string, AsyncLock::Guard> held;
};

TEST_F(AsyncLockOrder, HandsItselfToWaitersInTheOrderTheyAsked)
{
    auto first = start("first");
    auto a = start("a");
    auto b = start("b");
    auto c = start("c");
    EXPECT_EQ(taken, (std::vector<std::string> { "first" }));
    for (auto const* name : { "first", "a", "b" }) {
        held.at(name).unlock();
        main.runUntilIdle();
    }
    EXPECT_EQ(taken, (std::vector<std::string> { "first", "a", "b", "c" }));
    held.at("c").unlock();
    // Free again: the next one takes it at once.
    start("d");
    EXPECT_EQ(taken.back(), "d");
}

TEST_F(AsyncLockOrder, ACancelledWaiterLeavesTheQueueWithoutHoldingTheLock)
{
    auto first = start("first");
    auto a = start("a");
    auto b = start("b");
    auto c = start("c");
    b.cancel();
    main.runUntilIdle();
    expectCancelled(b.error());
    held.at("first").unlock();
    main.runUntilIdle();
    held.at("a").unlock();
    main.runUntilIdle();
    EXPECT_EQ(taken, (std::vector<std::string> { "first", "a", "c" }));
}

TEST_F(AsyncLockOrder, AWaiterCancelledAsTheLockReachesItHandsItOn)
{
    auto first = start("first");
    auto a = start("a");
    auto b = start("b");
    held.at("first").unlock(); // a's turn is posted, not yet run
    a.cancel();
    main.runUntilIdle();
    expectCancelled(a.error());
    EXPECT_EQ(taken, (std::vector<std::string> { "first", "b" }));
}

TEST_F(AsyncLockOrder, ATaskCancelledBeforeItAsksNeverTakesTheLock)
{
    auto a = spawn(main, take("a"));
    a.cancel();
    main.runUntilIdle();
    expectCancelled(a.error());
    start("b");
    EXPECT_EQ(taken, (std::vector<std::string> { "b" }));
}

Task<AsyncLock::Guard> guardOf(AsyncLock& lock) { co_return co_await lock.acquire(); }

// Many tasks on a pool contend for one lock while the test, holding it, cancels every third from its own thread: no
// two ever hold it at once, each task left alone runs its section once, and a cancelled one never does.
TEST(AsyncLock, SerialisesTasksOnAPoolWhileSomeAreCancelled)
{
    constexpr std::size_t count = 300;
    ThreadPool pool(4);
    AsyncLock lock(pool);
    std::atomic<bool> inside { false };
    std::atomic<bool> overlapped { false };
    std::size_t sections = 0; // guarded by `lock`
    std::vector<std::atomic<int>> ran(count);
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    std::size_t done = 0; // guarded by doneMutex
    auto section = [&](std::size_t index) -> Task<void> {
        auto guard = co_await lock.acquire();
        if (inside.exchange(true))
            overlapped = true;
        ++sections;
        ++ran[index];
        inside = false;
    };
    auto holding = syncWait(guardOf(lock));
    std::vector<TaskHandle> handles;
    for (std::size_t i = 0; i < count; ++i) {
        handles.push_back(spawn(pool, section(i)));
        handles.back().onCompletion([&](std::exception_ptr) {
            std::lock_guard hold(doneMutex);
            ++done;
            doneChanged.notify_all();
        });
        if (i % 3 == 2)
            handles[i - 1].cancel();
    }
    holding.unlock();
    std::unique_lock wait(doneMutex);
    doneChanged.wait(wait, [&] { return done == count; });
    wait.unlock();
    for (std::size_t i = 0; i < count; ++i) {
        bool const cancelled = i % 3 == 1;
        EXPECT_EQ(ran[i], cancelled ? 0 : 1) << "task " << i;
        if (cancelled)
            expectCancelled(handles[i].error());
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(sections, count - count / 3);
}

} // namespace
} // namespace lumora
