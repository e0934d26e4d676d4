#pragma once

#include <future>

#include "runtime/Executor.hpp"

namespace lumora::test {

// Runs `f` on the executor's thread and waits for its result, for tests that drive a running main loop from outside.
template <class F>
auto onMain(Executor& main, F f)
{
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    main.post([&task] { task(); });
    return result.get();
}

} // namespace lumora::test
