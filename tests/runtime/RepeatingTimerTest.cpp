/*
 * Checks a timer that calls back once per period on a hand-driven executor, until it is cancelled
 * or destroyed, even from inside its own callback.
 */
#include "runtime/RepeatingTimer.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace lumora {
namespace {

using namespace std::chrono_literals;

TEST(RepeatingTimerTest, FiresEveryPeriodUntilCancelled)
{
    ManualClock clock;
    MainExecutor executor(clock);
    int ticks = 0;
    RepeatingTimer timer(executor, 1s, [&] { ++ticks; });
    executor.advance(999ms);
    EXPECT_EQ(ticks, 0);
    executor.advance(1ms);
    EXPECT_EQ(ticks, 1);
    // One long advance gives a tick for each period crossed, at 2, 3 and 4 s, not a single late
    // one.
    executor.advance(3s);
    EXPECT_EQ(ticks, 4);
    timer.cancel();
    executor.advance(5s);
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(timer.isRunning());
}

TEST(RepeatingTimerTest, ATickThatCancelsOrDestroysTheTimerIsTheLast)
{
    ManualClock clock;
    MainExecutor executor(clock);
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(executor, 1s, [&] {
        if (++ticks == 2) {
            timer->cancel();
        }
    });
    executor.advance(10s);
    EXPECT_EQ(ticks, 2);

    ticks = 0;
    timer = std::make_unique<RepeatingTimer>(executor, 1s, [&] {
        ++ticks;
        // Destroys the timer while its callback is running, so nothing may use the callback's
        // captures after this.
        timer.reset();
    });
    executor.advance(10s);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer, nullptr);
}

} // namespace
} // namespace lumora
