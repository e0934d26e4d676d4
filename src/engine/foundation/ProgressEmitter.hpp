#pragma once

#include "engine/foundation/ProgressStream.hpp"

#include <exception>
#include <mutex>
#include <optional>

namespace velquor {

// Publishes the progress of one long operation at a time as a ProgressStream. A session starts with 0.0 and ends
// with 1.0 and the normal end, or with an error. Its operations run one at a time and may be called from any thread.
class ProgressEmitter {
public:
    ProgressEmitter() = default;
    virtual ~ProgressEmitter() = default;
    ProgressEmitter(ProgressEmitter const&) = delete;
    ProgressEmitter& operator=(ProgressEmitter const&) = delete;

    // The session's stream; starts a session (writing 0.0) when none is open.
    virtual ProgressStream ensureSession();
    // Writes the fraction clamped to 0..1 while a session is open; dropped otherwise.
    void report(double progress);
    // Writes 1.0 and ends the stream normally; nothing without an open session.
    virtual void finishSession();
    // Ends the stream with `error` when one is open; leaves the emitter idle in every case.
    virtual void failSession(std::exception_ptr error);

    bool isActive() const;

private:
    mutable std::mutex mutex_; // guards: stream_, isActive_
    std::optional<ProgressStream> stream_;
    bool isActive_ = false;
};

} // namespace velquor
