/*
 * Checks a time limit put around a coroutine, on a clock the tests move by hand, so limits of
 * seconds cost no real waiting. The tests spawn a task on main, step time with advance and look at
 * the entries in steps and, in some, at the handle. The plain fixture's tests use work that waits
 * with sleepFor; the parameterized ones use a wait that runs its full time, to show that the
 * caller resumes after its work.
 */
#include "runtime/WithTimeout.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;

class Timeouts : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::vector<std::string> steps;

    Task<std::string> slowRead(std::chrono::nanoseconds duration)
    {
        co_await sleepFor(main, duration);
        steps.push_back("read done");
        co_return "session";
    }

    // Runs `body` as a spawned task and records how it ended.
    template <typename Body>
    [[nodiscard]] TaskHandle run(Body body)
    {
        // The lambda captures nothing and takes what it needs as parameters: those are kept in the
        // coroutine frame, while captures would die with this temporary closure at the end of the
        // statement.
        return spawn(main, [](Timeouts& self, Body body) -> Task<void> {
            // A cancel matches neither handler, so it leaves the coroutine as CancelledError, adds
            // no step and is found in the handle's error.
            try {
                self.steps.push_back("got " + co_await body());
            } catch (const TimeoutError& error) {
                self.steps.push_back(error.what());
            } catch (const std::runtime_error& error) {
                self.steps.push_back(std::string("error ") + error.what());
            }
        }(*this, body));
    }
};

TEST_F(Timeouts, WorkFinishingFirstGivesItsValue)
{
    TaskHandle handle = run([this] { return withTimeout(main, 5s, slowRead(2s)); });
    main.advance(10s);
    EXPECT_EQ(steps, (std::vector<std::string> { "read done", "got session" }));
    EXPECT_FALSE(handle.error());
}

TEST_F(Timeouts, LimitPassingFirstThrowsAndCancelsTheWork)
{
    TaskHandle handle = run([this] { return withTimeout(main, 5s, slowRead(20s)); });
    // Stops exactly at the limit: reaching 5 s is enough to time out.
    main.advance(5s);
    EXPECT_EQ(steps, (std::vector<std::string> { "Timed out after 5000 ms" }));
    main.advance(60s);
    EXPECT_EQ(steps.size(), 1u); // the cancelled read never went on
    EXPECT_TRUE(handle.isDone());
}

TEST_F(Timeouts, WorkFailureComesBackUnchanged)
{
    auto failingRead = [this]() -> Task<std::string> {
        co_await sleepFor(main, 1s);
        throw std::runtime_error("keychain locked");
    };
    TaskHandle handle = run([&] { return withTimeout(main, 5s, failingRead()); });
    main.advance(10s);
    EXPECT_EQ(steps, (std::vector<std::string> { "error keychain locked" }));
}

TEST_F(Timeouts, CancellingTheCallerCancelsTheWorkAtOnce)
{
    TaskHandle handle = run([this] { return withTimeout(main, 5s, slowRead(20s)); });
    main.advance(1s);
    // Comes at 1 s, before the 5 s limit and the 20 s read fall due, so neither can be what ends
    // the task.
    handle.cancel();
    main.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), CancelledError);
    main.advance(60s);
    EXPECT_TRUE(steps.empty());
}

// A wait that a stop does not end, as blocking work would be.
struct DeafSleep {
    MainExecutor& main;
    std::chrono::nanoseconds duration;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> self)
    {
        // Nothing here looks at a stop request: the timer resumes the coroutine after the full
        // duration, so its frame must live until then.
        main.postAfter(duration, [self] { self.resume(); });
    }
    void await_resume() const noexcept { }
};

// The work writes into the caller's frame once its deaf wait ends: the caller must still be there to see it.
Task<std::string> writeIntoCaller(MainExecutor& main, std::vector<std::string>& steps, std::string& callerNote)
{
    co_await DeafSleep { main, 3s };
    callerNote = "late write";
    steps.push_back("work ended");
    co_return "session";
}

struct EndCase {
    char const* name;
    bool cancelCaller;
    char const* callerOutcome;
};

class TimeoutEnds : public Timeouts, public ::testing::WithParamInterface<EndCase> { };

TEST_P(TimeoutEnds, CallerResumesOnlyOnceTheStoppedWorkHasEnded)
{
    TaskHandle handle = spawn(main, [](MainExecutor& main, std::vector<std::string>& steps) -> Task<void> {
        std::string note = "untouched";
        try {
            co_await withTimeout(main, 1s, writeIntoCaller(main, steps, note));
        } catch (const TimeoutError&) {
            steps.push_back("timed out, note: " + note);
        } catch (const CancelledError&) {
            steps.push_back("cancelled, note: " + note);
        }
    }(main, steps));
    // The limit is 1 s and the work ends at 3 s. Time stops at 0.5 s, where one case cancels, at
    // 2.5 s, past the limit with the work still waiting, and at 3.5 s, when both have ended.
    main.advance(500ms);
    if (GetParam().cancelCaller)
        handle.cancel();
    main.advance(2s);
    EXPECT_TRUE(steps.empty()); // the work is still running: the caller waits for it
    EXPECT_FALSE(handle.isDone());
    main.advance(1s);
    EXPECT_EQ(steps, (std::vector<std::string> { "work ended", GetParam().callerOutcome }));
    EXPECT_TRUE(handle.isDone());
}

INSTANTIATE_TEST_SUITE_P(Ends, TimeoutEnds,
    ::testing::Values(EndCase { "limitPassed", false, "timed out, note: late write" },
        EndCase { "callerCancelled", true, "cancelled, note: late write" }),
    [](auto const& info) { return info.param.name; });

TEST_F(Timeouts, VoidWorkWithinTheLimit)
{
    auto write = [this]() -> Task<void> {
        co_await sleepFor(main, 1s);
        steps.push_back("written");
    };
    // Spawned directly, since run adds the awaited value to a string and void has none.
    TaskHandle handle = spawn(main, withTimeout(main, 2s, write()));
    main.advance(2s);
    EXPECT_EQ(steps, (std::vector<std::string> { "written" }));
    EXPECT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.error());
}

} // namespace
} // namespace lumora
