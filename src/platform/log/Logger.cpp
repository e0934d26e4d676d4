#include "platform/log/Logger.hpp"

#include "platform/log/StderrLogSink.hpp"

#include <atomic>

namespace lumora {
namespace {

std::atomic<LogLevel> minimum { LogLevel::notice };

std::atomic<std::shared_ptr<LogSink>>& currentSink()
{
    static std::atomic<std::shared_ptr<LogSink>> sink { std::make_shared<StderrLogSink>() };
    return sink;
}

} // namespace

std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "DEBUG";
    case LogLevel::info:
        return "INFO";
    case LogLevel::notice:
        return "NOTICE";
    case LogLevel::error:
        return "ERROR";
    case LogLevel::fault:
        return "FAULT";
    }
    return "NOTICE";
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category))
{
}

bool Logger::isEnabled(LogLevel level) { return level >= minimum.load(std::memory_order_relaxed); }

void Logger::log(LogLevel level, std::string_view message) const
{
    if (isEnabled(level)) {
        write(level, message);
    }
}

void Logger::write(LogLevel level, std::string_view message) const
{
    if (auto target = currentSink().load()) {
        target->write(LogEntry { level, subsystem_, category_, message });
    }
}

void Logger::setSink(std::shared_ptr<LogSink> sink) { currentSink().store(std::move(sink)); }

std::shared_ptr<LogSink> Logger::sink() { return currentSink().load(); }

void Logger::setMinimumLevel(LogLevel level) { minimum.store(level, std::memory_order_relaxed); }

LogLevel Logger::minimumLevel() { return minimum.load(std::memory_order_relaxed); }

} // namespace lumora
