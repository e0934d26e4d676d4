#pragma once

#include "runtime/Errors.hpp"
#include "runtime/Executor.hpp"
#include "runtime/detail/RootState.hpp"

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace lumora {

// An unbounded channel from one producer to one consuming task: `push` never waits, so a fast producer is never held
// back by a slow consumer. `push` and `finish` may run from any thread; a consumer that waits is resumed through the
// executor given at construction, never on the producer's thread.
template <typename T>
class ChunkStream {
    struct State {
        explicit State(Executor& executor)
            : executor(executor)
        {
        }

        Executor& executor;
        std::mutex mutex;
        // guards: every field below
        std::deque<T> items;
        bool finished = false;
        bool consumerGone = false;
        std::exception_ptr error;
        // The one wait in progress, if any.
        detail::Resumption waiter;
        bool armed = false;
        bool stoppedBeforeArming = false;
        bool waitCancelled = false;
        std::function<void()> endHook;
        std::condition_variable_any changed; // for a reader that blocks

        // The end hook, once the stream is over for either side; to be run once the lock is gone.
        std::function<void()> takeEndHook()
        {
            if (!finished && !consumerGone)
                return {};
            return std::exchange(endHook, {});
        }

        // Takes the waiting consumer, to be resumed once the lock is gone.
        std::function<void()> takeWaiter()
        {
            if (!waiter)
                return {};
            armed = false;
            return std::move(waiter).intoFunction();
        }
    };

public:
    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) noexcept
            : state_(std::move(state))
        {
        }

        bool await_ready() const
        {
            std::lock_guard lock(state_->mutex);
            return !state_->items.empty() || state_->finished;
        }

        template <detail::ChainPromise P>
        bool await_suspend(std::coroutine_handle<P> self)
        {
            auto state = state_; // the frame, and this awaiter with it, may be gone before the lock is
            {
                std::lock_guard lock(state->mutex);
                if (state->waiter)
                    throw std::logic_error("a chunk stream has one consumer: next() awaited twice at once");
                state->armed = false;
                state->stoppedBeforeArming = false;
                state->waitCancelled = false;
            }
            // Registered before the wait is published, so a stop that comes now is seen below.
            onStop_.emplace(self.promise().token(), OnStop { state });
            std::lock_guard lock(state->mutex);
            if (state->stoppedBeforeArming) {
                state->waitCancelled = true;
                state->consumerGone = true;
                endHook_ = state->takeEndHook();
                return false;
            }
            if (!state->items.empty() || state->finished)
                return false;
            state->waiter = detail::Resumption::of(self);
            state->armed = true;
            return true;
        }

        // The next item; none once the stream has finished and every item was taken. Throws the error the stream
        // finished with after its items, and CancelledError when the awaiting task was stopped.
        std::optional<T> await_resume()
        {
            if (auto hook = std::exchange(endHook_, {}))
                hook();
            std::lock_guard lock(state_->mutex);
            if (state_->waitCancelled)
                throw CancelledError {};
            if (!state_->items.empty()) {
                std::optional<T> item(std::move(state_->items.front()));
                state_->items.pop_front();
                return item;
            }
            if (state_->error)
                std::rethrow_exception(state_->error);
            return std::nullopt;
        }

    private:
        struct OnStop {
            std::weak_ptr<State> state;
            void operator()() const noexcept
            {
                auto locked = state.lock();
                if (!locked)
                    return;
                std::function<void()> resume;
                std::function<void()> ended;
                {
                    std::lock_guard lock(locked->mutex);
                    if (!locked->armed) {
                        locked->stoppedBeforeArming = true;
                        return;
                    }
                    locked->waitCancelled = true;
                    locked->consumerGone = true;
                    resume = locked->takeWaiter();
                    ended = locked->takeEndHook();
                }
                if (ended)
                    ended();
                if (resume)
                    locked->executor.post(std::move(resume));
            }
        };

        std::shared_ptr<State> state_;
        std::function<void()> endHook_;
        std::optional<std::stop_callback<OnStop>> onStop_;
    };

    explicit ChunkStream(Executor& resumeOn)
        : state_(std::make_shared<State>(resumeOn))
    {
    }

    // Adds an item for the consumer. False, and the item dropped, once the stream is terminated.
    bool push(T item)
    {
        std::function<void()> resume;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->consumerGone)
                return false;
            state_->items.push_back(std::move(item));
            resume = state_->takeWaiter();
        }
        state_->changed.notify_all();
        if (resume)
            state_->executor.post(std::move(resume));
        return true;
    }

    // Ends the stream: the consumer takes the items still buffered, then the end, or `error` when one is given.
    // Only the first call counts.
    void finish(std::exception_ptr error = nullptr)
    {
        std::function<void()> resume;
        std::function<void()> ended;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished)
                return;
            state_->finished = true;
            state_->error = std::move(error);
            resume = state_->takeWaiter();
            ended = state_->takeEndHook();
        }
        state_->changed.notify_all();
        if (ended)
            ended();
        if (resume)
            state_->executor.post(std::move(resume));
    }

    // Whether pushing is over: the stream was finished, or its consumer was cancelled while it waited.
    bool isTerminated() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->finished || state_->consumerGone;
    }

    // Runs `hook` once, on the thread that ends the stream for either side: when it is finished, or when its consumer
    // was cancelled while it waited. At once when that has already happened.
    void onEnd(std::function<void()> hook)
    {
        std::function<void()> ended;
        {
            std::lock_guard lock(state_->mutex);
            state_->endHook = std::move(hook);
            ended = state_->takeEndHook();
        }
        if (ended)
            ended();
    }

    // Inside the consuming task: `while (auto item = co_await stream.next())`.
    NextAwaiter next() const { return NextAwaiter(state_); }

    // The same for a reader on a thread of its own: blocks until an item or the end. A stop request on `stopToken`
    // ends the wait with CancelledError and terminates the stream, as a cancelled consuming task does.
    std::optional<T> nextBlocking(std::stop_token stopToken = {}) const
    {
        std::function<void()> ended;
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, stopToken, [&] { return !state_->items.empty() || state_->finished; });
            if (!state_->items.empty()) {
                std::optional<T> item(std::move(state_->items.front()));
                state_->items.pop_front();
                return item;
            }
            if (state_->finished) {
                if (state_->error)
                    std::rethrow_exception(state_->error);
                return std::nullopt;
            }
            state_->consumerGone = true;
            ended = state_->takeEndHook();
        }
        if (ended)
            ended();
        throw CancelledError {};
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace lumora
