/*
 * The closed flag and the attached process change under one lock, so a process arriving around
 * close() is still killed: close() takes the one attached before it, and attach() kills the one
 * that comes later.
 */
#include "recognizers/local/LocalWhisperPartialSession.hpp"

#include <utility>

#include "platform/process/ChildProcess.hpp"

namespace lumora {

bool LocalWhisperPartialSession::isClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void LocalWhisperPartialSession::attach(std::shared_ptr<process::ChildProcess> process)
{
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            process_ = std::move(process);
            return;
        }
    }
    if (process) {
        process->kill();
    }
}

void LocalWhisperPartialSession::detach(std::shared_ptr<process::ChildProcess> const& process)
{
    std::lock_guard lock(mutex_);
    // A late detach must not let go of another process attached since.
    if (process_ == process) {
        process_.reset();
    }
}

void LocalWhisperPartialSession::close()
{
    std::shared_ptr<process::ChildProcess> process;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Emptying the field leaves a second close() nothing to kill.
        process = std::exchange(process_, nullptr);
    }
    if (process) {
        process->kill();
    }
}

} // namespace lumora
