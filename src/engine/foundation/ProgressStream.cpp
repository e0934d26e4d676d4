/*
 * Passes fractions from a writer to a reader through one queue guarded by a mutex; values still
 * queued at the end are delivered before the error or the empty result.
 */
#include "engine/foundation/ProgressStream.hpp"

#include "runtime/Errors.hpp"

namespace velquor {

ProgressStream::ProgressStream()
    : state_(std::make_shared<State>())
{
}

std::optional<double> ProgressStream::next(std::stop_token stop)
{
    std::unique_lock lock(state_->mutex);
    // False comes back only when stop was requested with nothing queued and no end, so a queued
    // value wins over a stop.
    if (!state_->changed.wait(lock, stop, [this] { return !state_->values.empty() || state_->ended; })) {
        throw lumora::CancelledError {};
    }
    if (!state_->values.empty()) {
        auto const value = state_->values.front();
        state_->values.pop_front();
        return value;
    }
    if (state_->error) {
        std::rethrow_exception(state_->error);
    }
    return std::nullopt;
}

void ProgressStream::write(double value)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->values.push_back(value);
    }
    state_->changed.notify_all();
}

void ProgressStream::end(std::exception_ptr error)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
        state_->error = std::move(error);
    }
    state_->changed.notify_all();
}

} // namespace velquor
