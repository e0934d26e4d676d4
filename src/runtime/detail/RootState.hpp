#pragma once

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

namespace lumora::detail {

// Shared by every frame of one started chain of tasks (a spawn, a syncWait, the work inside a withTimeout): its stop
// source and, until it ends, its outermost frame. Every call may run from any thread.
class RootState : public std::enable_shared_from_this<RootState> {
public:
    using Observer = std::function<void(std::exception_ptr)>;

    RootState() = default;
    RootState(RootState const&) = delete;
    RootState& operator=(RootState const&) = delete;

    std::stop_token token() const noexcept { return source_.get_token(); }
    void requestStop() noexcept { source_.request_stop(); }

    void setRoot(std::coroutine_handle<> root);
    // The chain ended, with an error or none.
    void complete(std::exception_ptr error) noexcept;
    // The one pending resumption of the chain was dropped unrun: nobody can resume it any more, so its frames are
    // freed and it ends as cancelled.
    void abandon() noexcept;

    bool isDone() const;
    std::exception_ptr error() const;
    // Runs `observer` with the outcome on the thread that ends the chain, or at once when it has ended.
    void onCompletion(Observer observer);
    // As onCompletion, but returns false (and keeps nothing) when the chain has already ended.
    bool observeIfRunning(Observer observer);

private:
    void finish(std::exception_ptr error, std::coroutine_handle<> toDestroy) noexcept;

    std::stop_source source_;
    mutable std::mutex mutex_;
    // guards: root_, done_, error_, observers_
    std::coroutine_handle<> root_;
    bool done_ = false;
    std::exception_ptr error_;
    std::vector<Observer> observers_;
};

// Base of the promises of our coroutines: the chain a frame belongs to.
struct PromiseBase {
    RootState* root = nullptr;

    std::stop_token token() const noexcept { return root ? root->token() : std::stop_token {}; }
};

template <typename P>
concept ChainPromise = std::derived_from<P, PromiseBase>;

// The right to resume one suspended frame, exactly once. Dropping it unrun abandons the frame's chain, so a frame
// whose executor goes away is freed instead of leaked.
class Resumption {
public:
    Resumption() = default;
    Resumption(std::coroutine_handle<> handle, std::shared_ptr<RootState> root) noexcept
        : handle_(handle)
        , root_(std::move(root))
    {
    }

    template <ChainPromise P>
    static Resumption of(std::coroutine_handle<P> handle)
    {
        RootState* root = handle.promise().root;
        return Resumption(handle, root ? root->shared_from_this() : nullptr);
    }

    Resumption(Resumption&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr))
        , root_(std::move(other.root_))
    {
    }
    Resumption& operator=(Resumption&& other) noexcept
    {
        if (this != &other) {
            dropUnrun();
            handle_ = std::exchange(other.handle_, nullptr);
            root_ = std::move(other.root_);
        }
        return *this;
    }
    ~Resumption() { dropUnrun(); }

    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

    void operator()()
    {
        auto root = std::move(root_); // keeps the chain's state alive while the frame runs
        if (auto handle = std::exchange(handle_, nullptr))
            handle.resume();
    }

    // Gives the right back without resuming: the awaiter decided not to suspend after all.
    void release() noexcept
    {
        handle_ = nullptr;
        root_.reset();
    }

    // As a copyable function for Executor::post.
    std::function<void()> intoFunction() &&
    {
        return [self = std::make_shared<Resumption>(std::move(*this))] { (*self)(); };
    }

private:
    void dropUnrun() noexcept
    {
        if (handle_ && root_)
            root_->abandon();
        handle_ = nullptr;
        root_.reset();
    }

    std::coroutine_handle<> handle_;
    std::shared_ptr<RootState> root_;
};

} // namespace lumora::detail
