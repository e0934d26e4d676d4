#pragma once

#include <any>
#include <functional>

#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

namespace lumora::ui::detail {

struct TaskHook {
    std::any key;
    std::function<bool(std::any const&, std::any const&)> equal;
    std::function<TaskHandle()> start; // spawns the task on its executor
};

// A task started for a view identity; the handle cancels it when the identity goes or the key changes.
struct RunningTask {
    std::any key;
    TaskHandle handle;
};

} // namespace lumora::ui::detail
