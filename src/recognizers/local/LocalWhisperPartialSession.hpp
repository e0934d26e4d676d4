#pragma once

#include <memory>
#include <mutex>

namespace lumora {

namespace process {
class ChildProcess;
}

// One run of the Whisper recogniser's partial-result loop: open until closed, once, for good; closing stops a runtime
// process attached to it. Every member may run from any thread.
class LocalWhisperPartialSession {
public:
    bool isClosed() const;
    // Attaches a runtime process that close() stops; a closed session stops it at once.
    void attach(std::shared_ptr<process::ChildProcess> process);
    // Marks the session closed and terminates its process, outside the lock, when one still runs.
    void close();

private:
    mutable std::mutex mutex_; // guards: process_, closed_
    std::shared_ptr<process::ChildProcess> process_;
    bool closed_ = false;
};

} // namespace lumora
