#pragma once

#include "platform/log/LogSink.hpp"
#include "runtime/Clock.hpp"

#include <string>
#include <string_view>

namespace lumora::detail {

// "[HH:MM:SS.mmm] [LEVEL] [subsystem] [category] message\n", local time. Control characters of
// the message are escaped so that one record is always one line and cannot forge another.
std::string formatLogLine(Date time, LogEntry const& entry);

// "HH:MM:SS.mmm" in local time.
std::string logTimeOfDay(Date time);

// Appends `text` with its control characters escaped ("\n", "\r", "\xNN").
void appendEscapedLogText(std::string& line, std::string_view text);

} // namespace lumora::detail
