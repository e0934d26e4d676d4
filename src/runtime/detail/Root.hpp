#pragma once

#include "runtime/Task.hpp"
#include "runtime/detail/RootState.hpp"

#include <memory>

namespace lumora::detail {

// Wraps `task` in an outermost frame of `state`, suspended before its first step; running the returned resumption
// starts it. The chain ends through state.complete (or abandon); a task cancelled before it starts never runs.
Resumption startRoot(Task<void> task, std::shared_ptr<RootState> state);

} // namespace lumora::detail
