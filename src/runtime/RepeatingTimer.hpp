#pragma once

#include "runtime/MainExecutor.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace lumora {

// A timer on the main actor that fires every period until cancelled or destroyed. A tick that cancels it (or
// destroys it) is the last one: the next tick is armed only after the handler returns and only if still running.
class RepeatingTimer {
public:
    RepeatingTimer(MainExecutor& executor, std::chrono::nanoseconds period, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(RepeatingTimer const&) = delete;
    RepeatingTimer& operator=(RepeatingTimer const&) = delete;

    void cancel();
    bool isRunning() const;

private:
    struct State;
    static void arm(std::shared_ptr<State> const& state);

    std::shared_ptr<State> state_;
};

} // namespace lumora
