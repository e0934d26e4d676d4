/*
 * Keeps a timer running beside a view's content, calling through a shared box that each render
 * refills.
 */
#include "platform/ui/Ticker.hpp"

#include "platform/ui/TaskModifier.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora::ui {

namespace {

Task<void> tickEvery(MainExecutor& main, std::chrono::nanoseconds period, std::shared_ptr<std::function<void()>> tick)
{
    for (;;) {
        co_await sleepFor(main, period);
        // Read anew each round, so the latest render's tick is called; an empty one is skipped.
        if (*tick)
            (*tick)();
    }
}

} // namespace

View Ticker::body() const
{
    auto const box = *latest;
    *box = tick;
    auto& executor = *main;
    auto const every = period;
    // The captures are copies without `this`, so the timer does not depend on this Ticker's
    // lifetime.
    return task(content, executor, [&executor, every, box] { return tickEvery(executor, every, box); });
}

} // namespace lumora::ui
