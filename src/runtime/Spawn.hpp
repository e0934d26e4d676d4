#pragma once

#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"
#include "runtime/detail/RootState.hpp"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace lumora {

// Owns a task started by spawn(). Destroying or reassigning the handle cancels the task (it is not waited for: it
// unwinds at its next suspension point with CancelledError and frees itself). Every call may run from any thread;
// one handle object is used from one thread at a time.
class TaskHandle {
public:
    TaskHandle() noexcept = default;
    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    TaskHandle(TaskHandle const&) = delete;
    TaskHandle& operator=(TaskHandle const&) = delete;
    ~TaskHandle() { cancel(); }

    // Whether the handle holds a task (finished or not).
    explicit operator bool() const noexcept { return static_cast<bool>(state_); }

    // Asks the task to stop: its stop token fires, and waits of this runtime end with CancelledError.
    void cancel() noexcept
    {
        if (state_)
            state_->requestStop();
    }
    bool isCancelled() const noexcept { return state_ && state_->token().stop_requested(); }
    // An empty handle counts as done.
    bool isDone() const { return !state_ || state_->isDone(); }
    // The exception the task ended with (CancelledError when cancelled); none while it runs or when it succeeded.
    std::exception_ptr error() const { return state_ ? state_->error() : nullptr; }

    // Runs `observer` with the task's outcome (an exception or none) on the thread that ends the task, or at once when
    // it has already ended.
    void onCompletion(std::function<void(std::exception_ptr)> observer) const;

    // `co_await handle.join();` waits for the task to end and rethrows its exception. The awaiting task resumes on
    // the thread that ends the spawned one. The wait itself does not end early when the awaiting task is cancelled.
    class JoinAwaiter;
    JoinAwaiter join() const noexcept;

private:
    friend TaskHandle spawn(Executor& executor, Task<void> task);
    explicit TaskHandle(std::shared_ptr<detail::RootState> state) noexcept
        : state_(std::move(state))
    {
    }

    std::shared_ptr<detail::RootState> state_;
};

class TaskHandle::JoinAwaiter {
public:
    explicit JoinAwaiter(std::shared_ptr<detail::RootState> state) noexcept
        : state_(std::move(state))
    {
    }

    bool await_ready() const { return !state_ || state_->isDone(); }

    template <detail::ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> waiter)
    {
        auto resume = std::make_shared<detail::Resumption>(detail::Resumption::of(waiter));
        if (state_->observeIfRunning([resume](std::exception_ptr) { (*resume)(); }))
            return true;
        resume->release();
        return false;
    }

    void await_resume() const
    {
        if (!state_)
            return;
        if (auto error = state_->error())
            std::rethrow_exception(error);
    }

private:
    std::shared_ptr<detail::RootState> state_;
};

inline TaskHandle::JoinAwaiter TaskHandle::join() const noexcept { return JoinAwaiter(state_); }

// Starts `task` on `executor` (its first step is posted there) and returns the handle that owns it. May run from any
// thread.
TaskHandle spawn(Executor& executor, Task<void> task);

} // namespace lumora
