#pragma once

#include "runtime/Executor.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {

// A fixed set of worker threads for background work (network, engines, files). Every call may run from any thread,
// except the destructor, which must not run on one of its own workers.
class ThreadPool final : public Executor {
public:
    // threadCount must be at least 1 (std::invalid_argument otherwise).
    explicit ThreadPool(std::size_t threadCount);
    // Runs the work already queued (and any it posts), then joins every worker.
    ~ThreadPool() override;

    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    void post(std::function<void()> work) override;
    bool isCurrent() const override;
    std::size_t threadCount() const noexcept { return workers_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    // guards: queue_, stopping_
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
};

} // namespace lumora
