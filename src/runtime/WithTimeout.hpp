#pragma once

#include "runtime/MainExecutor.hpp"
#include "runtime/Task.hpp"
#include "runtime/detail/RootState.hpp"

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumora {

namespace detail {

struct TimeoutRace;

// Runs `inner` as its own chain; the limit or a stop of the awaiting task stops it, and the awaiting task resumes when
// it has ended.
class TimeoutAwaiter {
public:
    TimeoutAwaiter(MainExecutor& executor, std::chrono::nanoseconds limit, Task<void> inner) noexcept
        : executor_(executor)
        , limit_(limit)
        , inner_(std::move(inner))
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
    friend struct TimeoutRace;
    enum class Outcome { completed, timedOut, cancelled };

    struct OnStop {
        std::weak_ptr<TimeoutRace> race;
        void operator()() const noexcept;
    };

    bool suspend(Resumption resumption, std::stop_token token);

    MainExecutor& executor_;
    std::chrono::nanoseconds limit_;
    Task<void> inner_;
    Outcome outcome_ = Outcome::completed;
    std::exception_ptr error_;
    std::optional<std::stop_callback<OnStop>> onStop_;
};

template <typename T>
Task<void> storeInto(Task<T> task, std::shared_ptr<std::optional<T>> slot)
{
    slot->emplace(co_await std::move(task));
}

} // namespace detail

// Runs `task` (starting on the calling thread) against a timer of `executor`. When the limit passes first, the task is
// cancelled and TimeoutError is thrown; otherwise its value or its exception comes back. Cancelling the caller cancels
// the task and ends with CancelledError. In every case the caller continues on `executor` only once the task has
// ended, so the task may use the caller's state to its last step; a task that does not heed cancellation (a blocking
// call) holds the caller past the limit: hand such a call to runBlocking instead.
Task<void> withTimeout(MainExecutor& executor, std::chrono::nanoseconds limit, Task<void> task);

template <typename T>
Task<T> withTimeout(MainExecutor& executor, std::chrono::nanoseconds limit, Task<T> task)
{
    auto slot = std::make_shared<std::optional<T>>();
    co_await detail::TimeoutAwaiter(executor, limit, detail::storeInto(std::move(task), slot));
    co_return std::move(**slot);
}

} // namespace lumora
