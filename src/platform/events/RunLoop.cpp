/*
 * Queues closures under one mutex and runs them one at a time on the thread inside run(), with the
 * lock released, so that work may itself call post() or stop().
 */
#include "platform/events/RunLoop.hpp"

namespace lumora::events {

void RunLoop::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void RunLoop::run()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopped_ || !work_.empty(); });
        // Tested before taking work, so stop() wins over a non-empty queue.
        if (stopped_) {
            work_.clear();
            return;
        }
        auto work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

bool RunLoop::isStopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

} // namespace lumora::events
