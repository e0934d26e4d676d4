#pragma once

#include "runtime/Errors.hpp"
#include "runtime/detail/RootState.hpp"

#include <coroutine>
#include <exception>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <variant>

namespace lumora {

template <typename T = void>
class Task;

namespace detail {

template <typename T>
class TaskPromiseStorage {
public:
    void return_value(T value) { result_.template emplace<1>(std::move(value)); }
    void unhandled_exception() noexcept { result_.template emplace<2>(std::current_exception()); }

    T takeResult()
    {
        if (result_.index() == 2)
            std::rethrow_exception(std::get<2>(result_));
        return std::move(std::get<1>(result_));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> result_;
};

template <>
class TaskPromiseStorage<void> {
public:
    void return_void() noexcept { }
    void unhandled_exception() noexcept { error_ = std::current_exception(); }

    void takeResult()
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

template <typename T>
struct TaskPromise : PromiseBase, TaskPromiseStorage<T> {
    std::coroutine_handle<> continuation;

    Task<T> get_return_object() noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<TaskPromise> self) noexcept
        {
            auto next = self.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <typename T>
struct TaskAwaiter {
    std::coroutine_handle<TaskPromise<T>> child;
    std::stop_token token;

    bool await_ready() const noexcept { return !child; }

    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept
    {
        child.promise().continuation = parent;
        if constexpr (ChainPromise<P>) {
            child.promise().root = parent.promise().root;
            token = parent.promise().token();
        }
        return child;
    }

    T await_resume()
    {
        // A cancelled task goes no further than the await it was in, whatever the child produced.
        if (!child)
            throw std::logic_error("Task: awaiting an empty task");
        if (token.stop_requested())
            throw CancelledError {};
        return child.promise().takeResult();
    }
};

struct StopTokenAwaiter {
    std::stop_token token;
    bool await_ready() const noexcept { return false; }
    template <ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self) noexcept
    {
        token = self.promise().token();
        return false;
    }
    std::stop_token await_resume() const noexcept { return token; }
};

struct CancellationCheck : StopTokenAwaiter {
    void await_resume() const
    {
        if (token.stop_requested())
            throw CancelledError {};
    }
};

} // namespace detail

// A lazy coroutine: its body starts when it is awaited (or spawned), runs on whatever thread resumes it, and hands
// back its value or rethrows its exception to the awaiter. Move-only; destroying an unstarted Task frees its frame.
// A Task object is used from one thread at a time.
template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() noexcept = default;
    explicit Task(Handle handle) noexcept
        : handle_(handle)
    {
    }
    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(Task const&) = delete;
    Task& operator=(Task const&) = delete;
    ~Task() { reset(); }

    bool valid() const noexcept { return static_cast<bool>(handle_); }

    // Awaiting starts the body; the awaiter's stop token carries over to it. Await a Task once.
    detail::TaskAwaiter<T> operator co_await() const& noexcept { return { handle_, {} }; }
    detail::TaskAwaiter<T> operator co_await() const&& noexcept { return { handle_, {} }; }

private:
    void reset() noexcept
    {
        if (handle_)
            std::exchange(handle_, nullptr).destroy();
    }

    Handle handle_;
};

template <typename T>
Task<T> detail::TaskPromise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

// Inside a task: `std::stop_token token = co_await currentStopToken();` gives the stop token of the chain it runs in.
inline detail::StopTokenAwaiter currentStopToken() noexcept { return {}; }

// Inside a task: `co_await checkCancellation();` throws CancelledError when the task was asked to stop.
inline detail::CancellationCheck checkCancellation() noexcept { return {}; }

// Outside a coroutine (a loop inside blocking work): throws CancelledError when `token` asks to stop.
inline void throwIfCancelled(std::stop_token const& token)
{
    if (token.stop_requested())
        throw CancelledError {};
}

} // namespace lumora
