#include "account/AccountTasks.hpp"

#include "runtime/ResumeOn.hpp"

#include <algorithm>

namespace lumora {

AccountTasks::~AccountTasks()
{
    if (timer_ != 0) {
        mainExecutor_.cancel(timer_);
    }
}

void AccountTasks::start(Task<void> task)
{
    std::erase_if(running_, [](TaskHandle const& handle) { return handle.isDone(); });
    running_.push_back(spawn(mainExecutor_, std::move(task)));
}

void AccountTasks::repeat(std::chrono::nanoseconds period, std::function<void()> tick)
{
    if (timer_ != 0) {
        mainExecutor_.cancel(timer_);
    }
    period_ = period;
    tick_ = std::move(tick);
    schedule();
}

void AccountTasks::schedule()
{
    // The timer is cancelled by the destructor, so `this` is alive whenever it fires.
    timer_ = mainExecutor_.postAfter(period_, [this] {
        schedule();
        tick_();
    });
}

Task<void> AccountTasks::whenIdle()
{
    while (true) {
        std::erase_if(running_, [](TaskHandle const& handle) { return handle.isDone(); });
        if (running_.empty()) {
            co_return;
        }
        // The awaiter keeps the task's state alive while `running_` changes.
        auto ended = running_.front().join();
        try {
            co_await ended;
        } catch (...) {
            // A task's own failure is its business; only its end matters here.
        }
        co_await resumeOn(mainExecutor_);
    }
}

} // namespace lumora
