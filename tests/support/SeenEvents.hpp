#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

// What handlers on other threads report, in order, for a test to wait on instead of sleeping.
class SeenEvents {
public:
    void note(std::string what)
    {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(what));
        }
        changed_.notify_all();
    }

    // Whether `what` has been seen `times` times before `patience` ran out.
    bool waitFor(
        std::string const& what, std::size_t times = 1, std::chrono::milliseconds patience = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(
            lock, patience, [&] { return std::size_t(std::count(seen_.begin(), seen_.end(), what)) >= times; });
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

    std::vector<std::string> all() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_; // guarded by mutex_
};

} // namespace lumora::test
