#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/ASRRoutingDecision.hpp"
#include "diagnostics/BackendHealthCheck.hpp"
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
    // What the report reads beside the model; each must outlive the call.
    struct Sources {
        BundleInfo const& bundle;
        loginitem::LoginService const& loginService;
        LaunchAgentFallback const& launchAgent;
        std::string systemVersion = systemVersionText();
    };

    // The engine's display name: "Dictée Apple, local", "Parakeet, local", "Whisper, local", "Cloud",
    // "Aucun moteur disponible".
    static std::string providerLabel(ASRRoutingDecision::Provider provider);
    // The short version, " (", the build, ")"; a part that is missing or not text reads "—".
    static std::string applicationVersionText(BundleInfo const& bundle);
    // The login service reports the application enabled, or the launch agent's property list is there.
    static bool isLoginItemEnabled(loginitem::LoginService const& service, LaunchAgentFallback const& launchAgent);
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

    // Checks "api/health" under the model's backend address and writes the outcome into `health` on the main actor.
    // Without the account's network services nothing is sent and the failure says so. `health` must outlive the task.
    static Task<void> refreshBackendHealth(LumoraModel& model, BackendHealthState& health);
};

} // namespace lumora
