#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LanguageMode.hpp"
#include "diagnostics/BackendHealthCheck.hpp"
#include "diagnostics/CapabilityMatrix.hpp"
#include "diagnostics/DiagnosticRow.hpp"
#include "diagnostics/DiagnosticsView.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "insertion/TextInsertionResult.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "runtime/Task.hpp"
#include "system/FocusedApplication.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"
#include "ui/pages/settings/OwnedAutomationSettings.hpp"

namespace lumora {

class LumoraModel;

// The diagnostics section: whether dictation can work (the readiness card), the application's state with the
// permission actions, the capabilities of the speech route, the backend's services and the per-application
// insertion test, with the redacted report one click away. Everything it shows is the model's (from the
// environment); it keeps only the last health answer and the insertion test's progress, which start empty each time
// the page is shown. Main actor.
struct DiagnosticsPage {
    // The insertion test's progress.
    struct InsertionTest {
        bool showingInsertionConfirmation = false;
        std::optional<std::string> insertionTestStatus;
        bool insertionTestInProgress = false;
        std::optional<FocusedApplication> pendingInsertionTest;
        // The countdown started last, 0 before any: the page's task for it ends with the page.
        std::uint64_t countdown = 0;

        friend bool operator==(InsertionTest const&, InsertionTest const&) = default;
    };

    // What the application rows read of the model.
    struct Facts {
        ASRRoutingDecision::Provider provider = ASRRoutingDecision::Provider::unavailable;
        bool microphoneGranted = false;
        bool speechGranted = false;
        bool appleSpeechVerifiedInCurrentSession = false;
        bool accessibilityGranted = false;
        bool functionKeyAvailable = false;
        bool globalShortcutAvailable = false;
        std::optional<std::string> accountEmail;
        std::string versionText;
        DiagnosticsView::LoginItemStatus loginItem = DiagnosticsView::LoginItemStatus::disabled;

        bool speechPermissionSatisfied() const;
    };

    enum class PermissionAction { allowMicrophone, allowAppleSpeech, allowAccessibility };

    // A row with the identity it keeps across renders.
    struct IdentifiedRow {
        std::string id;
        DiagnosticRow row;
        friend bool operator==(IdentifiedRow const&, IdentifiedRow const&) = default;
    };

    ActivityCalendar calendar = ActivityCalendar::system();

    // Resolved in the interface language when the page is shown, and kept while it is.
    ui::State<std::string> insertionTestPhrase { defaultInsertionTestPhrase() };

    ui::State<BackendHealthState> health { BackendHealthState {} };
    ui::State<std::shared_ptr<DiagnosticsView::HealthChecks>> healthChecks {
        std::make_shared<DiagnosticsView::HealthChecks>()
    };
    // Presses of the refresh button: each starts a refresh in place of the one under way.
    ui::State<std::uint64_t> refreshRequests { 0 };
    ui::State<InsertionTest> insertionTest { InsertionTest {} };
    ui::State<std::shared_ptr<OwnedAutomationSettings>> automation { std::make_shared<OwnedAutomationSettings>() };

    static std::string defaultInsertionTestPhrase();

    // --- Page operations, main actor
    // Reads the permissions again, then checks the backend's health into `health`.
    Task<void> refresh(std::shared_ptr<LumoraModel> model) const;
    void copyDiagnosticReport(LumoraModel& model) const;
    void requestInsertionTest() const;
    // Starts the countdown; the page's task for it waits 3 s on the model's clock, then runs the test.
    void startInsertionTest() const;
    // The test after the countdown: the phrase into the application in front, unless that is this one.
    void runInsertionTest(LumoraModel& model) const;
    void recordInsertionTestAnswer(LumoraModel& model, InsertionDiagnosticResult answer) const;
    // Asks the system for the permission; its answer (from any thread) refreshes the model, if it is still there.
    static void requestPermission(std::shared_ptr<LumoraModel> const& model, PermissionAction action);

    // --- What the page shows, as plain functions
    static Facts facts(LumoraModel& model, OwnedAutomationSettings& automation);
    static std::string stateText(DiagnosticState state);
    static std::string resultLabel(InsertionDiagnosticResult result);
    static DiagnosticState resultState(InsertionDiagnosticResult result);
    // The readiness card's caption for these issue keys.
    static std::string readinessDetail(std::vector<std::string> const& issues);
    static std::string speechStatusText(Facts const& facts);
    static std::vector<DiagnosticRow> applicationRows(Facts const& facts);
    // None when the three permissions hold, or only the speech permission is missing and the engine does not need it.
    static std::vector<PermissionAction> permissionActions(Facts const& facts);
    static std::vector<DiagnosticRow> capabilityRows(CapabilityMatrix const& matrix, LanguageMode languageMode);
    static std::vector<IdentifiedRow> testedApplicationRows(
        CapabilityMatrix const& matrix, ActivityCalendar const& calendar);
    // Apart from the capability's own identity, so that a bundle identifier and a bare name never meet.
    static std::string testedApplicationRowId(CapabilityMatrix::ApplicationCapability const& capability);
    static IdentifiedRow testedApplicationRow(
        CapabilityMatrix::ApplicationCapability const& capability, ActivityCalendar const& calendar);
    // Other applications' stored results, in the model's order, identified by their ids.
    static std::vector<IdentifiedRow> insertionResultRows(
        std::vector<InsertionDiagnostic> const& diagnostics, ActivityCalendar const& calendar);
    static IdentifiedRow insertionResultRow(InsertionDiagnostic const& diagnostic, ActivityCalendar const& calendar);
    // The health answer's rows in the interface language.
    static std::vector<DiagnosticRow> serviceRows(BackendHealth const& health);
    // The abbreviated date and short time of the calendar's locale.
    static std::string resultDateText(Date date, ActivityCalendar const& calendar);
    // A text of any size cut to what a line of the page can show, whole characters kept.
    static std::string shownText(std::string const& text);
    // The status after the phrase was given to the inserter.
    static std::string insertionSentStatus(TextInsertionResult result);

    ui::View body() const;
};

} // namespace lumora
