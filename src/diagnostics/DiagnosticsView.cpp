// The diagnostics page's report, health check and their sources. Main actor.
#include "diagnostics/DiagnosticsView.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <fstream>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/SupabaseSession.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/AudioInputDevice.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/KeychainItems.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "library/OnboardingState.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/loginitem/LoginService.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"
#include "system/LaunchAgentFallback.hpp"
#include "teams/InvitationLink.hpp"

namespace lumora {
namespace {

constexpr char const* priorityListKey = "orvalin.microphone-priority";
// Counts entries looked at, not failures found, so a failure beyond the first 20 entries stays out
// of the report even when fewer than three lines were kept.
constexpr std::size_t historyEntriesRead = 20;
constexpr std::size_t failureLinesKept = 3;

std::string reportCatalogText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// A missing key gives a dash instead of an error, so a version without a build number still reads
// as "1.4 (—)".
std::string bundleText(BundleInfo const& bundle, char const* key) { return bundle.stringForKey(key).value_or("—"); }

// "PRETTY_NAME" of the system's release file, when there is one.
std::optional<std::string> distributionName()
{
    // If the file cannot be opened, the first getline fails and the function returns nothing, just
    // as for a file without the key.
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("PRETTY_NAME=")) {
            // Twelve is the length of "PRETTY_NAME=". The line PRETTY_NAME="Debian GNU/Linux 12"
            // leaves the quoted name here, and the next step takes off both quotes.
            auto value = line.substr(12);
            // The size check keeps a lone quote character from counting as both the opening and
            // the closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            // An empty name counts as absent, so systemVersionText falls back to the kernel
            // instead of printing an empty name before it.
            return value.empty() ? std::nullopt : std::optional(value);
        }
    }
    return std::nullopt;
}

// The token as the link carries it (percent escapes kept) and as it decodes.
void addInvitationTokens(std::string const& link, std::vector<std::string>& secrets)
{
    // Both forms are needed because the report masks secrets verbatim: "a%2Bb" and "a+b" are the
    // same token but different text, and an error message may quote either one.
    if (auto const parsed = parseInvitationLink(link)) {
        secrets.push_back(parsed->token);
    }
    // This search does not depend on the parse above, so the raw token is collected even from a
    // link that parseInvitationLink rejects.
    auto const at = link.find("token=");
    if (at != std::string::npos) {
        auto const start = at + 6;
        // With "?token=ab%20c&x=1" this keeps "ab%20c". When no "&" or "#" follows, the position
        // is npos and the length is larger than what remains, so substr runs to the end of the
        // link. An empty result is dropped later by applicationSecrets.
        secrets.push_back(link.substr(start, link.find_first_of("&#", start) - start));
    }
}

} // namespace

std::string DiagnosticsView::providerLabel(ASRRoutingDecision::Provider provider)
{
    using Provider = ASRRoutingDecision::Provider;
    // There is no default case; unavailable leaves the switch and shares the final return with any
    // value outside the enumerators.
    switch (provider) {
    case Provider::appleSpeech:
        return localizedText("diagnostics.provider.system", uiLanguageCode());
    case Provider::localParakeet:
        return "Parakeet, local";
    case Provider::localWhisper:
        return "Whisper, local";
    case Provider::cloudStreaming:
        return "Cloud";
    case Provider::unavailable:
        break;
    }
    return localizedText("diagnostics.provider.none", uiLanguageCode());
}

std::string DiagnosticsView::applicationVersionText(BundleInfo const& bundle)
{
    return bundleText(bundle, BundleInfo::shortVersionKey) + " (" + bundleText(bundle, BundleInfo::buildVersionKey)
        + ")";
}

bool DiagnosticsView::isLoginItemEnabled(loginitem::LoginService const& service, LaunchAgentFallback const& launchAgent)
{
    bool enabled = false;
    try {
        enabled = service.status() == loginitem::LoginServiceStatus::enabled;
    } catch (std::exception const&) {
        // A service that cannot answer reports nothing enabled; the launch agent may still be there.
    }
    return enabled || launchAgent.isInstalled();
}

DiagnosticsView::LoginItemStatus DiagnosticsView::loginItemStatus(
    loginitem::LoginService const* service, LaunchAgentFallback const* launchAgent)
{
    // An installed launch agent outranks the service's own answer: if the service says
    // requiresApproval while the agent is installed, the result is enabled and no approval is
    // asked for.
    if (service && launchAgent && isLoginItemEnabled(*service, *launchAgent)) {
        return LoginItemStatus::enabled;
    }
    if (!service) {
        // Without a service the launch agent alone decides, and with neither the item is off.
        // Returning here also guarantees that the service is not null below.
        return launchAgent && launchAgent->isInstalled() ? LoginItemStatus::enabled : LoginItemStatus::disabled;
    }
    try {
        // The enabled case still matters here: without a launch agent the combined check above was
        // skipped, so this is the first time the service is asked.
        switch (service->status()) {
        case loginitem::LoginServiceStatus::enabled:
            return LoginItemStatus::enabled;
        case loginitem::LoginServiceStatus::requiresApproval:
            return LoginItemStatus::requiresApproval;
        default:
            break;
        }
    } catch (std::exception const&) {
        // A service that cannot answer has nothing enabled and awaits no approval.
    }
    return LoginItemStatus::disabled;
}

CapabilityMatrix DiagnosticsView::capabilityMatrix(LumoraModel& model)
{
    auto const& onboarding = model.onboarding();
    // These values are matched by position and several are booleans, so swapping two of them would
    // still compile and give a wrong matrix. Keep them in the order the matrix's input declares.
    return CapabilityMatrix::make(
        { model.engines().asrRoutingDecision().provider, *onboarding.microphoneGranted, *onboarding.speechGranted,
            *model.engines().appleSpeechVerifiedInCurrentSession, *onboarding.accessibilityGranted,
            localeIdentifier(*model.library().languageMode), *model.insertion().insertionDiagnostics });
}

bool DiagnosticsView::speechPermissionSatisfied(LumoraModel& model)
{
    return CapabilityMatrix::speechPermissionSatisfied(model.engines().asrRoutingDecision().provider,
        *model.onboarding().speechGranted, *model.engines().appleSpeechVerifiedInCurrentSession);
}

std::vector<std::string> DiagnosticsView::readinessIssues(
    bool microphoneGranted, ASRRoutingDecision::Provider provider, bool speechPermissionSatisfied)
{
    using Provider = ASRRoutingDecision::Provider;
    std::vector<std::string> issues;
    if (!microphoneGranted) {
        issues.emplace_back("diagnostics.issue.microphone");
    }
    // The speech permission counts only for the system recogniser. As the provider has a single
    // value, this issue and the missing engine exclude each other, so the list holds two keys at
    // most: no microphone and no engine gives the microphone key, then the engine key.
    if (provider == Provider::appleSpeech && !speechPermissionSatisfied) {
        issues.emplace_back("diagnostics.issue.speechRecognition");
    }
    if (provider == Provider::unavailable) {
        issues.emplace_back("diagnostics.issue.transcriptionEngine");
    }
    return issues;
}

std::vector<std::string> DiagnosticsView::readinessIssues(LumoraModel& model)
{
    auto const matrix = capabilityMatrix(model);
    auto const provider = model.engines().asrRoutingDecision().provider;
    // Both permission flags come from the matrix, whose speech value is passed as "satisfied", not
    // as the bare system permission.
    return readinessIssues(matrix.permissions.microphone, provider, matrix.permissions.speech);
}

std::vector<std::string> DiagnosticsView::recentErrorLines(LumoraModel const& model, BackendHealthState const& health)
{
    std::vector<std::string> lines;
    // An error hides the last answer, so the two never appear together. The status line is added
    // whatever the status says, a good one included; before any check has finished, neither is
    // there and the list starts with the history.
    if (health.backendError) {
        lines.push_back(*health.backendError);
    } else if (health.backend) {
        lines.push_back(library::replacingPlaceholder(
            reportCatalogText("diagnostics.report.serviceStatus"), "status", health.backend->status));
    }
    auto const& history = *model.library().history;
    auto const read = std::min(history.size(), historyEntriesRead);
    std::size_t kept = 0;
    // Only history lines count towards the limit, so the health line does not use up one of the
    // three. With failures at indexes 1, 4, 7 and 9, the loop stops after 7.
    for (std::size_t index = 0; index < read && kept < failureLinesKept; ++index) {
        if (history[index].failureMessage) {
            lines.push_back(*history[index].failureMessage);
            ++kept;
        }
    }
    return lines;
}

std::optional<std::string> DiagnosticsView::audioDeviceName(LumoraModel const& model)
{
    auto const& platform = model.capture().audioPlatform;
    // Choosing a device needs both the hardware and the screens; without either one the report has
    // no audio device.
    if (!platform.hardware || !platform.screens) {
        return std::nullopt;
    }
    // A list that was never stored is read as empty, which leaves the choice without any stated
    // preference.
    auto const priority = model.defaults().stringArrayForKey(priorityListKey).value_or(std::vector<std::string> {});
    auto const chosen = AudioInputDevice::chosenInputDevice(*platform.hardware, *platform.screens, priority);
    return chosen ? std::optional(chosen->name) : std::nullopt;
}

std::string DiagnosticsView::systemVersionText()
{
    utsname system {};
    std::string kernel;
    // When uname fails the kernel text stays empty, which the returns below treat as unknown.
    if (uname(&system) == 0) {
        kernel = std::string(system.sysname) + " " + system.release;
    }
    auto const distribution = distributionName();
    if (distribution && !kernel.empty()) {
        return *distribution + " (" + kernel + ")";
    }
    // Reached when at least one part is missing: the distribution alone, else the kernel alone,
    // else a dash. With both, the return above gives for example "Debian GNU/Linux 12 (Linux
    // 6.1.0)".
    return distribution.value_or(kernel.empty() ? "—" : kernel);
}

std::vector<std::string> DiagnosticsView::applicationSecrets(LumoraModel const& model)
{
    std::vector<std::string> secrets;
    auto const& account = model.account();
    // Without account services there is no keychain to read, but the tokens shown on screen are
    // still collected below.
    if (auto const* services = account.accountServices()) {
        if (auto const session = readStoredSession(services->keychain)) {
            secrets.push_back(session->accessToken);
            secrets.push_back(session->refreshToken);
        }
        // Read outside the session check, so the webhook is masked even when no session is stored.
        if (auto const webhook = services->keychain.readKeychainValue(KeychainItems::slackWebhookAccount)) {
            secrets.push_back(*webhook);
        }
    }
    if (*account.latestSCIMToken) {
        secrets.push_back(**account.latestSCIMToken);
    }
    if (*account.latestInvitationLink) {
        addInvitationTokens(**account.latestInvitationLink, secrets);
    }
    // An empty string matches at every position of a line, so it must not reach the verbatim
    // masking. A link ending in "token=" would add one.
    std::erase_if(secrets, [](std::string const& secret) { return secret.empty(); });
    return secrets;
}

// The fields are filled with unmasked text; redaction happens only in text(), which is why the
// secrets travel inside the report.
DiagnosticReport DiagnosticsView::makeDiagnosticReport(
    LumoraModel& model, BackendHealthState const& health, Sources const& sources)
{
    auto const& onboarding = model.onboarding();
    DiagnosticReport report;
    report.appVersion = applicationVersionText(sources.bundle);
    report.systemVersion = sources.systemVersion;
    report.activeEngine = providerLabel(model.engines().asrRoutingDecision().provider);
    // The login item counts as granted only when enabled; one still waiting for approval reads the
    // same as one that is off.
    report.permissions = {
        { reportCatalogText("meetings.source.microphone"), *onboarding.microphoneGranted },
        { reportCatalogText("permission.speechRecognition.title"), *onboarding.speechGranted },
        { reportCatalogText("permission.accessibility.title"), *onboarding.accessibilityGranted },
        { reportCatalogText("diagnostics.report.functionKey"), *onboarding.functionKeyAvailable },
        { reportCatalogText("onboarding.step.shortcut.title"), *onboarding.globalShortcutAvailable },
        { reportCatalogText("diagnostics.report.loginItem"),
            loginItemStatus(sources.loginService, sources.launchAgent) == LoginItemStatus::enabled },
    };
    report.audioDevice = audioDeviceName(model);
    report.recentErrors = recentErrorLines(model, health);
    report.generatedAt = model.mainExecutor().clock().now();
    report.secrets = applicationSecrets(model);
    return report;
}

void DiagnosticsView::copyDiagnosticReport(LumoraModel& model, BackendHealthState const& health, Sources const& sources)
{
    model.mainExecutor().assertCurrent();
    // The whole text is built before the pasteboard is cleared, so an exception while building it
    // leaves the user's clipboard as it was.
    auto const text = makeDiagnosticReport(model, health, sources).text();
    model.pasteboard().clearContents();
    model.pasteboard().setString(text);
}

// The coroutine keeps its own copies of the shared counter and the callback, but holds the model
// by reference, so the model must outlive the task.
Task<void> DiagnosticsView::refreshBackendHealth(
    LumoraModel& model, std::shared_ptr<HealthChecks> checks, std::function<void(BackendHealthState)> write)
{
    model.mainExecutor().assertCurrent();
    auto& main = model.mainExecutor();
    // Taken before the first suspension. If check 1 is still waiting when check 2 starts, newest
    // becomes 2, and the late answer of check 1 is dropped because 1 is not 2.
    auto const number = ++checks->newest;
    // Kept for the request's life, should the account's services be replaced meanwhile.
    auto const services = model.account().accountServices_;
    if (!services) {
        // No comparison is needed: nothing has suspended since the number was taken, so this check
        // is still the newest. Any earlier check in flight is already outdated by it.
        write(BackendHealthCheck::failure(reportCatalogText("diagnostics.error.noNetworkServices")));
        co_return;
    }
    auto state = co_await BackendHealthCheck::run(
        *model.account().backendURL, services->bundle, services->http, services->background);
    // The counter is a plain integer without a lock, so both the comparison and the write must
    // happen back on the main executor.
    co_await resumeOn(main);
    if (number == checks->newest) {
        write(std::move(state));
    }
}

} // namespace lumora
