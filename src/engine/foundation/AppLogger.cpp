/*
 * Sends each message to the platform log if that level is enabled there, and separately mirrors
 * warnings and worse to standard error. All named level methods end in log, which makes both
 * decisions. The default subsystem is process-wide state behind a mutex, read once when a logger
 * is built without a subsystem of its own.
 */
#include "engine/foundation/AppLogger.hpp"

#include "platform/log/detail/LogLine.hpp"

#include <cerrno>
#include <cstring>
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
    // A function-local static is built on first use, with thread-safe initialisation, so loggers
    // created during static initialisation of other files can rely on it.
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
    // Warnings share the platform's error level; only the console line tells the two apart.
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

// The platform logger is declared first and so is initialised first, while both strings are still
// intact; moving them earlier would leave it empty names.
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
    // The copy is made while the lock is held, so a concurrent change cannot tear it.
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
    // Relies on the numeric order of the levels, and does not depend on whether the platform log
    // accepted the message.
    if (level >= Level::warning) {
        writeStderrLine(level, category_, message, *clock_);
    }
}

void AppLogger::writeStderrLine(
    Level level, std::string_view category, std::string_view message, lumora::Clock const& clock)
{
    std::string line = "[";
    line += lumora::detail::logTimeOfDay(clock.now());
    line += "] [";
    line += consoleName(level);
    line += "] [Velquor.";
    lumora::detail::appendEscapedLogText(line, category);
    line += "] ";
    lumora::detail::appendEscapedLogText(line, message);
    line += '\n';
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        auto const failure = "Failed to write to stderr: " + std::string(std::strerror(errno)) + "\n";
        // A failure here has nowhere left to be reported, so the result is dropped.
        [[maybe_unused]] auto const ignored = ::write(STDOUT_FILENO, failure.data(), failure.size());
    }
}

} // namespace velquor
