#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::ui {

// Calls `tick` every `period` on the main executor's clock while the content keeps its identity in the tree; the
// timer stops when it leaves. Each render hands the running timer its newest `tick`, so a tick sees the values of
// the last render. A tick that changes no state renders nothing.
struct Ticker {
    View content;
    MainExecutor* main = nullptr;
    std::chrono::nanoseconds period { 0 };
    std::function<void()> tick;
    // The tick the running timer calls, shared with it.
    State<std::shared_ptr<std::function<void()>>> latest = std::make_shared<std::function<void()>>();

    View body() const;
};

} // namespace lumora::ui
