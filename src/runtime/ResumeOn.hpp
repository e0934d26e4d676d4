#pragma once

#include "runtime/Errors.hpp"
#include "runtime/Executor.hpp"
#include "runtime/detail/RootState.hpp"

#include <coroutine>
#include <stop_token>

namespace lumora {

namespace detail {

class ResumeOnAwaiter {
public:
    explicit ResumeOnAwaiter(Executor& executor) noexcept
        : executor_(executor)
    {
    }

    bool await_ready() const noexcept { return false; }

    template <ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self)
    {
        token_ = self.promise().token();
        if (executor_.isCurrent())
            return false;
        // Nothing of this awaiter is touched after the post: the frame may already run on the other side.
        executor_.post(Resumption::of(self).intoFunction());
        return true;
    }

    void await_resume() const
    {
        if (token_.stop_requested())
            throw CancelledError {};
    }

private:
    Executor& executor_;
    std::stop_token token_;
};

} // namespace detail

// Inside a task: `co_await resumeOn(executor);` continues on that executor (at once when already on it). Throws
// CancelledError when the task was asked to stop.
inline detail::ResumeOnAwaiter resumeOn(Executor& executor) noexcept { return detail::ResumeOnAwaiter(executor); }

} // namespace lumora
