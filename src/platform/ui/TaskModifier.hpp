#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.hpp"
#include "platform/ui/detail/TaskHook.hpp"
#include "runtime/Executor.hpp"

namespace lumora::ui {

// Starts `work` on `executor` after the view first appears, cancels and restarts it whenever `key` changes, and
// cancels it when the view's identity leaves the tree.
template <class K>
View task(View const& view, Executor& executor, K key, std::function<Task<void>()> work)
{
    auto hook = std::make_shared<detail::TaskHook>();
    hook->key = std::move(key);
    hook->equal = [](std::any const& a, std::any const& b) { return *std::any_cast<K>(&a) == *std::any_cast<K>(&b); };
    hook->start = [&executor, work = std::move(work)] { return spawn(executor, work()); };
    return view.with([&](detail::ViewData& d) { d.tasks.push_back(std::move(hook)); });
}

inline View task(View const& view, Executor& executor, std::function<Task<void>()> work)
{
    return task(view, executor, 0, std::move(work));
}

} // namespace lumora::ui
