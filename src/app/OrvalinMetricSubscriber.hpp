#pragma once

#include "platform/diagnostics/DiagnosticPayloadSource.hpp"
#include "platform/log/Logger.hpp"

#include <mutex>
#include <vector>

namespace lumora {

// Registers the application for the system's diagnostic payloads for the life of the process and notes each
// delivery in the log; the payloads themselves are neither kept, uploaded nor read. On this platform the source
// never delivers (see LinuxDiagnosticPayloadSource), so only the start line is ever written.
// start() and stop() run on the main thread; didReceive() may run on any thread and takes no lock.
class OrvalinMetricSubscriber final : public diagnostics::DiagnosticPayloadReceiver {
public:
    explicit OrvalinMetricSubscriber(diagnostics::DiagnosticPayloadSource& source);
    ~OrvalinMetricSubscriber() override;

    OrvalinMetricSubscriber(OrvalinMetricSubscriber const&) = delete;
    OrvalinMetricSubscriber& operator=(OrvalinMetricSubscriber const&) = delete;

    // The process-wide subscriber over this platform's source, created on first use and never released.
    static OrvalinMetricSubscriber& shared();

    // Registers once; a second call does nothing.
    void start();
    // Unregisters when registered.
    void stop();
    void didReceive(std::vector<diagnostics::DiagnosticPayload> const& payloads) override;

    bool isObserving() const;

private:
    Logger const logger_ { "com.orvalin.desktop", "MetricKit" };
    diagnostics::DiagnosticPayloadSource& source_;

    mutable std::mutex lock_; // guards: observing_ and the registration with source_
    bool observing_ = false;
};

} // namespace lumora
