#include "platform/log/detail/LogLine.hpp"

#include <fmt/core.h>

#include <ctime>

namespace lumora::detail {

void appendEscapedLogText(std::string& line, std::string_view text)
{
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            line += fmt::format("\\x{:02x}", byte);
        } else {
            line += c;
        }
    }
}

std::string logTimeOfDay(Date time)
{
    auto const seconds = std::chrono::floor<std::chrono::seconds>(time);
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time - seconds).count();
    auto const stamp = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts {};
    ::localtime_r(&stamp, &parts);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
}

std::string formatLogLine(Date time, LogEntry const& entry)
{
    std::string line = "[";
    line += logTimeOfDay(time);
    line += "] [";
    line += logLevelName(entry.level);
    line += "] [";
    appendEscapedLogText(line, entry.subsystem);
    line += "] [";
    appendEscapedLogText(line, entry.category);
    line += "] ";
    appendEscapedLogText(line, entry.message);
    line += '\n';
    return line;
}

} // namespace lumora::detail
