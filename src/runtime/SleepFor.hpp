#pragma once

#include "runtime/MainExecutor.hpp"
#include "runtime/detail/RootState.hpp"

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumora {

namespace detail {

struct SleepState;

class SleepAwaiter {
public:
    SleepAwaiter(MainExecutor& executor, std::chrono::nanoseconds duration) noexcept
        : executor_(executor)
        , duration_(duration)
    {
    }

    bool await_ready() const noexcept { return false; }

    template <ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self)
    {
        return suspend(Resumption::of(self), self.promise().token());
    }

    void await_resume() const;

private:
    friend struct SleepState;

    struct OnStop {
        std::weak_ptr<SleepState> state;
        void operator()() const noexcept;
    };

    bool suspend(Resumption resumption, std::stop_token token);

    MainExecutor& executor_;
    std::chrono::nanoseconds duration_;
    bool cancelled_ = false;
    std::optional<std::stop_callback<OnStop>> onStop_;
};

} // namespace detail

// Inside a task: `co_await sleepFor(executor, duration);` waits on a timer of that executor (so it follows its clock)
// and continues on that executor. When the task is cancelled while it sleeps, the timer is cancelled and the task
// continues at once (through the executor) with CancelledError.
inline detail::SleepAwaiter sleepFor(MainExecutor& executor, std::chrono::nanoseconds duration) noexcept
{
    return detail::SleepAwaiter(executor, duration);
}

} // namespace lumora
