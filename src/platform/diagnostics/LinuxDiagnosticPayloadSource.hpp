#pragma once

#include "platform/diagnostics/DiagnosticPayloadSource.hpp"

#include <mutex>
#include <set>

namespace lumora::diagnostics {

// The source on this platform. Linux collects no per-application diagnostic payloads for an application to
// subscribe to, so this source keeps its registrations and never delivers anything.
class LinuxDiagnosticPayloadSource final : public DiagnosticPayloadSource {
public:
    // The process-wide source, created on first use and never released.
    static LinuxDiagnosticPayloadSource& shared();

    void add(DiagnosticPayloadReceiver& receiver) override;
    void remove(DiagnosticPayloadReceiver& receiver) override;

    bool isRegistered(DiagnosticPayloadReceiver const& receiver) const;

private:
    mutable std::mutex mutex_;
    std::set<DiagnosticPayloadReceiver const*> receivers_; // guarded by mutex_
};

} // namespace lumora::diagnostics
