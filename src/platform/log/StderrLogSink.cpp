#include "platform/log/StderrLogSink.hpp"

#include "platform/log/detail/LogLine.hpp"

#include <unistd.h>

namespace lumora {

StderrLogSink::StderrLogSink(Clock const& clock)
    : clock_(clock)
{
}

void StderrLogSink::write(LogEntry const& entry)
{
    auto const line = detail::formatLogLine(clock_.now(), entry);
    [[maybe_unused]] auto const ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace lumora
