#pragma once

#include "platform/log/LogLevel.hpp"
#include "platform/log/LogSink.hpp"

#include <memory>

namespace lumora {

// Sends the process's log to `sink` at `minimum` and above while it lives, then restores the
// previous sink and level. For tests; scopes nest but must not overlap across threads.
class ScopedLogSink {
public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink, LogLevel minimum = LogLevel::debug);
    ~ScopedLogSink();
    ScopedLogSink(ScopedLogSink const&) = delete;
    ScopedLogSink& operator=(ScopedLogSink const&) = delete;

private:
    std::shared_ptr<LogSink> previousSink_;
    LogLevel previousMinimum_;
};

} // namespace lumora
