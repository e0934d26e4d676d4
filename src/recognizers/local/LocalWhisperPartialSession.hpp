#pragma once

#include <memory>
#include <mutex>

namespace lumora {

namespace process {
class ChildProcess;
}

// One run of the Whisper recogniser (its partial-result loop, or its final run): open until closed, once, for good;
// closing stops a runtime process attached to it. Every member may run from any thread.
class LocalWhisperPartialSession {
public:
    bool isClosed() const;
    // Attaches a runtime process that close() stops; a closed session stops it at once.
    void attach(std::shared_ptr<process::ChildProcess> process);
    // Lets go of `process` when it is the one attached, so that closing no longer stops it.
    void detach(std::shared_ptr<process::ChildProcess> const& process);
    // Marks the session closed and kills its process, outside the lock, when one still runs: at once, whether or not
    // it heeds a request to end.
    void close();

private:
    mutable std::mutex mutex_; // guards: process_, closed_
    std::shared_ptr<process::ChildProcess> process_;
    bool closed_ = false;
};

} // namespace lumora
