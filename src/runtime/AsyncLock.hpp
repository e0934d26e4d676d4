#pragma once

#include "runtime/Executor.hpp"
#include "runtime/detail/RootState.hpp"

#include <coroutine>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace lumora {

// An awaitable lock that hands itself to its waiters in the order they asked: `auto guard = co_await
// lock.acquire();` holds it until the guard goes. A free lock is taken at once, on the awaiting thread; a waiter
// continues on the lock's executor once the lock is handed to it. A waiter whose task is cancelled leaves the queue
// and ends with CancelledError without ever holding the lock. Not reentrant: a holder that awaits the lock again waits
// for itself. Every call may run from any thread; the lock outlives its guards and waiters.
class AsyncLock {
public:
    class Guard;
    class AcquireAwaiter;

    explicit AsyncLock(Executor& executor) noexcept
        : executor_(executor)
    {
    }
    // Waiters still queued are dropped unrun: their tasks end as cancelled.
    ~AsyncLock();

    AsyncLock(AsyncLock const&) = delete;
    AsyncLock& operator=(AsyncLock const&) = delete;

    AcquireAwaiter acquire() noexcept;

private:
    struct Waiter {
        detail::Resumption resumption;
        std::list<Waiter*>::iterator position;
        bool queued = false;
        bool armed = false;
        bool stoppedBeforeArming = false;
        bool cancelled = false;
    };

    // Takes the lock when it is free and nobody waits.
    bool tryTake();
    // Takes the lock when it is free, else queues `waiter`; false when the waiter must not suspend (it holds the lock,
    // or it was stopped before it could queue).
    bool enqueue(Waiter& waiter);
    void cancel(Waiter& waiter) noexcept;
    void release() noexcept;

    Executor& executor_;
    std::mutex mutex_;
    // guards: held_, waiters_, and the flags and resumption of every queued waiter
    bool held_ = false;
    std::list<Waiter*> waiters_;
};

// Holds an AsyncLock; move-only. Destroying it hands the lock to the next waiter.
class AsyncLock::Guard {
public:
    Guard() noexcept = default;
    Guard(Guard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr))
    {
    }
    Guard& operator=(Guard&& other) noexcept
    {
        if (this != &other) {
            unlock();
            lock_ = std::exchange(other.lock_, nullptr);
        }
        return *this;
    }
    Guard(Guard const&) = delete;
    Guard& operator=(Guard const&) = delete;
    ~Guard() { unlock(); }

    bool ownsLock() const noexcept { return lock_ != nullptr; }
    // Releases early; a guard that holds nothing does nothing.
    void unlock() noexcept
    {
        if (auto* lock = std::exchange(lock_, nullptr))
            lock->release();
    }

private:
    friend class AsyncLock::AcquireAwaiter;
    explicit Guard(AsyncLock& lock) noexcept
        : lock_(&lock)
    {
    }

    AsyncLock* lock_ = nullptr;
};

class AsyncLock::AcquireAwaiter {
public:
    explicit AcquireAwaiter(AsyncLock& lock) noexcept
        : lock_(lock)
    {
    }

    bool await_ready() const noexcept { return false; }

    template <detail::ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self)
    {
        token_ = self.promise().token();
        if (token_.stop_requested()) {
            waiter_.cancelled = true;
            return false;
        }
        if (lock_.tryTake())
            return false; // free: no waiting, so nothing for a stop to undo
        waiter_.resumption = detail::Resumption::of(self);
        onStop_.emplace(token_, OnStop { this });
        return lock_.enqueue(waiter_);
    }

    Guard await_resume();

private:
    struct OnStop {
        AcquireAwaiter* awaiter;
        void operator()() const noexcept { awaiter->lock_.cancel(awaiter->waiter_); }
    };

    AsyncLock& lock_;
    std::stop_token token_;
    Waiter waiter_;
    std::optional<std::stop_callback<OnStop>> onStop_;
};

inline AsyncLock::AcquireAwaiter AsyncLock::acquire() noexcept { return AcquireAwaiter(*this); }

} // namespace lumora
