#pragma once

#include "platform/log/LogLevel.hpp"

#include <string_view>

namespace lumora {

// One record on its way to a sink. The texts live only for the duration of LogSink::write.
struct LogEntry {
    LogLevel level;
    std::string_view subsystem;
    std::string_view category;
    std::string_view message;
};

// Where log records go. write() is called from any thread, concurrently; each sink is thread-safe.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogEntry const& entry) = 0;
};

} // namespace lumora
