#include "runtime/detail/Root.hpp"

namespace lumora::detail {
namespace {

// The outermost frame of a chain: frees itself when it ends; until then its RootState can free it.
struct RootFrame {
    struct promise_type : PromiseBase {
        promise_type(Task<void>&, std::shared_ptr<RootState> const& state) noexcept { root = state.get(); }

        RootFrame get_return_object() noexcept { return { std::coroutine_handle<promise_type>::from_promise(*this) }; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        // Every exception of the body is caught and reported below.
        void unhandled_exception() noexcept { }
    };

    std::coroutine_handle<promise_type> handle;
};

RootFrame runRoot(Task<void> task, std::shared_ptr<RootState> state)
{
    std::exception_ptr error;
    if (state->token().stop_requested()) {
        error = std::make_exception_ptr(CancelledError {});
    } else {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    }
    state->complete(error);
}

} // namespace

Resumption startRoot(Task<void> task, std::shared_ptr<RootState> state)
{
    RootFrame frame = runRoot(std::move(task), state);
    state->setRoot(frame.handle);
    return Resumption(frame.handle, std::move(state));
}

} // namespace lumora::detail
