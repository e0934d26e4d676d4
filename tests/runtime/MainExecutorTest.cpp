/*
 * Checks the executor in its two modes. Driven by hand on a manual clock, it runs queued work and
 * due timers on the calling thread, and time moves only through advance(). After start() on the
 * system clock, a thread of its own runs the work, and driving it by hand is an error until
 * stop(). The manual tests note each callback with the uptime at which it ran, so both order and
 * time are compared.
 */
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using namespace std::chrono_literals;

struct Fired {
    std::string name;
    std::chrono::nanoseconds at;
    bool operator==(Fired const&) const = default;
};

class MainExecutorManual : public ::testing::Test {
protected:
    // The date starts 1000 hours on while uptime starts at zero, so a mix-up of the two would
    // show.
    ManualClock clock { Date {} + 1000h };
    MainExecutor main { clock };
    std::vector<Fired> fired;

    std::function<void()> record(std::string name)
    {
        // The uptime is read when the callback runs, not when it is made.
        return [this, name] { fired.push_back({ name, clock.uptime() }); };
    }
};

TEST_F(MainExecutorManual, LongLimitAndWatchdogFireInDueOrderAtTheirTimes)
{
    main.postAfter(1200s, record("limit"));
    main.postAfter(1140s, record("warning"));
    // A watchdog armed by work that runs at 1100 s, as a stop would arm it.
    main.postAfter(1100s, [this] {
        fired.push_back({ "stop", clock.uptime() });
        // Due at 1100 + 30 = 1130 s, ahead of the warnings that were queued earlier for 1140 s.
        main.postAfter(30s, record("watchdog"));
    });
    main.postAfter(1140s, record("warning-again")); // same due time: insertion order

    // One call crosses several timers, and the clock has to stop at each due time. If it jumped
    // straight to 1199 s, the watchdog would be armed for 1229 s and never show up here.
    main.advance(1199s);
    EXPECT_EQ(fired,
        (std::vector<Fired> {
            { "stop", 1100s }, { "watchdog", 1130s }, { "warning", 1140s }, { "warning-again", 1140s } }));
    main.advance(1s);
    ASSERT_EQ(fired.size(), 5u);
    EXPECT_EQ(fired.back(), (Fired { "limit", 1200s }));
    EXPECT_EQ(clock.uptime(), 1200s);
    EXPECT_EQ(clock.now(), Date {} + 1000h + 1200s);
}

TEST_F(MainExecutorManual, RunUntilIdleRunsPostedWorkAndDueTimersOnly)
{
    main.post([this] {
        fired.push_back({ "posted", clock.uptime() });
        main.post(record("posted-by-posted"));
        // A zero delay is due at once, so the same run picks it up. The 1 ns timer is not, since
        // running until idle moves no time.
        main.postAfter(0s, record("due-now"));
    });
    main.postAfter(1ns, record("future"));

    main.runUntilIdle();
    EXPECT_EQ(fired, (std::vector<Fired> { { "posted", 0s }, { "posted-by-posted", 0s }, { "due-now", 0s } }));
    main.advance(1ns);
    EXPECT_EQ(fired.back().name, "future");
}

// Work posted first overtakes the posted work and the due timers waiting, and keeps its own order.
TEST_F(MainExecutorManual, WorkPostedFirstRunsBeforeWhatWaitsInItsOwnOrder)
{
    main.postAfter(0s, record("due timer"));
    main.post(record("posted"));
    main.postFirst(record("first"));
    main.postFirst([this] {
        fired.push_back({ "second first", clock.uptime() });
        main.post(record("posted by it"));
        // Overtakes "posted", which was queued long before, but not the work posted first ahead of
        // it.
        main.postFirst(record("first by it"));
    });

    main.runUntilIdle();
    std::vector<std::string> order;
    for (auto const& f : fired)
        order.push_back(f.name);
    EXPECT_EQ(order,
        (std::vector<std::string> { "first", "second first", "first by it", "posted", "posted by it", "due timer" }));
}

TEST_F(MainExecutorManual, CancelledTimerNeverRuns)
{
    TimerId watchdog = main.postAfter(30s, record("watchdog"));
    TimerId other = main.postAfter(10s, record("other"));

    EXPECT_TRUE(main.cancel(watchdog));
    // The result tells whether a timer was really removed, so a second cancel gives false, as does
    // one after the timer fired.
    EXPECT_FALSE(main.cancel(watchdog));
    main.advance(60s);
    EXPECT_EQ(fired, (std::vector<Fired> { { "other", 10s } }));
    EXPECT_FALSE(main.cancel(other)); // already fired
}

TEST_F(MainExecutorManual, ManualClockSetNowMovesOnlyTheDate)
{
    clock.setNow(Date {});
    // Moves date and uptime together, from the new date and from an uptime that setNow left at
    // zero.
    main.advance(5s);
    EXPECT_EQ(clock.now(), Date {} + 5s);
    EXPECT_EQ(clock.uptime(), 5s);
    EXPECT_THROW(clock.advance(-1s), std::invalid_argument);
}

TEST_F(MainExecutorManual, DrivingRulesAreEnforced)
{
    // With no loop started, the thread that made the executor counts as its current one.
    EXPECT_NO_THROW(main.assertCurrent());
    std::thread other([this] {
        EXPECT_FALSE(main.isCurrent());
        EXPECT_THROW(main.assertCurrent(), std::logic_error);
        EXPECT_THROW(main.runUntilIdle(), std::logic_error);
    });
    other.join();

    // Only a manual clock can be moved by hand, so advance() refuses the system clock.
    MainExecutor onSystemClock(SystemClock::shared());
    EXPECT_THROW(onSystemClock.advance(1s), std::logic_error);
}

TEST(MainExecutorLoop, RunsWorkPostedFromOtherThreadsOnItsOwnThread)
{
    MainExecutor main(SystemClock::shared());
    main.start();
    EXPECT_FALSE(main.isCurrent());
    EXPECT_THROW(main.runUntilIdle(), std::logic_error);

    constexpr int threads = 4, perThread = 250;
    // Atomic because the test thread reads what the loop thread writes. All 4 × 250 = 1,000
    // callbacks must run, none of them off the loop.
    std::atomic<int> ran { 0 }, offLoop { 0 };
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                main.post([&] {
                    if (!main.isCurrent())
                        ++offLoop;
                    ++ran;
                });
            }
        });
    }
    for (auto& poster : posters)
        poster.join();

    // A short real timer, and a sentinel posted last: once both ran, so has everything posted before.
    std::promise<void> timerFired, drained;
    main.postAfter(1ms, [&] { timerFired.set_value(); });
    // Posted after every poster was joined, so it queues behind all their work. The timer needs
    // its own promise, as it may fire before or after this.
    main.post([&] { drained.set_value(); });
    timerFired.get_future().wait();
    drained.get_future().wait();
    main.stop();

    EXPECT_EQ(ran.load(), threads * perThread);
    EXPECT_EQ(offLoop.load(), 0);
    EXPECT_TRUE(main.isCurrent()); // the stopping thread drives it again
}

} // namespace
} // namespace lumora
