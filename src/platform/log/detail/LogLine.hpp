#pragma once

#include "platform/log/LogSink.hpp"
#include "runtime/Clock.hpp"

#include <string>

namespace lumora::detail {

// "[HH:MM:SS.mmm] [LEVEL] [subsystem] [category] message\n", local time. Control characters of
// the message are escaped so that one record is always one line and cannot forge another.
std::string formatLogLine(Date time, LogEntry const& entry);

} // namespace lumora::detail
