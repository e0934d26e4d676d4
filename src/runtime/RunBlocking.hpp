#pragma once

#include "runtime/Errors.hpp"
#include "runtime/Executor.hpp"
#include "runtime/detail/RootState.hpp"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumora {

namespace detail {

// Shared by the blocking call on its worker, the stop callback and the waiting frame; whichever of the call's end and
// a stop comes first takes the resumption and posts it home. The call keeps the state alive when it outlives the wait.
template <typename T>
struct BlockingCallState {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit BlockingCallState(Executor& home)
        : home(home)
    {
    }

    // Posts under the lock: a stop that loses the race returns only once the winner's continuation is on `home`,
    // so whoever then destroys the task and `home` finds it there.
    void resumeHome(bool byStop)
    {
        std::lock_guard lock(mutex);
        if (byStop && !armed) {
            stoppedBeforeArming = true;
            return;
        }
        if (!resumption)
            return;
        cancelled = byStop;
        home.post(std::move(resumption).intoFunction());
    }

    Executor& home;
    std::mutex mutex;
    // guards: resumption, armed, stoppedBeforeArming, cancelled; `result` is written before the call's resumeHome
    // and read only by the frame that call resumed
    Resumption resumption;
    bool armed = false;
    bool stoppedBeforeArming = false;
    bool cancelled = false;
    std::variant<std::monostate, Value, std::exception_ptr> result;
};

template <typename T>
class BlockingCallAwaiter {
public:
    using State = BlockingCallState<T>;

    BlockingCallAwaiter(Executor& worker, Executor& home, std::function<T()> call)
        : worker_(worker)
        , state_(std::make_shared<State>(home))
        , call_(std::move(call))
    {
    }

    bool await_ready() const noexcept { return false; }

    template <ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self)
    {
        auto token = self.promise().token();
        if (token.stop_requested()) {
            state_->cancelled = true;
            return false;
        }
        auto state = state_;
        auto call = std::move(call_);
        state->resumption = Resumption::of(self);
        onStop_.emplace(token, OnStop { state });
        {
            std::lock_guard lock(state->mutex);
            if (state->stoppedBeforeArming) {
                state->resumption.release();
                state->cancelled = true;
                return false;
            }
            state->armed = true;
        }
        // From here the frame may resume on another thread: only locals are used.
        worker_.post([state, call = std::move(call)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    call();
                    state->result.template emplace<1>();
                } else {
                    state->result.template emplace<1>(call());
                }
            } catch (...) {
                state->result.template emplace<2>(std::current_exception());
            }
            state->resumeHome(false);
        });
        return true;
    }

    T await_resume()
    {
        if (state_->cancelled)
            throw CancelledError {};
        if (state_->result.index() == 2)
            std::rethrow_exception(std::get<2>(state_->result));
        if constexpr (!std::is_void_v<T>)
            return std::move(std::get<1>(state_->result));
    }

private:
    struct OnStop {
        std::shared_ptr<State> state;
        void operator()() const noexcept { state->resumeHome(true); }
    };

    Executor& worker_;
    std::shared_ptr<State> state_;
    std::function<T()> call_;
    std::optional<std::stop_callback<OnStop>> onStop_;
};

} // namespace detail

// Inside a task: `T value = co_await runBlocking(worker, home, call);` runs `call` (a blocking call that cannot heed
// cancellation) on `worker` and continues on `home` with its value or exception. When the task is asked to stop first,
// it continues on `home` at once with CancelledError while `call` runs on by itself and its result is dropped: `call`
// must own what it uses, or use only what outlives `worker`. Name a capturing lambda before the co_await: g++ 12
// destroys a lambda temporary of a co_await expression twice.
template <typename F>
detail::BlockingCallAwaiter<std::invoke_result_t<F&>> runBlocking(Executor& worker, Executor& home, F call)
{
    return { worker, home, std::function<std::invoke_result_t<F&>()>(std::move(call)) };
}

} // namespace lumora
