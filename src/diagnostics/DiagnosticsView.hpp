#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/ASRRoutingDecision.hpp"
#include "diagnostics/BackendHealthCheck.hpp"
#include "diagnostics/CapabilityMatrix.hpp"
#include "diagnostics/DiagnosticReport.hpp"
#include "runtime/Task.hpp"

namespace lumora {

class BundleInfo;
class LaunchAgentFallback;
class LumoraModel;

namespace loginitem {
class LoginService;
}

// The diagnostics page's values: plain functions over the model and the page's health state, which the page calls.
// Main actor, like the model they read.
class DiagnosticsView {
public:
    // What the report reads beside the model; each must outlive the call. Without a login service or launch agent
    // (a process that opens at login by no means) the login item reads as off.
    struct Sources {
        BundleInfo const& bundle;
        loginitem::LoginService const* loginService = nullptr;
        LaunchAgentFallback const* launchAgent = nullptr;
        std::string systemVersion = systemVersionText();
    };

    // The login item as the page shows it: on, waiting for the user's approval in the system, or off.
    enum class LoginItemStatus { enabled, requiresApproval, disabled };

    // The engine's display name: "Reconnaissance du système, local", "Parakeet, local", "Whisper, local", "Cloud",
    // "Aucun moteur disponible".
    static std::string providerLabel(ASRRoutingDecision::Provider provider);
    // The short version, " (", the build, ")"; a part that is missing or not text reads "—".
    static std::string applicationVersionText(BundleInfo const& bundle);
    // The login service reports the application enabled, or the launch agent's property list is there.
    static bool isLoginItemEnabled(loginitem::LoginService const& service, LaunchAgentFallback const& launchAgent);
    static LoginItemStatus loginItemStatus(
        loginitem::LoginService const* service, LaunchAgentFallback const* launchAgent);

    // The matrix of the model's state now: the routing's engine, the permissions, the language mode's locale and
    // the insertion results.
    static CapabilityMatrix capabilityMatrix(LumoraModel& model);
    // The speech permission holds, or the routing's engine does not need it.
    static bool speechPermissionSatisfied(LumoraModel& model);
    // The catalog keys of what keeps dictation from working, in order: the microphone, the system recogniser's
    // permission, no engine at all.
    static std::vector<std::string> readinessIssues(
        bool microphoneGranted, ASRRoutingDecision::Provider provider, bool speechPermissionSatisfied);
    static std::vector<std::string> readinessIssues(LumoraModel& model);
    // The last health failure, else the answer's status line, then the first three failure messages among the 20
    // newest history entries.
    static std::vector<std::string> recentErrorLines(LumoraModel const& model, BackendHealthState const& health);
    // The device capture would choose from the "orvalin.microphone-priority" list, else the default input.
    static std::optional<std::string> audioDeviceName(LumoraModel const& model);
    // The operating system and its kernel release, as the process sees them.
    static std::string systemVersionText();
    // What the report masks verbatim: the stored session's two tokens, the Slack webhook, a shown SCIM token and the
    // last invitation link's token.
    static std::vector<std::string> applicationSecrets(LumoraModel const& model);

    static DiagnosticReport makeDiagnosticReport(
        LumoraModel& model, BackendHealthState const& health, Sources const& sources);
    // Clears the model's pasteboard and puts the report's text on it. Cannot fail.
    static void copyDiagnosticReport(LumoraModel& model, BackendHealthState const& health, Sources const& sources);

    // The health checks of one page: each takes the next number, and only the newest one started may write its
    // outcome, so that an older check answering late never replaces a newer answer.
    struct HealthChecks {
        std::uint64_t newest = 0;
    };
    // Checks "api/health" under the model's backend address and gives the outcome to `write` on the main actor,
    // unless a later check of `checks` started meanwhile. Without the account's network services nothing is sent and
    // the failure says so.
    static Task<void> refreshBackendHealth(
        LumoraModel& model, std::shared_ptr<HealthChecks> checks, std::function<void(BackendHealthState)> write);
};

} // namespace lumora
