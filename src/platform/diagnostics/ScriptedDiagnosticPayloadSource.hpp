#pragma once

#include "platform/diagnostics/DiagnosticPayloadSource.hpp"

#include <mutex>
#include <vector>

namespace lumora::diagnostics {

// The test double: counts registrations and delivers the payloads a test hands it, on the test's thread, to every
// registered receiver.
class ScriptedDiagnosticPayloadSource final : public DiagnosticPayloadSource {
public:
    void add(DiagnosticPayloadReceiver& receiver) override;
    void remove(DiagnosticPayloadReceiver& receiver) override;

    // Calls each receiver registered at this moment, outside the source's lock.
    void deliver(std::vector<DiagnosticPayload> const& payloads);

    bool isRegistered(DiagnosticPayloadReceiver const& receiver) const;
    // Calls of add that registered a receiver not yet registered.
    int registrations() const;
    // Calls of remove that unregistered a registered receiver.
    int removals() const;

private:
    mutable std::mutex mutex_;
    // guards: receivers_, registrations_, removals_
    std::vector<DiagnosticPayloadReceiver*> receivers_;
    int registrations_ = 0;
    int removals_ = 0;
};

} // namespace lumora::diagnostics
