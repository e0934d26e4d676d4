/*
 * Drives small coroutines through syncWait and checks what reaches the caller: values, exceptions,
 * move-only results and the error for an empty task. The laziness test also watches a shared_ptr's
 * use count and a list of steps, which show when a body runs and when its frame is freed.
 */
#include "runtime/Task.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

Task<int> number(int value) { co_return value; }

Task<int> sum(int a, int b) { co_return co_await number(a) + co_await number(b); }

Task<std::string> failing(std::string message)
{
    // Awaiting first makes the throw come after an await in the body, not at its very start.
    co_await number(0);
    throw std::runtime_error(message);
}

Task<std::string> rethrowingThroughLevels() { co_return co_await failing("deep failure"); }

TEST(Task, ValuesAndExceptionsCrossNestedAwaits)
{
    EXPECT_EQ(syncWait(sum(2, 40)), 42);
    try {
        syncWait(rethrowingThroughLevels());
        FAIL() << "expected the inner exception";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "deep failure");
    }
}

TEST(Task, IsLazyAndFreesAnUnstartedFrame)
{
    std::vector<std::string> steps;
    auto owned = std::make_shared<int>(7);
    auto body = [&steps](std::shared_ptr<int> held) -> Task<int> {
        steps.push_back("body");
        co_return *held;
    };
    {
        Task<int> never = body(owned);
        EXPECT_EQ(owned.use_count(), 2); // the frame holds its argument
    }
    // Dropping the unstarted task has to destroy its frame and the copy of the argument in it: the
    // count falls from 2 to 1.
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_TRUE(steps.empty());

    Task<int> task = body(owned);
    // Recorded before syncWait starts the body; a body run at the call would put its step first.
    steps.push_back("created");
    EXPECT_EQ(syncWait(std::move(task)), 7);
    EXPECT_EQ(steps, (std::vector<std::string> { "created", "body" }));
}

TEST(Task, CarriesMoveOnlyValuesAndVoid)
{
    auto makePointer = []() -> Task<std::unique_ptr<int>> { co_return std::make_unique<int>(5); };
    auto consume = [&]() -> Task<int> {
        auto pointer = co_await makePointer();
        co_return *pointer;
    };
    EXPECT_EQ(syncWait(consume()), 5);

    bool ran = false;
    auto sideEffect = [&ran]() -> Task<void> {
        ran = true;
        co_return;
    };
    syncWait(sideEffect());
    EXPECT_TRUE(ran);
}

TEST(Task, AwaitingAnEmptyTaskIsAnError)
{
    auto awaitEmpty = []() -> Task<int> { co_return co_await Task<int> {}; };
    EXPECT_THROW(syncWait(awaitEmpty()), std::logic_error);
}

} // namespace
} // namespace lumora
