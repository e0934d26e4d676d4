#include "platform/diagnostics/LinuxDiagnosticPayloadSource.hpp"

namespace lumora::diagnostics {

LinuxDiagnosticPayloadSource& LinuxDiagnosticPayloadSource::shared()
{
    static auto* const instance = new LinuxDiagnosticPayloadSource(); // never released: receivers may outlive main
    return *instance;
}

void LinuxDiagnosticPayloadSource::add(DiagnosticPayloadReceiver& receiver)
{
    std::lock_guard lock(mutex_);
    receivers_.insert(&receiver);
}

void LinuxDiagnosticPayloadSource::remove(DiagnosticPayloadReceiver& receiver)
{
    std::lock_guard lock(mutex_);
    receivers_.erase(&receiver);
}

bool LinuxDiagnosticPayloadSource::isRegistered(DiagnosticPayloadReceiver const& receiver) const
{
    std::lock_guard lock(mutex_);
    return receivers_.contains(&receiver);
}

} // namespace lumora::diagnostics
