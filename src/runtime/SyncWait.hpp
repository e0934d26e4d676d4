#pragma once

#include "runtime/MainExecutor.hpp"
#include "runtime/Task.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace lumora {

namespace detail {

// Runs `task` to its end from plain code and gives its exception, or none. See syncWait.
std::exception_ptr runToCompletion(Task<void> task, MainExecutor* executor);

template <typename T>
Task<void> storeResult(Task<T> task, std::shared_ptr<std::optional<T>> slot)
{
    slot->emplace(co_await std::move(task));
}

template <typename T>
T syncWaitOn(MainExecutor* executor, Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        if (auto error = runToCompletion(std::move(task), executor))
            std::rethrow_exception(error);
    } else {
        auto slot = std::make_shared<std::optional<T>>();
        if (auto error = runToCompletion(storeResult(std::move(task), slot), executor))
            std::rethrow_exception(error);
        return std::move(**slot);
    }
}

} // namespace detail

// Runs a task to its end from plain code (tests, the program's edges) and returns its value or rethrows its exception.
//
// This form starts the task on the calling thread and blocks until it ends: for work that runs on thread pools.
template <typename T>
T syncWait(Task<T> task)
{
    return detail::syncWaitOn<T>(nullptr, std::move(task));
}

// This form starts the task on `executor`. When the executor runs its own loop, the caller blocks until the task
// ends. When it is driven by hand, the caller (its main actor) runs it until the task ends, waiting for work that
// other threads post; time is not moved: when the task waits on a timer that is not due, this throws
// std::logic_error rather than hang (after a few real seconds without posted work).
template <typename T>
T syncWait(MainExecutor& executor, Task<T> task)
{
    return detail::syncWaitOn<T>(&executor, std::move(task));
}

} // namespace lumora
