#pragma once

#include "platform/log/LogSink.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

// Writes each record to standard error as one line in a single write. A failed write is dropped:
// logging never fails its caller.
class StderrLogSink final : public LogSink {
public:
    explicit StderrLogSink(Clock const& clock = SystemClock::shared());
    void write(LogEntry const& entry) override;

private:
    Clock const& clock_;
};

} // namespace lumora
