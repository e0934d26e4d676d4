// What the diagnostics page shows, as plain functions of the model's facts.
#include "ui/pages/diagnostics/DiagnosticsPage.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "app/LanguageMode.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/text/Characters.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "ui/components/ComponentText.hpp"

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;

// A condition gives only two verdicts, healthy or attention. A row with nothing to judge, such as
// an insertion test that was never run, has to pass neutral itself.
DiagnosticState holds(bool condition) { return condition ? DiagnosticState::healthy : DiagnosticState::attention; }

// The label comes in as a catalog key and is looked up here, while the value must already be the
// text to show. Passing a key as the value would put the raw key on the page.
DiagnosticRow labelledRow(std::string_view labelKey, std::string value, DiagnosticState state)
{
    return { componentText(labelKey), std::move(value), state };
}

// A line shows at most this many characters; the whole text stays in the report and the log.
constexpr std::size_t shownCharacters = 600;

} // namespace

// The state of the speech row and the offer to allow Apple Speech both ask this one function, so
// they cannot disagree. It hands the engine, the system grant and this session's verification to
// the capability matrix, which holds the rule.
bool DiagnosticsPage::Facts::speechPermissionSatisfied() const
{
    return CapabilityMatrix::speechPermissionSatisfied(provider, speechGranted, appleSpeechVerifiedInCurrentSession);
}

// Copies what the page needs out of the model into a plain value. The row and action functions
// that take Facts then depend on nothing else, so new row data has to be read here first.
DiagnosticsPage::Facts DiagnosticsPage::facts(LumoraModel& model, OwnedAutomationSettings& automation)
{
    auto const& onboarding = model.onboarding();
    Facts facts;
    facts.provider = model.engines().asrRoutingDecision().provider;
    facts.microphoneGranted = *onboarding.microphoneGranted;
    facts.speechGranted = *onboarding.speechGranted;
    facts.appleSpeechVerifiedInCurrentSession = *model.engines().appleSpeechVerifiedInCurrentSession;
    facts.accessibilityGranted = *onboarding.accessibilityGranted;
    facts.functionKeyAvailable = *onboarding.functionKeyAvailable;
    facts.globalShortcutAvailable = *onboarding.globalShortcutAvailable;
    facts.accountEmail = *model.account().accountEmail;
    auto const* services = model.account().accountServices();
    // Account services can be absent, and with them the bundle the version is read from; two
    // dashes then stand in for the version text.
    facts.versionText = services ? DiagnosticsView::applicationVersionText(services->bundle) : "— (—)";
    // Without automation settings the login item keeps the value a fresh Facts starts with, and
    // the row is built from that.
    if (auto const& settings = automation.get(model)) {
        auto const& parts = settings->loginItemParts();
        facts.loginItem = DiagnosticsView::loginItemStatus(parts.service.get(), &parts.launchAgent);
    }
    return facts;
}

// Neutral leaves the switch and shares the last return with values outside the enumeration. With
// no default label, a compiler that warns about incomplete switches can point here when a state is
// added.
std::string DiagnosticsPage::stateText(DiagnosticState state)
{
    switch (state) {
    case DiagnosticState::healthy:
        return componentText("diagnostics.state.healthy");
    case DiagnosticState::attention:
        return componentText("diagnostics.state.attention");
    case DiagnosticState::neutral:
        break;
    }
    return componentText("diagnostics.state.unknown");
}

// Gives the words for a test outcome, and resultState gives its colour-independent verdict. A new
// outcome needs a case in both, or its row reads as unknown and neutral.
std::string DiagnosticsPage::resultLabel(InsertionDiagnosticResult result)
{
    switch (result) {
    case InsertionDiagnosticResult::confirmedInserted:
        return componentText("diagnostics.result.confirmed");
    case InsertionDiagnosticResult::notInserted:
        return componentText("diagnostics.result.notInserted");
    case InsertionDiagnosticResult::unknown:
        break;
    }
    return componentText("diagnostics.result.unknown");
}

// An unknown outcome proves neither success nor failure, so it stays neutral instead of asking for
// attention.
DiagnosticState DiagnosticsPage::resultState(InsertionDiagnosticResult result)
{
    switch (result) {
    case InsertionDiagnosticResult::confirmedInserted:
        return DiagnosticState::healthy;
    case InsertionDiagnosticResult::notInserted:
        return DiagnosticState::attention;
    case InsertionDiagnosticResult::unknown:
        break;
    }
    return DiagnosticState::neutral;
}

// The issues are catalog keys, not sentences. Each one is translated, and the joined list is then
// placed in a surrounding sentence; an empty list means ready and has a text of its own.
std::string DiagnosticsPage::readinessDetail(std::vector<std::string> const& issues)
{
    if (issues.empty()) {
        return componentText("diagnostics.readiness.readyDetail");
    }
    std::string joined;
    for (auto const& issue : issues) {
        // The separator goes in front of every issue but the first, so two issues A and B give A,
        // separator, B with nothing trailing.
        if (!joined.empty()) {
            joined += componentText("diagnostics.issue.separator");
        }
        joined += componentText(issue);
    }
    return componentText("diagnostics.readiness.issues", { { "issues", joined } });
}

// Turns the speech permission into words, and the order of the tests decides which fact is
// reported. With another engine and no grant the answer is "not required", because the engine is
// checked before the grant.
std::string DiagnosticsPage::speechStatusText(Facts const& facts)
{
    if (facts.provider != Provider::appleSpeech) {
        return componentText(
            "diagnostics.speech.notRequired", { { "engine", DiagnosticsView::providerLabel(facts.provider) } });
    }
    if (facts.speechGranted) {
        return componentText("diagnostics.permission.granted");
    }
    // Reached only without the system grant: recognition that has worked in this session gets its
    // own wording, so it is not reported as denied.
    if (facts.appleSpeechVerifiedInCurrentSession) {
        return componentText("diagnostics.speech.verifiedLocally");
    }
    return componentText("diagnostics.permission.denied");
}

// Builds the eight fixed rows about the app and its permissions, in the order they are returned.
// Text and state are derived separately from the same facts, so a changed condition must be
// changed in both.
std::vector<DiagnosticRow> DiagnosticsPage::applicationRows(Facts const& facts)
{
    using LoginItem = DiagnosticsView::LoginItemStatus;
    // The first true test wins. If the key is unavailable and accessibility is missing too, the
    // row names accessibility, the thing to grant first; "unavailable" appears only once
    // accessibility is granted.
    auto const functionKey = facts.functionKeyAvailable ? "diagnostics.functionKey.active"
        : facts.accessibilityGranted                    ? "diagnostics.functionKey.unavailable"
                                                        : "diagnostics.functionKey.needsAccessibility";
    // Waiting for approval has its own text but still counts as attention below, since only an
    // enabled login item is healthy. Any other status reads as disabled.
    auto const loginItem = facts.loginItem == LoginItem::enabled ? "diagnostics.loginItem.enabled"
        : facts.loginItem == LoginItem::requiresApproval         ? "diagnostics.loginItem.requiresApproval"
                                                                 : "diagnostics.loginItem.disabled";
    // The version row is information and stays healthy whatever its text. The account address is
    // shortened by shownText because its length is not under the page's control, and a missing
    // address means signed out.
    return {
        labelledRow("diagnostics.row.version", facts.versionText, DiagnosticState::healthy),
        labelledRow("meetings.source.microphone",
            componentText(facts.microphoneGranted ? "onboarding.permissionRow.granted"
                                                  : "diagnostics.permission.notGrantedMasculine"),
            holds(facts.microphoneGranted)),
        labelledRow(
            "permission.speechRecognition.title", speechStatusText(facts), holds(facts.speechPermissionSatisfied())),
        labelledRow("permission.accessibility.title",
            componentText(facts.accessibilityGranted ? "diagnostics.permission.granted" : "home.insertion.toGrant"),
            holds(facts.accessibilityGranted)),
        labelledRow("diagnostics.row.functionKey", componentText(functionKey), holds(facts.functionKeyAvailable)),
        labelledRow("onboarding.step.shortcut.title",
            componentText(
                facts.globalShortcutAvailable ? "diagnostics.shortcut.active" : "diagnostics.shortcut.conflict"),
            holds(facts.globalShortcutAvailable)),
        labelledRow(
            "diagnostics.row.loginItem", componentText(loginItem), holds(facts.loginItem == LoginItem::enabled)),
        labelledRow("settings.category.account",
            facts.accountEmail ? shownText(*facts.accountEmail) : componentText("diagnostics.check.signedOut"),
            holds(facts.accountEmail.has_value())),
    };
}

// Lists the permissions still to be granted, in a fixed order: microphone, speech, accessibility.
// Nothing missing gives an empty list.
std::vector<DiagnosticsPage::PermissionAction> DiagnosticsPage::permissionActions(Facts const& facts)
{
    std::vector<PermissionAction> actions;
    if (!facts.microphoneGranted) {
        actions.push_back(PermissionAction::allowMicrophone);
    }
    // The engine is tested here as well, so the Apple Speech request is offered only while that
    // engine is the one in use.
    if (facts.provider == Provider::appleSpeech && !facts.speechPermissionSatisfied()) {
        actions.push_back(PermissionAction::allowAppleSpeech);
    }
    if (!facts.accessibilityGranted) {
        actions.push_back(PermissionAction::allowAccessibility);
    }
    return actions;
}

// Describes what the current engine and language can do, then the latest insertion test. Unlike
// the application rows it reads the capability matrix directly, not the Facts.
std::vector<DiagnosticRow> DiagnosticsPage::capabilityRows(CapabilityMatrix const& matrix, LanguageMode languageMode)
{
    auto const language = languageName(languageMode);
    auto const latest = matrix.latestInsertionDiagnostic();
    // With no recorded test there is no result to label, so the value says so and the state below
    // is neutral. The text is left non-const so that it can be moved into its row.
    auto lastTest = latest
        ? componentText("diagnostics.value.resultAndApplication",
            { { "result", resultLabel(latest->result) }, { "application", shownText(latest->application.name) } })
        : componentText("diagnostics.value.noTestRecorded");
    return {
        labelledRow("diagnostics.row.speechProvider",
            matrix.speechProviderAvailable
                ? matrix.speechProviderName
                : componentText("diagnostics.value.providerUnavailable", { { "engine", matrix.speechProviderName } }),
            holds(matrix.speechProviderAvailable)),
        labelledRow("diagnostics.row.effectiveLanguage",
            componentText("diagnostics.value.languageAndLocale",
                { { "language", language }, { "locale", matrix.effectiveLocaleIdentifier } }),
            DiagnosticState::healthy),
        labelledRow("diagnostics.row.processingMode",
            componentText(matrix.onDeviceRecognitionAvailable ? "diagnostics.value.onDevicePossible"
                                                              : "diagnostics.value.cloudRequired"),
            holds(matrix.onDeviceRecognitionAvailable)),
        labelledRow("diagnostics.row.lastInsertionTest", std::move(lastTest),
            latest ? resultState(latest->result) : DiagnosticState::neutral),
    };
}

// The string is a date skeleton that names the fields wanted, not a fixed layout. In Unicode
// skeletons j asks for the hour in the cycle the locale prefers, so writing H or h instead would
// force one.
std::string DiagnosticsPage::resultDateText(Date date, ActivityCalendar const& calendar)
{
    return activityDateText(date, "yMMMdjmm", calendar);
}

// The prefix keeps the two kinds of id apart: an application merely named "a.b" gives "name-a.b"
// and cannot collide with "bundle-a.b". The full name is used, not the shortened one, so long
// names that differ only near the end stay distinct.
std::string DiagnosticsPage::testedApplicationRowId(CapabilityMatrix::ApplicationCapability const& capability)
{
    auto const& bundle = capability.application.bundleIdentifier;
    return bundle ? "bundle-" + *bundle : "name-" + capability.application.name;
}

// The id depends on the application alone, so a newer test changes the row's text and state but
// not its identity.
DiagnosticsPage::IdentifiedRow DiagnosticsPage::testedApplicationRow(
    CapabilityMatrix::ApplicationCapability const& capability, ActivityCalendar const& calendar)
{
    return { testedApplicationRowId(capability),
        { shownText(capability.application.name),
            componentText("diagnostics.value.resultAndDate",
                { { "result", resultLabel(capability.lastResult) },
                    { "date", resultDateText(capability.lastTestedAt, calendar) } }),
            resultState(capability.lastResult) } };
}

std::vector<DiagnosticsPage::IdentifiedRow> DiagnosticsPage::testedApplicationRows(
    CapabilityMatrix const& matrix, ActivityCalendar const& calendar)
{
    std::vector<IdentifiedRow> rows;
    for (auto const& capability : matrix.applicationCapabilities()) {
        rows.push_back(testedApplicationRow(capability, calendar));
    }
    return rows;
}

// The id belongs to the test, not to the application, so several tests of one application remain
// separate rows.
DiagnosticsPage::IdentifiedRow DiagnosticsPage::insertionResultRow(
    InsertionDiagnostic const& diagnostic, ActivityCalendar const& calendar)
{
    return { diagnostic.id.uuidString(),
        { shownText(diagnostic.application.name),
            componentText("diagnostics.value.resultAndDate",
                { { "result", resultLabel(diagnostic.result) },
                    { "date", resultDateText(diagnostic.date, calendar) } }),
            resultState(diagnostic.result) } };
}

// Tests made in this application itself are filtered out before the rows are built, so the result
// can be shorter than the input. The remaining order is the one the filter returns.
std::vector<DiagnosticsPage::IdentifiedRow> DiagnosticsPage::insertionResultRows(
    std::vector<InsertionDiagnostic> const& diagnostics, ActivityCalendar const& calendar)
{
    std::vector<IdentifiedRow> rows;
    for (auto const& diagnostic : InsertionDiagnostic::excludingOwnApplication(diagnostics)) {
        rows.push_back(insertionResultRow(diagnostic, calendar));
    }
    return rows;
}

// The health rows arrive with catalog keys in both label and value. They are translated in a local
// copy and their states are left alone; translating the result again would look up finished text
// as if it were a key.
std::vector<DiagnosticRow> DiagnosticsPage::serviceRows(BackendHealth const& health)
{
    auto rows = health.rows();
    for (auto& line : rows) {
        line.label = componentText(line.label);
        line.value = componentText(line.value);
    }
    return rows;
}

// Shortens text of unknown length to the character limit and adds an ellipsis only when something
// was cut. Counting characters is the costly part, so it is skipped for short text and confined to
// a leading piece of long text.
std::string DiagnosticsPage::shownText(std::string const& text)
{
    // A character takes at least one byte, so 600 bytes or fewer cannot exceed 600 characters.
    if (text.size() <= shownCharacters) {
        return text;
    }
    // Enough bytes for the characters shown and the one after them, however long each is.
    auto const head = std::string_view(text).substr(0, shownCharacters * 64);
    // The offsets are used as running from the start of the text to its end, so n characters give
    // n + 1 of them and entry 600 is where the 600th character ends.
    auto const boundaries = text::characterBoundaries(head);
    // Both tests are needed. Few boundaries alone could mean that the leading piece, at most 600 ×
    // 64 = 38400 bytes, ended before the text did.
    if (boundaries.size() <= shownCharacters + 1 && head.size() == text.size()) {
        return text;
    }
    // For 1000 plain letters there are 1001 boundaries, so the cut falls at byte 600 and the
    // ellipsis follows. If very long characters fill the leading piece before the limit is
    // reached, all of that piece is kept.
    auto const cut = boundaries.size() > shownCharacters ? boundaries[shownCharacters] : head.size();
    return std::string(text.substr(0, cut)) + "…";
}

// Direct insertion and pasting both count as sent, and every other outcome as not sent. This
// speaks only of the sending; whether the text arrived is the separate diagnostic result.
std::string DiagnosticsPage::insertionSentStatus(TextInsertionResult result)
{
    bool const sent = result == TextInsertionResult::insertedViaAccessibility || result == TextInsertionResult::pasted;
    return componentText(sent ? "diagnostics.insertionTest.sent" : "diagnostics.insertionTest.notSent");
}

} // namespace lumora
