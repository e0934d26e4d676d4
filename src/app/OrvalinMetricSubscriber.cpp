/*
 * Keeps one registration with a diagnostic payload source and logs the number of payloads in each
 * delivery. start and stop hold the same mutex across both the flag check and the source call, so
 * overlapping calls cannot register or unregister twice.
 */
#include "app/OrvalinMetricSubscriber.hpp"

#include "platform/diagnostics/LinuxDiagnosticPayloadSource.hpp"

namespace lumora {

OrvalinMetricSubscriber::OrvalinMetricSubscriber(diagnostics::DiagnosticPayloadSource& source)
    : source_(source)
{
}

// The source was given a reference to this object, so the registration has to end before the
// object does.
OrvalinMetricSubscriber::~OrvalinMetricSubscriber() { stop(); }

OrvalinMetricSubscriber& OrvalinMetricSubscriber::shared()
{
    static auto* const instance = new OrvalinMetricSubscriber(diagnostics::LinuxDiagnosticPayloadSource::shared());
    return *instance;
}

void OrvalinMetricSubscriber::start()
{
    std::lock_guard lock(lock_);
    if (observing_) {
        return;
    }
    observing_ = true;
    source_.add(*this);
    logger_.info("MetricKit diagnostic collection started");
}

void OrvalinMetricSubscriber::stop()
{
    std::lock_guard lock(lock_);
    if (!observing_) {
        return;
    }
    source_.remove(*this);
    observing_ = false;
}

void OrvalinMetricSubscriber::didReceive(std::vector<diagnostics::DiagnosticPayload> const& payloads)
{
    logger_.log(LogLevel::error, "Received {} MetricKit diagnostic payload(s)", payloads.size());
}

bool OrvalinMetricSubscriber::isObserving() const
{
    std::lock_guard lock(lock_);
    return observing_;
}

} // namespace lumora
