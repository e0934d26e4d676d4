/*
 * Runs one progress session at a time: ensureSession opens the stream, report feeds it, and
 * finishSession or failSession ends it and clears the state, so the next ensureSession starts
 * afresh. One mutex covers each operation, so two concurrent callers of ensureSession cannot both
 * open a session.
 */
#include "engine/foundation/ProgressEmitter.hpp"

#include <algorithm>

namespace velquor {

ProgressStream ProgressEmitter::ensureSession()
{
    std::lock_guard lock(mutex_);
    if (stream_) {
        return *stream_;
    }
    stream_ = ProgressStream();
    isActive_ = true;
    stream_->write(0.0);
    return *stream_;
}

void ProgressEmitter::report(double progress)
{
    std::lock_guard lock(mutex_);
    if (isActive_ && stream_) {
        stream_->write(std::clamp(progress, 0.0, 1.0));
    }
}

void ProgressEmitter::finishSession()
{
    std::lock_guard lock(mutex_);
    if (!isActive_) {
        return;
    }
    if (stream_) {
        // Written before the end, so that completion is the last value of the stream.
        stream_->write(1.0);
        stream_->end(nullptr);
    }
    stream_.reset();
    isActive_ = false;
}

void ProgressEmitter::failSession(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    if (stream_) {
        stream_->end(std::move(error));
    }
    stream_.reset();
    isActive_ = false;
}

bool ProgressEmitter::isActive() const
{
    std::lock_guard lock(mutex_);
    return isActive_;
}

} // namespace velquor
