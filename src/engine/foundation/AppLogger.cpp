#include "engine/foundation/AppLogger.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace velquor {
namespace {

struct DefaultSubsystem {
    std::mutex mutex; // guards: value
    std::string value { "com.velquor.engine" };
};

DefaultSubsystem& defaultSubsystemState()
{
    static DefaultSubsystem state;
    return state;
}

lumora::LogLevel unifiedLogType(AppLogger::Level level)
{
    switch (level) {
    case AppLogger::Level::debug:
        return lumora::LogLevel::debug;
    case AppLogger::Level::info:
        return lumora::LogLevel::info;
    case AppLogger::Level::notice:
        return lumora::LogLevel::notice;
    case AppLogger::Level::warning:
    case AppLogger::Level::error:
        return lumora::LogLevel::error;
    case AppLogger::Level::fault:
        return lumora::LogLevel::fault;
    }
    return lumora::LogLevel::notice;
}

std::string_view consoleName(AppLogger::Level level)
{
    switch (level) {
    case AppLogger::Level::warning:
        return "WARN";
    case AppLogger::Level::error:
        return "ERROR";
    case AppLogger::Level::fault:
        return "FAULT";
    default:
        return {};
    }
}

std::string timeOfDay(lumora::Date now)
{
    auto const seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
    auto const stamp = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts {};
    ::localtime_r(&stamp, &parts);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
}

// Control characters escaped, so that a message (which may hold names from the network) is one line and cannot forge
// another.
void appendEscaped(std::string& line, std::string_view text)
{
    for (char const c : text) {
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

std::optional<AppLogger::Level> AppLogger::levelFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 5) {
        return std::nullopt;
    }
    return static_cast<Level>(rawValue);
}

AppLogger::AppLogger(std::string category, lumora::Clock const& clock)
    : AppLogger(defaultSubsystem(), std::move(category), clock)
{
}

AppLogger::AppLogger(std::string subsystem, std::string category, lumora::Clock const& clock)
    : osLogger_(subsystem, category)
    , subsystem_(std::move(subsystem))
    , category_(std::move(category))
    , clock_(&clock)
{
}

std::string AppLogger::defaultSubsystem()
{
    auto& state = defaultSubsystemState();
    std::lock_guard lock(state.mutex);
    return state.value;
}

void AppLogger::setDefaultSubsystem(std::string subsystem)
{
    auto& state = defaultSubsystemState();
    std::lock_guard lock(state.mutex);
    state.value = std::move(subsystem);
}

void AppLogger::log(std::string_view message, Level level) const
{
    auto const type = unifiedLogType(level);
    if (lumora::Logger::isEnabled(type)) {
        osLogger_.log(type, message);
    }
    if (level >= Level::warning) {
        writeStderrLine(level, category_, message, *clock_);
    }
}

void AppLogger::writeStderrLine(
    Level level, std::string_view category, std::string_view message, lumora::Clock const& clock)
{
    std::string line = "[" + timeOfDay(clock.now()) + "] [";
    line += consoleName(level);
    line += "] [Velquor.";
    appendEscaped(line, category);
    line += "] ";
    appendEscaped(line, message);
    line += '\n';
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        auto const failure = "Failed to write to stderr: " + std::string(std::strerror(errno)) + "\n";
        [[maybe_unused]] auto const ignored = ::write(STDOUT_FILENO, failure.data(), failure.size());
    }
}

} // namespace velquor
