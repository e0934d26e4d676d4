#include "platform/log/ScopedLogSink.hpp"

#include "platform/log/Logger.hpp"

namespace lumora {

ScopedLogSink::ScopedLogSink(std::shared_ptr<LogSink> sink, LogLevel minimum)
    : previousSink_(Logger::sink())
    , previousMinimum_(Logger::minimumLevel())
{
    Logger::setSink(std::move(sink));
    Logger::setMinimumLevel(minimum);
}

ScopedLogSink::~ScopedLogSink()
{
    Logger::setMinimumLevel(previousMinimum_);
    Logger::setSink(std::move(previousSink_));
}

} // namespace lumora
