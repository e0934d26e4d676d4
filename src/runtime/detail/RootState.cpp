/*
 * Keeps the end of a chain single and final: complete and abandon both go through finish, where
 * the first caller sets the outcome and takes the observers under the mutex, and later callers do
 * nothing. Frames are destroyed and observers called with the mutex released, so either may call
 * back into this state.
 */
#include "runtime/detail/RootState.hpp"

#include "runtime/Errors.hpp"

namespace lumora::detail {

void RootState::setRoot(std::coroutine_handle<> root)
{
    std::lock_guard lock(mutex_);
    root_ = root;
}

void RootState::complete(std::exception_ptr error) noexcept { finish(std::move(error), nullptr); }

void RootState::abandon() noexcept
{
    std::coroutine_handle<> root;
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return;
        root = std::exchange(root_, nullptr);
    }
    // Stop callbacks run here, while the frames still exist; finish then destroys them.
    requestStop();
    finish(std::make_exception_ptr(CancelledError {}), root);
}

void RootState::finish(std::exception_ptr error, std::coroutine_handle<> toDestroy) noexcept
{
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return;
        done_ = true;
        root_ = nullptr;
        error_ = error;
        observers.swap(observers_);
    }
    // Frames go before observers run, so an observer sees the chain fully gone.
    if (toDestroy)
        toDestroy.destroy();
    for (auto& observer : observers) {
        try {
            observer(error);
        } catch (...) {
            // An observer's failure must not stop the others from hearing of the end.
        }
    }
}

bool RootState::isDone() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

std::exception_ptr RootState::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void RootState::onCompletion(Observer observer)
{
    // The error is final by the time it is read: finish sets it together with done_, and neither
    // changes afterwards.
    if (!observeIfRunning(observer))
        observer(error());
}

bool RootState::observeIfRunning(Observer observer)
{
    std::lock_guard lock(mutex_);
    if (done_)
        return false;
    observers_.push_back(std::move(observer));
    return true;
}

} // namespace lumora::detail
