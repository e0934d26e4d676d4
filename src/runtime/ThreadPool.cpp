/*
 * Workers share one queue and one mutex: post appends and wakes one worker, and a worker takes
 * from the front and runs the work with the mutex released, so that work may itself post. The
 * destructor raises the stop flag, wakes the workers and joins them once the queue has drained.
 */
#include "runtime/ThreadPool.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace lumora {
namespace {

thread_local ThreadPool const* currentPool = nullptr;

} // namespace

ThreadPool::ThreadPool(std::size_t threadCount)
{
    if (threadCount == 0)
        throw std::invalid_argument("ThreadPool: threadCount must be at least 1, got 0");
    workers_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void ThreadPool::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool ThreadPool::isCurrent() const { return currentPool == this; }

void ThreadPool::work()
{
    currentPool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping alone ends nothing: with two items still queued, both run before a worker
        // returns.
        if (queue_.empty())
            return; // stopping, and nothing left to run
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A failure of background work must not end the process; it is reported and the worker goes on.
        try {
            work();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "ThreadPool: posted work threw: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "ThreadPool: posted work threw a non-standard exception\n");
        }
        // Destroys the callable and its captures before the mutex is taken again; a captured
        // destructor that posts would otherwise deadlock.
        work = nullptr;
        lock.lock();
    }
}

} // namespace lumora
