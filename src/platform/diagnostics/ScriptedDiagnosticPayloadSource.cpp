#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"

#include <algorithm>

namespace lumora::diagnostics {

void ScriptedDiagnosticPayloadSource::add(DiagnosticPayloadReceiver& receiver)
{
    std::lock_guard lock(mutex_);
    if (std::find(receivers_.begin(), receivers_.end(), &receiver) == receivers_.end()) {
        receivers_.push_back(&receiver);
        ++registrations_;
    }
}

void ScriptedDiagnosticPayloadSource::remove(DiagnosticPayloadReceiver& receiver)
{
    std::lock_guard lock(mutex_);
    auto const found = std::find(receivers_.begin(), receivers_.end(), &receiver);
    if (found != receivers_.end()) {
        receivers_.erase(found);
        ++removals_;
    }
}

void ScriptedDiagnosticPayloadSource::deliver(std::vector<DiagnosticPayload> const& payloads)
{
    std::vector<DiagnosticPayloadReceiver*> receivers;
    {
        std::lock_guard lock(mutex_);
        receivers = receivers_;
    }
    for (auto* receiver : receivers) {
        receiver->didReceive(payloads);
    }
}

bool ScriptedDiagnosticPayloadSource::isRegistered(DiagnosticPayloadReceiver const& receiver) const
{
    std::lock_guard lock(mutex_);
    return std::find(receivers_.begin(), receivers_.end(), &receiver) != receivers_.end();
}

int ScriptedDiagnosticPayloadSource::registrations() const
{
    std::lock_guard lock(mutex_);
    return registrations_;
}

int ScriptedDiagnosticPayloadSource::removals() const
{
    std::lock_guard lock(mutex_);
    return removals_;
}

} // namespace lumora::diagnostics
