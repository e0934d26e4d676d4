#pragma once

#include "platform/log/LogSink.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace lumora {

// Keeps every record in memory, for tests to read back. Thread-safe.
class CapturingLogSink final : public LogSink {
public:
    struct Record {
        LogLevel level;
        std::string subsystem;
        std::string category;
        std::string message;
        friend bool operator==(Record const&, Record const&) = default;
    };

    void write(LogEntry const& entry) override;

    std::vector<Record> records() const;
    std::vector<std::string> messages() const;
    void clear();

private:
    mutable std::mutex mutex_; // guards: records_
    std::vector<Record> records_;
};

} // namespace lumora
