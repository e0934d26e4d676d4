#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "system/FocusedApplication.hpp"

namespace lumora {

// The application's own bundle identifier, used where the running bundle names none.
inline constexpr char const* builtInBundleIdentifier = "com.orvalin.desktop";

enum class InsertionDiagnosticResult { confirmedInserted, notInserted, unknown };

// The display state of one diagnostics check.
enum class DiagnosticState { healthy, attention, neutral };

// The last insertion result for one application.
struct InsertionDiagnostic {
    UUID id;
    FocusedApplication application;
    Date date;
    InsertionDiagnosticResult result = InsertionDiagnosticResult::unknown;

    // False for the application itself: its own bundle identifier, or the name "Orvalin" or "Lumora" in any case
    // (the whole name).
    static bool isExternalApplication(std::string_view name, std::optional<std::string> const& bundleIdentifier);
    // The records, in order, whose application is external.
    static std::vector<InsertionDiagnostic> excludingOwnApplication(std::vector<InsertionDiagnostic> diagnostics);

    friend bool operator==(InsertionDiagnostic const&, InsertionDiagnostic const&) = default;
};

} // namespace lumora
