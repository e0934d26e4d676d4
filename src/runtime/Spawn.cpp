/*
 * Posts a task's first step to an executor; the task and its handle share one state.
 */
#include "runtime/Spawn.hpp"

#include "runtime/detail/Root.hpp"

namespace lumora {

void TaskHandle::onCompletion(std::function<void(std::exception_ptr)> observer) const
{
    if (state_) {
        state_->onCompletion(std::move(observer));
    } else {
        // An empty handle reports success, and the observer runs before this call returns.
        observer(nullptr);
    }
}

TaskHandle spawn(Executor& executor, Task<void> task)
{
    auto state = std::make_shared<detail::RootState>();
    executor.post(detail::startRoot(std::move(task), state).intoFunction());
    return TaskHandle(std::move(state));
}

} // namespace lumora
