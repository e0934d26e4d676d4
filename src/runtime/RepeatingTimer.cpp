#include "runtime/RepeatingTimer.hpp"

#include <utility>

namespace lumora {

struct RepeatingTimer::State {
    MainExecutor& executor;
    std::chrono::nanoseconds period;
    std::function<void()> tick;
    bool running = true;
    TimerId pending = 0;
};

RepeatingTimer::RepeatingTimer(MainExecutor& executor, std::chrono::nanoseconds period, std::function<void()> tick)
    : state_(std::make_shared<State>(State { executor, period, std::move(tick) }))
{
    arm(state_);
}

RepeatingTimer::~RepeatingTimer() { cancel(); }

void RepeatingTimer::arm(std::shared_ptr<State> const& state)
{
    // The posted work holds the state weakly: a timer destroyed meanwhile leaves nothing to run.
    std::weak_ptr<State> weak = state;
    state->pending = state->executor.postAfter(state->period, [weak] {
        auto const strong = weak.lock();
        if (!strong || !strong->running) {
            return;
        }
        // The handler may cancel or destroy the timer; the copy and the strong reference keep this call valid.
        auto const tick = strong->tick;
        tick();
        if (strong->running) {
            arm(strong);
        }
    });
}

void RepeatingTimer::cancel()
{
    if (!state_ || !state_->running) {
        return;
    }
    state_->running = false;
    state_->executor.cancel(state_->pending);
}

bool RepeatingTimer::isRunning() const { return state_ && state_->running; }

} // namespace lumora
