#pragma once

#include "runtime/Executor.hpp"

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velquor::detail {

// Where finished chunk tasks leave their outcome for the one task that schedules them. push() may run from any
// thread; next() is awaited by the scheduling task alone, which resumes on `executor` (that must run what is posted
// to it: a dropped resumption would leave the scheduler waiting).
template <typename Outcome>
class ChunkInbox {
public:
    explicit ChunkInbox(lumora::Executor& executor)
        : executor_(executor)
    {
    }

    void push(Outcome outcome)
    {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(std::move(outcome));
            waiter = std::exchange(waiter_, nullptr);
        }
        if (waiter) {
            executor_.post([waiter] { waiter.resume(); });
        }
    }

    class NextAwaiter {
    public:
        explicit NextAwaiter(ChunkInbox& inbox)
            : inbox_(inbox)
        {
        }
        bool await_ready() { return inbox_.take(value_); }
        bool await_suspend(std::coroutine_handle<> self)
        {
            std::lock_guard lock(inbox_.mutex_);
            if (!inbox_.outcomes_.empty()) {
                return false;
            }
            inbox_.waiter_ = self;
            return true;
        }
        Outcome await_resume()
        {
            if (!value_) {
                inbox_.take(value_);
            }
            return std::move(*value_);
        }

    private:
        ChunkInbox& inbox_;
        std::optional<Outcome> value_;
    };

    // The next outcome, waiting for one.
    NextAwaiter next() { return NextAwaiter(*this); }

private:
    bool take(std::optional<Outcome>& value)
    {
        std::lock_guard lock(mutex_);
        if (outcomes_.empty()) {
            return false;
        }
        value = std::move(outcomes_.front());
        outcomes_.pop_front();
        return true;
    }

    lumora::Executor& executor_;
    std::mutex mutex_;
    // guards: outcomes_, waiter_
    std::deque<Outcome> outcomes_;
    std::coroutine_handle<> waiter_;
};

} // namespace velquor::detail
