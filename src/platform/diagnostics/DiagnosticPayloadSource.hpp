#pragma once

#include <string>
#include <vector>

namespace lumora::diagnostics {

// One diagnostic report the system collected for the application (crashes, hangs, resource exceptions). The
// application never reads inside it; the JSON text is kept only so a payload is a real value.
struct DiagnosticPayload {
    std::string jsonRepresentation;
};

// Receives the payloads of a DiagnosticPayloadSource, on whichever thread the source delivers them.
class DiagnosticPayloadReceiver {
public:
    virtual ~DiagnosticPayloadReceiver() = default;
    virtual void didReceive(std::vector<DiagnosticPayload> const& payloads) = 0;
};

// Where the system's diagnostic payloads come from. A registered receiver is told about every delivery until it is
// removed; adding a receiver twice registers it once, and removing one that is not registered does nothing.
// add and remove may run from any thread.
class DiagnosticPayloadSource {
public:
    virtual ~DiagnosticPayloadSource() = default;
    virtual void add(DiagnosticPayloadReceiver& receiver) = 0;
    virtual void remove(DiagnosticPayloadReceiver& receiver) = 0;
};

} // namespace lumora::diagnostics
