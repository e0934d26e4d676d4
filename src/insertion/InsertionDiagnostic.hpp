#pragma once

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "system/FocusedApplication.hpp"

namespace lumora {

enum class InsertionDiagnosticResult { confirmedInserted, notInserted, unknown };

// The last insertion result for one application.
struct InsertionDiagnostic {
    UUID id;
    FocusedApplication application;
    Date date;
    InsertionDiagnosticResult result = InsertionDiagnosticResult::unknown;

    friend bool operator==(InsertionDiagnostic const&, InsertionDiagnostic const&) = default;
};

} // namespace lumora
