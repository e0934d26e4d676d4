#include "runtime/AsyncLock.hpp"

#include "runtime/Errors.hpp"

#include <vector>

namespace lumora {

AsyncLock::~AsyncLock()
{
    std::vector<detail::Resumption> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto* waiter : waiters_) {
            waiter->queued = false;
            dropped.push_back(std::move(waiter->resumption));
        }
        waiters_.clear();
    }
    // Dropping a resumption ends its chain, whose stop callback then finds the waiter gone: no lock may be held here.
    dropped.clear();
}

bool AsyncLock::tryTake()
{
    std::lock_guard lock(mutex_);
    if (held_)
        return false;
    held_ = true;
    return true;
}

bool AsyncLock::enqueue(Waiter& waiter)
{
    std::lock_guard lock(mutex_);
    waiter.armed = true;
    if (waiter.stoppedBeforeArming) {
        waiter.resumption.release();
        waiter.cancelled = true;
        return false;
    }
    if (!held_) {
        held_ = true;
        waiter.resumption.release();
        return false;
    }
    waiter.position = waiters_.insert(waiters_.end(), &waiter);
    waiter.queued = true;
    // Once this lock goes the waiter may run elsewhere: nothing of it is touched after.
    return true;
}

void AsyncLock::cancel(Waiter& waiter) noexcept
{
    detail::Resumption resume;
    {
        std::lock_guard lock(mutex_);
        if (!waiter.armed) {
            waiter.stoppedBeforeArming = true;
            return;
        }
        if (!waiter.queued)
            return; // it holds the lock already, or is not waiting
        waiters_.erase(waiter.position);
        waiter.queued = false;
        waiter.cancelled = true;
        resume = std::move(waiter.resumption);
    }
    executor_.post(std::move(resume).intoFunction());
}

void AsyncLock::release() noexcept
{
    detail::Resumption next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        auto* waiter = waiters_.front();
        waiters_.pop_front();
        waiter->queued = false;
        next = std::move(waiter->resumption);
        // The lock stays held: it passes to that waiter.
    }
    executor_.post(std::move(next).intoFunction());
}

AsyncLock::Guard AsyncLock::AcquireAwaiter::await_resume()
{
    onStop_.reset();
    if (waiter_.cancelled)
        throw CancelledError {};
    Guard guard(lock_);
    // A task cancelled as the lock reached it goes no further, and hands the lock on as it unwinds.
    if (token_.stop_requested())
        throw CancelledError {};
    return guard;
}

} // namespace lumora
