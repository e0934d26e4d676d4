#pragma once

#include "platform/log/Logger.hpp"
#include "runtime/Clock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// The engine's log source: one subsystem and one category per component, over the platform log. Warnings and worse are
// also mirrored to standard error as one plain line, so a host run from a terminal sees them. A copyable value; every
// member may be called from any thread.
class AppLogger {
public:
    enum class Level : int {
        debug = 0,
        info = 1,
        notice = 2,
        warning = 3,
        error = 4,
        fault = 5,
    };

    // No level for a raw value outside 0 to 5.
    static std::optional<Level> levelFromRawValue(int rawValue);

    // Takes the default subsystem current at construction. `clock` dates the console lines and must outlive the logger.
    explicit AppLogger(std::string category, lumora::Clock const& clock = lumora::SystemClock::shared());
    AppLogger(std::string subsystem, std::string category, lumora::Clock const& clock = lumora::SystemClock::shared());

    // Race-free; loggers made before a change keep the subsystem they were made with.
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);

    std::string const& subsystem() const { return subsystem_; }
    std::string const& category() const { return category_; }

    void debug(std::string_view message) const { log(message, Level::debug); }
    void info(std::string_view message) const { log(message, Level::info); }
    void notice(std::string_view message) const { log(message, Level::notice); }
    void warning(std::string_view message) const { log(message, Level::warning); }
    void error(std::string_view message) const { log(message, Level::error); }
    void fault(std::string_view message) const { log(message, Level::fault); }

    void log(std::string_view message, Level level) const;

    // "[HH:mm:ss.SSS] [LEVEL] [Velquor.category] message\n" in one write to standard error, local time, control
    // characters of the texts escaped. A failed write is reported on standard output and never reaches the caller.
    static void writeStderrLine(
        Level level, std::string_view category, std::string_view message, lumora::Clock const& clock);

private:
    lumora::Logger osLogger_;
    std::string subsystem_;
    std::string category_;
    lumora::Clock const* clock_;
};

} // namespace velquor
