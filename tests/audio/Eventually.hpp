#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lumora::test {

// Waits for another thread to reach a state; `step` (e.g. running the main actor's posted work) runs between looks.
// Answers false when the state is not reached within a generous real-time bound.
inline bool eventually(std::function<bool()> const& condition, std::function<void()> const& step = {})
{
    using namespace std::chrono_literals;
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (step) {
            step();
        }
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

} // namespace lumora::test
