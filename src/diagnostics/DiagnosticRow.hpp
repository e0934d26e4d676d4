#pragma once

#include <string>

#include "insertion/InsertionDiagnostic.hpp"

namespace lumora {

// One line of a diagnostics panel: what is checked, what was found, and how it stands.
struct DiagnosticRow {
    std::string label;
    std::string value;
    DiagnosticState state = DiagnosticState::neutral;

    friend bool operator==(DiagnosticRow const&, DiagnosticRow const&) = default;
};

} // namespace lumora
