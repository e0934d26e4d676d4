#pragma once

#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

#include <chrono>
#include <functional>
#include <vector>

namespace lumora {

// The tasks the account actions start on the main actor and the session refresh timer. Destroying
// it cancels the timer and every task still running, so nothing outlives the model that owns it.
// Main actor only.
class AccountTasks {
public:
    explicit AccountTasks(MainExecutor& mainExecutor)
        : mainExecutor_(mainExecutor)
    {
    }
    ~AccountTasks();

    AccountTasks(AccountTasks const&) = delete;
    AccountTasks& operator=(AccountTasks const&) = delete;

    // Starts `task` on the main executor and keeps its handle until it ends.
    void start(Task<void> task);
    // Runs `tick` every `period` on the main run loop until destroyed; a second call replaces the first.
    void repeat(std::chrono::nanoseconds period, std::function<void()> tick);
    bool isRepeating() const { return timer_ != 0; }

    // Waits until every task started so far (and those they start meanwhile) has ended.
    Task<void> whenIdle();

private:
    void schedule();

    MainExecutor& mainExecutor_;
    std::vector<TaskHandle> running_;
    std::chrono::nanoseconds period_ {};
    std::function<void()> tick_;
    TimerId timer_ = 0;
};

} // namespace lumora
