#include "platform/log/detail/LogLine.hpp"

#include <fmt/core.h>

#include <ctime>

namespace lumora::detail {
namespace {

void appendEscaped(std::string& line, std::string_view text)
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

} // namespace

std::string formatLogLine(Date time, LogEntry const& entry)
{
    auto const seconds = std::chrono::floor<std::chrono::seconds>(time);
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time - seconds).count();
    auto const stamp = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts {};
    ::localtime_r(&stamp, &parts);

    std::string line = fmt::format("[{:02}:{:02}:{:02}.{:03}] [{}] [", parts.tm_hour, parts.tm_min, parts.tm_sec,
        milliseconds, logLevelName(entry.level));
    appendEscaped(line, entry.subsystem);
    line += "] [";
    appendEscaped(line, entry.category);
    line += "] ";
    appendEscaped(line, entry.message);
    line += '\n';
    return line;
}

} // namespace lumora::detail
