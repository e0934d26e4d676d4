#pragma once

#include "platform/log/LogLevel.hpp"
#include "platform/log/LogSink.hpp"

#include <fmt/core.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace lumora {

// A log source named by subsystem (e.g. the bundle identifier) and category (e.g. "Startup").
// Messages are public text. Every member may be called from any thread. A call below the
// process-wide minimum level returns after one atomic load: no formatting, no allocation.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    std::string const& subsystem() const { return subsystem_; }
    std::string const& category() const { return category_; }

    static bool isEnabled(LogLevel level);

    void log(LogLevel level, std::string_view message) const;
    void log(std::string_view message) const { log(LogLevel::notice, message); }

    // Formats only when the level passes the filter.
    template <typename... Args>
    requires(sizeof...(Args) > 0) void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const
    {
        if (isEnabled(level)) {
            write(level, fmt::format(format, std::forward<Args>(args)...));
        }
    }

    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }

    // Process-wide output: standard error at `notice` and above until changed. Tests use
    // ScopedLogSink instead of these.
    static void setSink(std::shared_ptr<LogSink> sink);
    static std::shared_ptr<LogSink> sink();
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

private:
    void write(LogLevel level, std::string_view message) const;

    std::string subsystem_;
    std::string category_;
};

} // namespace lumora
