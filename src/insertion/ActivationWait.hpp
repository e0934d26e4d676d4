#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "runtime/MainExecutor.hpp"

namespace lumora {

// The wait for an application asked to come to the front, as a continuation of the main loop: its condition is read
// again on a timer of the main executor until it holds or the wait runs out, and the loop is never run nested. One
// wait at a time; a new start or destroying the holder withdraws the pending answer. Main actor only.
class ActivationWait {
public:
    using Answer = std::function<void(bool inFront)>;

    explicit ActivationWait(MainExecutor& executor) noexcept
        : executor_(executor)
    {
    }
    ~ActivationWait() { withdraw(); }
    ActivationWait(ActivationWait const&) = delete;
    ActivationWait& operator=(ActivationWait const&) = delete;

    // Runs `answer` at once when `inFront` already holds; otherwise from the main loop once it holds, or with false
    // once `limit` has passed. The holder is idle again when `answer` runs, so the answer may start the next wait.
    void start(std::function<bool()> inFront, std::chrono::nanoseconds limit, Answer answer);
    // The pending answer, if any, never runs.
    void withdraw();
    bool isPending() const noexcept { return timer_.has_value(); }

private:
    void check();

    MainExecutor& executor_;
    std::function<bool()> inFront_;
    Answer answer_;
    std::chrono::nanoseconds deadline_ {};
    std::optional<TimerId> timer_;
};

} // namespace lumora
