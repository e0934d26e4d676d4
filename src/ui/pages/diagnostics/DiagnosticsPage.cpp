/*
 * Builds the diagnostics page from panels of rows and drives its two pieces of background work,
 * the health refresh and the insertion test. Each render reads the model afresh, turns it into
 * plain rows through static functions, and hands those to small comparable views. The page's
 * operations are const because they write through its State members, and copies of the page are
 * captured by buttons and tasks. An insertion test runs in a fixed order: request, confirmation
 * alert, countdown, insertion, then the user's answer, which is what gets recorded. Buttons start
 * tasks indirectly, by raising a counter that a task is keyed on.
 */
#include "ui/pages/diagnostics/DiagnosticsPage.hpp"

#include <chrono>
#include <unordered_map>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/ui/Modifiers.hpp"
#include "platform/ui/TaskModifier.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Model = std::shared_ptr<LumoraModel>;

// Time the user has to bring another application to the front, because the target is read when the
// wait ends and not when the test is confirmed.
constexpr auto countdownDuration = 3s;

// Neutral leaves the switch and shares the final return, so a state without a case of its own
// would also get the dimmed secondary colour.
ui::Color stateColor(DiagnosticState state)
{
    switch (state) {
    case DiagnosticState::healthy:
        return DesignSystem::positive.resolved();
    case DiagnosticState::attention:
        return DesignSystem::accent.resolved();
    case DiagnosticState::neutral:
        break;
    }
    return DesignSystem::secondaryText.resolved().opacity(0.55);
}

ui::View diagnosticsCaption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

// One line of a panel: the label, then the state's dot and the value, read together as one element. A value, so
// that a row whose content is unchanged is neither rebuilt nor sent again.
struct DiagnosticRowView {
    DiagnosticRow row;
    bool separated = true; // false for a panel's first row: the panel draws its own line under the header

    ui::View body() const
    {
        // The dot shows the state by colour alone, so the accessibility label spells it out beside
        // the value; grouping the two makes a screen reader announce them once.
        auto const value = ui::row(
            { ui::shape(ui::Shape::circle(), stateColor(row.state)).frame(7, 7),
                ui::text(row.value).font(ui::Font::system(12)).foreground(DesignSystem::secondaryText.resolved()) },
            ui::VAlign::center, 7)
                               .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                               .accessibilityLabel(componentText("diagnostics.value.withState",
                                   { { "value", row.value }, { "state", DiagnosticsPage::stateText(row.state) } }));
        return SettingRow { row.label, std::nullopt, std::nullopt, separated, value };
    }
    friend bool operator==(DiagnosticRowView const&, DiagnosticRowView const&) = default;
};

// Ids are positional: with the prefix "service-row-" the first two rows are "service-row-0" and
// "service-row-1", and the column is "service-row-list". A row inserted in the middle therefore
// takes over the id of the one it displaces, which suits short lists in a fixed order; lists that
// grow use lazyRowsView and ids taken from the items.
ui::View rowsView(std::vector<DiagnosticRow> rows, std::string const& prefix)
{
    std::vector<ui::View> views;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto const id = prefix + std::to_string(index);
        // The row is moved out of the vector, so rows[index] must not be read after this. The
        // comparison makes index 0 the only row without a separator.
        views.push_back(
            ui::View(DiagnosticRowView { std::move(rows[index]), index > 0 }).accessibilityIdentifier(id).id(id));
    }
    // Named, so that what comes and goes above the list never changes the identity of its rows.
    return ui::column(std::move(views), ui::HAlign::leading, 0).id(prefix + "list");
}

// A line of controls when it fits the width, else a column.
ui::View lineOrColumn(std::function<std::vector<ui::View>()> const& controls, double columnSpacing)
{
    // The controls are built twice, once for the line and once for the column, so the callback
    // must give equal controls on each call and have no side effects. The spacer goes only into
    // the line, where it takes the width left over and keeps the controls at the leading edge.
    auto line = controls();
    line.push_back(ui::spacer(0));
    return ui::firstFitting({ ui::row(std::move(line)), ui::column(controls(), ui::HAlign::leading, columnSpacing) });
}

// A list that grows with the applications tested: only the rows in view are built, each identified by its id.
template <class Item, class MakeRow>
ui::View lazyRowsView(std::shared_ptr<std::vector<Item> const> items, std::string const& prefix,
    std::function<std::string(Item const&)> idOf, MakeRow makeRow)
{
    // Reverse lookup from a prefixed id to its position, filled once so that finding a row does
    // not scan the list. It is shared because the lookup closure outlives this function.
    auto index = std::make_shared<std::unordered_map<std::string, std::size_t>>();
    for (std::size_t position = 0; position < items->size(); ++position) {
        // emplace keeps the first entry when two items have the same id, so a lookup of a
        // duplicate finds the earlier position. Ids are expected to be unique within one list.
        index->emplace(prefix + idOf((*items)[position]), position);
    }
    // The column receives the row count, position to id, id to position, and a builder for one
    // position. The first two mappings must be inverses: both add the prefix to idOf, and both
    // read the same immutable vector, so positions cannot shift while the list is in use.
    return ui::lazyColumn(
        items->size(), [items, prefix, idOf](std::size_t position) { return prefix + idOf((*items)[position]); },
        [index](std::string const& id) -> std::optional<std::size_t> {
            auto const found = index->find(id);
            return found == index->end() ? std::nullopt : std::optional(found->second);
        },
        [items, prefix, makeRow](std::size_t position) {
            // The accessibility identifier comes from the id makeRow returns, while the list
            // identifies rows through idOf. A caller should derive both from the same value, or
            // the two names for one row drift apart.
            auto identified = makeRow((*items)[position]);
            auto const id = prefix + identified.id;
            // The separator flag keeps its default of true, so here even the first row draws a
            // line, unlike in rowsView.
            return ui::View(DiagnosticRowView { std::move(identified.row) }).accessibilityIdentifier(id);
        },
        ui::HAlign::leading, 0)
        .id(prefix + "list");
}

// Compares the locale and the time zone by identifier only. If row formatting comes to depend on
// another part of the calendar, it has to be added here, or lists that compare equal will keep
// showing old text.
bool sameCalendar(ActivityCalendar const& a, ActivityCalendar const& b)
{
    return a.localeId == b.localeId && a.timeZoneId == b.timeZoneId;
}

// The stored results as rows. A value: while the results are unchanged, a change elsewhere on the page leaves the
// list as it was.
struct DiagnosticsResultList {
    std::vector<InsertionDiagnostic> diagnostics;
    ActivityCalendar calendar;

    ui::View body() const
    {
        // The filtered copy is held by shared pointer because the lazy closures read it after
        // body() has returned, when rows come into view.
        auto const shown = std::make_shared<std::vector<InsertionDiagnostic> const>(
            InsertionDiagnostic::excludingOwnApplication(diagnostics));
        // A local copy, so that the row builder captures the calendar itself and not a pointer to
        // this value.
        auto const calendarUsed = calendar;
        return lazyRowsView<InsertionDiagnostic>(
            shown, "result-", [](InsertionDiagnostic const& diagnostic) { return diagnostic.id.uuidString(); },
            [calendarUsed](InsertionDiagnostic const& diagnostic) {
                return DiagnosticsPage::insertionResultRow(diagnostic, calendarUsed);
            });
    }
    friend bool operator==(DiagnosticsResultList const& a, DiagnosticsResultList const& b)
    {
        // Compares the unfiltered results, so a change to an entry that body() leaves out still
        // counts as a change.
        return a.diagnostics == b.diagnostics && sameCalendar(a.calendar, b.calendar);
    }
};

// The tested applications under their heading; nothing without one. A value, as the results' list.
struct DiagnosticsTestedApplications {
    std::vector<InsertionDiagnostic> diagnostics;
    ActivityCalendar calendar;

    ui::View body() const
    {
        using Capability = CapabilityMatrix::ApplicationCapability;
        // A matrix made just to group the results by application: nothing but its diagnostics is
        // set, so its other members hold their defaults and must not be read here.
        CapabilityMatrix matrix;
        matrix.insertionDiagnostics = diagnostics;
        auto const capabilities = std::make_shared<std::vector<Capability> const>(matrix.applicationCapabilities());
        if (capabilities->empty()) {
            return ui::emptyView();
        }
        auto const calendarUsed = calendar;
        return ui::column(
            { ui::text(componentText("diagnostics.row.testedApplications"))
                    .font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium))
                    .padding({ 14, 0, 2, 0 })
                    .id("tested-applications"),
                lazyRowsView<Capability>(
                    capabilities, "tested-",
                    [](Capability const& capability) { return DiagnosticsPage::testedApplicationRowId(capability); },
                    [calendarUsed](Capability const& capability) {
                        return DiagnosticsPage::testedApplicationRow(capability, calendarUsed);
                    }) },
            ui::HAlign::leading, 0);
    }
    friend bool operator==(DiagnosticsTestedApplications const& a, DiagnosticsTestedApplications const& b)
    {
        return a.diagnostics == b.diagnostics && sameCalendar(a.calendar, b.calendar);
    }
};

// An empty issue list means ready, and that one flag picks the tone, the symbol, the title and the
// card's style, so they cannot disagree. The detail line is worked out separately from the issues
// themselves.
ui::View readinessCard(std::vector<std::string> const& issues, std::function<void()> refresh)
{
    bool const ready = issues.empty();
    auto const tone = (ready ? DesignSystem::positive : DesignSystem::accent).resolved();
    auto const icon = ui::layered({ ui::shape(ui::Shape::rounded(12), tone.opacity(0.11)),
                                      ui::symbol(ready ? "checkmark.circle.fill" : "exclamationmark.triangle.fill")
                                          .font(ui::Font::system(22, ui::FontWeight::semibold))
                                          .foreground(tone) })
                          .frame(48, 48)
                          .id("readiness-icon");
    auto const texts = ui::column(
        { ui::text(componentText(ready ? "diagnostics.readiness.ready" : "diagnostics.readiness.actionNeeded"))
                .font(ui::Font::forStyle(ui::TextStyle::headline))
                .accessibilityIdentifier("readiness-title")
                .id("readiness-title"),
            diagnosticsCaption(DiagnosticsPage::readinessDetail(issues))
                .accessibilityIdentifier("readiness-detail")
                .id("readiness-detail") },
        ui::HAlign::leading, 4);
    auto const lead = ui::row({ icon, texts }, ui::VAlign::center, 14);
    // A function and not a view, because the button appears in both arrangements below; each call
    // makes a fresh one with the same id and action.
    auto const button = [refresh] {
        return ui::button(componentText("account.action.refresh"), refresh)
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved())
            .id("diagnostics-refresh");
    };
    // The wide form is tried first, with at least 12 points between text and button; when it does
    // not fit, the button moves under the text.
    auto const arranged = ui::firstFitting({ ui::row({ lead, ui::spacer(12), button() }, ui::VAlign::center, 0),
        ui::column({ lead, button() }, ui::HAlign::leading, 12) });
    return workspaceCard(arranged, ready).id("readiness-card");
}

std::string permissionActionTitle(DiagnosticsPage::PermissionAction action)
{
    switch (action) {
    case DiagnosticsPage::PermissionAction::allowMicrophone:
        return componentText("permission.action.allowMicrophone");
    case DiagnosticsPage::PermissionAction::allowAppleSpeech:
        return componentText("permission.action.allowAppleSpeech");
    case DiagnosticsPage::PermissionAction::allowAccessibility:
        break;
    }
    return componentText("diagnostics.action.allowAccessibility");
}

// Ids are fixed strings apart from the translated titles, so a button keeps its identity when the
// interface language changes.
std::string permissionActionId(DiagnosticsPage::PermissionAction action)
{
    switch (action) {
    case DiagnosticsPage::PermissionAction::allowMicrophone:
        return "permission-microphone";
    case DiagnosticsPage::PermissionAction::allowAppleSpeech:
        return "permission-speech";
    case DiagnosticsPage::PermissionAction::allowAccessibility:
        break;
    }
    return "permission-accessibility";
}

ui::View diagnosticsApplicationPanel(Model const& model, DiagnosticsPage::Facts const& facts)
{
    std::vector<ui::View> content { rowsView(DiagnosticsPage::applicationRows(facts), "application-row-") };
    // The buttons follow from the same facts as the rows above them, so what is offered matches
    // what is shown within one render. With nothing to ask for, the whole block is left out,
    // padding included.
    auto const actions = DiagnosticsPage::permissionActions(facts);
    if (!actions.empty()) {
        content.push_back(lineOrColumn(
            [model, actions] {
                std::vector<ui::View> buttons;
                for (auto const action : actions) {
                    // The handler owns the model pointer and a copy of the action, since it runs
                    // long after the loop variable and this function are gone.
                    buttons.push_back(ui::button(permissionActionTitle(action),
                        [model, action] { DiagnosticsPage::requestPermission(model, action); })
                                          .buttonStyle(ui::ButtonStyle::bordered)
                                          .id(permissionActionId(action)));
                }
                return buttons;
            },
            8)
                              .padding({ 12, 0, 0, 0 })
                              .id("permission-actions"));
    }
    return ui::View(Panel { componentText("diagnostics.panel.application.title"),
                        componentText("diagnostics.panel.application.subtitle"), ui::emptyView(),
                        ui::column(std::move(content), ui::HAlign::leading, 0) })
        .accessibilityIdentifier("panel-application")
        .id("panel-application");
}

// One matrix feeds both the fixed capability rows and the tested applications, so both describe
// the same moment. The second part gets just the diagnostics and the calendar, which lets it
// compare equal when other parts of the matrix change.
ui::View diagnosticsCapabilityPanel(LumoraModel& model, ActivityCalendar const& calendar)
{
    auto const matrix = DiagnosticsView::capabilityMatrix(model);
    std::vector<ui::View> content { rowsView(
        DiagnosticsPage::capabilityRows(matrix, *model.library().languageMode), "capability-row-") };
    content.push_back(ui::View(DiagnosticsTestedApplications { matrix.insertionDiagnostics, calendar }).id("tested"));
    return ui::View(Panel { componentText("diagnostics.panel.capability.title"),
                        componentText("diagnostics.panel.capability.subtitle"), ui::emptyView(),
                        ui::column(std::move(content), ui::HAlign::leading, 0) })
        .accessibilityIdentifier("panel-capability")
        .id("panel-capability");
}

ui::View diagnosticsServicesPanel(BackendHealthState const& health)
{
    std::vector<ui::View> content;
    // An existing answer takes precedence: its rows are shown even if an error is also set.
    // Without an answer, an error is shown cut to display length, and with neither the check
    // counts as still running.
    if (!health.backend) {
        auto const text = health.backendError ? DiagnosticsPage::shownText(*health.backendError)
                                              : componentText("settings.service.checking");
        content.push_back(diagnosticsCaption(text).accessibilityIdentifier("services-pending").id("services-pending"));
    } else {
        content.push_back(rowsView(DiagnosticsPage::serviceRows(*health.backend), "service-row-"));
        if (health.backend->showsDegradedRuntimeNote()) {
            content.push_back(diagnosticsCaption(componentText("diagnostics.service.degradedRuntimeNote"))
                                  .padding({ 10, 0, 0, 0 })
                                  .id("services-degraded-note"));
        }
    }
    return ui::View(
        Panel { componentText("diagnostics.panel.services.title"), componentText("diagnostics.panel.services.subtitle"),
            ui::emptyView(), ui::column(std::move(content), ui::HAlign::leading, 0) })
        .accessibilityIdentifier("panel-services")
        .id("panel-services");
}

// Each button records its own result through recordInsertionTestAnswer, which ignores the press if
// no test is waiting. The handlers hold copies of the page and the model pointer because they run
// after this render; only the yes answer is drawn as prominent.
ui::View answerButtons(DiagnosticsPage const& page, Model const& model)
{
    using Result = InsertionDiagnosticResult;
    return lineOrColumn(
        [page, model] {
            auto const answer = [page, model](char const* key, Result result, bool prominent, char const* id) {
                return ui::button(
                    componentText(key), [page, model, result] { page.recordInsertionTestAnswer(*model, result); })
                    .buttonStyle(prominent ? ui::ButtonStyle::prominent : ui::ButtonStyle::bordered)
                    .id(id);
            };
            return std::vector<ui::View> {
                answer("diagnostics.insertionTest.answerYes", Result::confirmedInserted, true, "insertion-answer-yes"),
                answer("diagnostics.insertionTest.answerNo", Result::notInserted, false, "insertion-answer-no"),
                answer("diagnostics.insertionTest.answerUnknown", Result::unknown, false, "insertion-answer-unknown"),
            };
        },
        8);
}

// The panel follows the test's stages by which fields are set: the status line when there is a
// status, the question and its answers while a target is pending. The start button is disabled
// both during the countdown and until the question is answered, so a new test cannot replace a
// target that still lacks its answer.
ui::View insertionTestPanel(DiagnosticsPage const& page, Model const& model)
{
    auto const& test = *page.insertionTest;
    auto const phrase = *page.insertionTestPhrase;
    std::vector<ui::View> content {
        diagnosticsCaption(componentText("diagnostics.insertionTest.hint", { { "phrase", phrase } }))
            .id("insertion-hint"),
        ui::button(componentText(test.insertionTestInProgress ? "diagnostics.insertionTest.preparing"
                                                              : "diagnostics.insertionTest.start"),
            [page] { page.requestInsertionTest(); })
            .buttonStyle(ui::ButtonStyle::prominent)
            .tint(DesignSystem::accent.resolved())
            .disabled(test.insertionTestInProgress || test.pendingInsertionTest.has_value())
            .id("insertion-start"),
    };
    if (test.insertionTestStatus) {
        content.push_back(diagnosticsCaption(*test.insertionTestStatus)
                              .accessibilityIdentifier("insertion-status")
                              .id("insertion-status"));
    }
    if (test.pendingInsertionTest) {
        content.push_back(
            ui::text(componentText("diagnostics.insertionTest.question",
                         { { "application", DiagnosticsPage::shownText(test.pendingInsertionTest->name) } }))
                .font(ui::Font::forStyle(ui::TextStyle::subheadline))
                .accessibilityIdentifier("insertion-question")
                .id("insertion-question"));
        content.push_back(answerButtons(page, model).id("insertion-answers"));
    }
    // Tells an empty history from a filled one; the clear button appears only in the second case,
    // and works on the model's stored tests, not on this page's progress.
    auto const& diagnostics = *model->insertion().insertionDiagnostics;
    if (diagnostics.empty()) {
        content.push_back(diagnosticsCaption(componentText("diagnostics.insertionTest.empty"))
                              .accessibilityIdentifier("insertion-empty")
                              .id("insertion-empty"));
    } else {
        content.push_back(ui::View(DiagnosticsResultList { diagnostics, page.calendar }).id("results"));
        content.push_back(ui::button(
            componentText("diagnostics.insertionTest.clear"), [model] { model->insertion().clearInsertionTests(); })
                              .buttonStyle(ui::ButtonStyle::bordered)
                              .id("insertion-clear"));
    }
    content.push_back(ui::View(OperationFeedback { *model->operationMessage }).id("insertion-feedback"));

    // The alert's binding captures the state itself and not the value read for this render, so it
    // sees and changes the current progress.
    auto const testState = page.insertionTest;
    ui::Binding<bool> const confirming([testState] { return testState->showingInsertionConfirmation; },
        [testState](bool shown) {
            // The state holds the whole test as one value, so changing one flag means copying the
            // latest value, editing it and setting it back. Writing back a copy taken at render
            // time would undo changes made since, such as a new countdown number.
            auto next = *testState;
            next.showingInsertionConfirmation = shown;
            testState.set(std::move(next));
        });
    // Cancel only lowers the flag through the binding. Confirm calls startInsertionTest, which
    // lowers the same flag while it starts the countdown.
    return ui::View(Panel { componentText("diagnostics.panel.insertionTests.title"),
                        componentText("diagnostics.panel.insertionTests.subtitle"), ui::emptyView(),
                        ui::column(std::move(content), ui::HAlign::leading, 12) })
        .alert(componentText("diagnostics.insertionTest.alertTitle"), confirming,
            { ui::button(
                  componentText("action.button.cancel"), [confirming] { confirming.set(false); },
                  ui::ButtonRole::cancel),
                ui::button(
                    componentText("diagnostics.insertionTest.alertConfirm"), [page] { page.startInsertionTest(); })
                    .id("insertion-confirm") },
            componentText("diagnostics.insertionTest.alertMessage", { { "phrase", phrase } }))
        .accessibilityIdentifier("panel-insertion-tests")
        .id("panel-insertion-tests");
}

// The page's refresh: as a task of the page, it ends with it. Its arguments are its own, kept in its frame.
Task<void> refreshTask(DiagnosticsPage page, Model model) { co_await page.refresh(std::move(model)); }

Task<void> countdownTask(DiagnosticsPage page, Model model, std::uint64_t countdown)
{
    // The page runs this task when it is first shown as well, with the counter still at 0;
    // returning here keeps that from starting a test nobody asked for.
    if (countdown == 0) {
        co_return;
    }
    try {
        // Waits on the model's main executor, which matters after the wait too: runInsertionTest
        // asserts that it runs there.
        co_await sleepFor(model->mainExecutor(), countdownDuration);
    } catch (CancelledError const&) {
        // Checked below: a wait cut short by anything else lets the test go on.
    }
    // Decides by the task's own stop token and not by the exception. If the page has gone or a
    // newer countdown has replaced this one, nothing may be typed; without this check, the
    // swallowed cancellation would lead straight to an insertion.
    auto const token = co_await currentStopToken();
    if (token.stop_requested()) {
        co_return;
    }
    page.runInsertionTest(*model);
}

} // namespace

std::string DiagnosticsPage::defaultInsertionTestPhrase() { return componentText("diagnostics.insertionTest.phrase"); }

Task<void> DiagnosticsPage::refresh(std::shared_ptr<LumoraModel> model) const
{
    // Order matters for consistency: the system's authorizations are read again first, then grants
    // are recorded, then the displayed status is refreshed. The callback in requestPermission
    // repeats the same three steps, so keep the two in line.
    auto& onboarding = model->onboarding();
    onboarding.refreshSystemAuthorizations();
    onboarding.recordGrantedPermissions();
    onboarding.refreshPermissionStatus();
    // Named, not built in the awaited call: the frame owns them across the suspension.
    std::function<void(BackendHealthState)> write
        = [binding = health.binding()](BackendHealthState state) { binding.set(std::move(state)); };
    // Copies the shared pointer, so the checks stay alive across the suspension even if the page's
    // state is dropped. The model is likewise held by this coroutine's parameter, which keeps the
    // reference passed below valid.
    auto checks = *healthChecks;
    co_await DiagnosticsView::refreshBackendHealth(*model, std::move(checks), std::move(write));
}

void DiagnosticsPage::copyDiagnosticReport(LumoraModel& model) const
{
    static BundleInfo const unknownBundle { builtInBundleIdentifier, "—", "—" };
    auto const* services = model.account().accountServices();
    DiagnosticsView::Sources sources { services ? services->bundle : unknownBundle };
    // The automation settings may be absent; the login service and launch agent then keep their
    // default values in the sources.
    if (auto const& settings = automation.get()->get(model)) {
        // Both are borrowed raw pointers into the settings, which must stay alive until the report
        // has been copied below.
        sources.loginService = settings->loginItemParts().service.get();
        sources.launchAgent = &settings->loginItemParts().launchAgent;
    }
    // Passes the last stored health answer without starting a check, so the report says what the
    // page currently shows, including an empty answer if none has arrived.
    DiagnosticsView::copyDiagnosticReport(model, *health, sources);
}

// Only raises the alert. Nothing is counted down or typed until startInsertionTest is called from
// the confirm button.
void DiagnosticsPage::requestInsertionTest() const
{
    auto next = *insertionTest;
    next.showingInsertionConfirmation = true;
    insertionTest.set(std::move(next));
}

void DiagnosticsPage::startInsertionTest() const
{
    // All the changes go into one copy and one set, so no render can see, for example, the alert
    // closed but the start button still enabled.
    auto next = *insertionTest;
    next.showingInsertionConfirmation = false;
    next.insertionTestInProgress = true;
    next.insertionTestStatus = componentText("diagnostics.insertionTest.countdown");
    // This is what launches the countdown: the page's task is keyed on the number, so going from 0
    // to 1, or from 1 to 2, starts countdownTask with the new value. A plain flag would not do,
    // since a second test has to differ from the first.
    next.countdown += 1;
    insertionTest.set(std::move(next));
}

// Ends the countdown in one of two ways: refused, with a status and no question, or attempted,
// with the target kept as pending so that the user is asked. Both clear the in-progress flag.
void DiagnosticsPage::runInsertionTest(LumoraModel& model) const
{
    model.mainExecutor().assertCurrent();
    auto const& desktop = model.insertion().insertionDesktop;
    std::optional<FocusedApplication> frontmost;
    if (desktop) {
        frontmost = FocusedApplication::frontmost(desktop->access.workspace);
    }
    // Without a desktop, or with no application reported in front, the target gets a translated
    // placeholder name and no bundle identifier, so the steps below have something to test and to
    // show.
    auto const target = frontmost.value_or(
        FocusedApplication { componentText("diagnostics.insertionTest.unknownApplication"), std::nullopt });
    auto next = *insertionTest;
    next.insertionTestInProgress = false;
    // Refuses before anything is inserted. Clearing the pending target hides the question, and
    // with the in-progress flag down the start button becomes usable again.
    if (!InsertionDiagnostic::isExternalApplication(target.name, target.bundleIdentifier)) {
        next.pendingInsertionTest = std::nullopt;
        next.insertionTestStatus = componentText("diagnostics.insertionTest.noTargetField");
        insertionTest.set(std::move(next));
        return;
    }
    // Without a desktop to reach nothing can be typed: the question is still asked, as for a failed insertion.
    auto const result = desktop && desktop->inserter ? desktop->inserter->insert(
                            *insertionTestPhrase, *model.insertion().restoreClipboard, std::nullopt, std::nullopt)
                                                     : TextInsertionResult::failed;
    // The target is kept whatever the inserter returned; its result only selects the status text.
    // Whether the phrase really arrived is for the user to say, and that answer is what is stored.
    next.pendingInsertionTest = target;
    next.insertionTestStatus = insertionSentStatus(result);
    insertionTest.set(std::move(next));
}

void DiagnosticsPage::recordInsertionTestAnswer(LumoraModel& model, InsertionDiagnosticResult answer) const
{
    auto next = *insertionTest;
    // With no target waiting there is nothing to attach the answer to, so a second press handled
    // after the first has no effect and one test yields one record.
    if (!next.pendingInsertionTest) {
        return;
    }
    // Must come before the reset below, because it reads the target from the same copy. Clearing
    // it then removes the question and enables the start button.
    model.library().recordInsertionDiagnostic(*next.pendingInsertionTest, answer);
    next.pendingInsertionTest = std::nullopt;
    next.insertionTestStatus = componentText("diagnostics.insertionTest.recorded");
    insertionTest.set(std::move(next));
}

void DiagnosticsPage::requestPermission(std::shared_ptr<LumoraModel> const& model, PermissionAction action)
{
    auto& onboarding = model->onboarding();
    // Accessibility has no completion callback here, so this path returns without scheduling a
    // refresh; the rows catch up when the permissions are next read, for instance by the page's
    // refresh.
    if (action == PermissionAction::allowAccessibility) {
        onboarding.requestAccessibilityAccess();
        return;
    }
    // The answer comes on the system's thread; a closed window does not keep the model alive for it.
    auto& main = model->mainExecutor();
    std::weak_ptr<LumoraModel> const weak = model;
    // Shared by both requests. It drops the answer's value and only posts to the main executor,
    // where the model reads the real authorizations again, so a denial and a grant take the same
    // path.
    auto const answered = [&main, weak] {
        main.post([weak] {
            if (auto const alive = weak.lock()) {
                alive->onboarding().refreshSystemAuthorizations();
                alive->onboarding().recordGrantedPermissions();
                alive->onboarding().refreshPermissionStatus();
            }
        });
    };
    if (action == PermissionAction::allowMicrophone) {
        onboarding.systemPermissions->requestMicrophoneAccess([answered](bool) { answered(); });
    } else {
        onboarding.systemPermissions->requestSpeechRecognition(
            [answered](permissions::AuthorizationStatus) { answered(); });
    }
}

ui::View DiagnosticsPage::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // A copy for the handlers and tasks below, which run after this call and must not hold a
    // pointer to the page value being rendered.
    auto const self = *this;
    // Read once per render and shared by the readiness card and the application panel, so the two
    // cannot contradict each other.
    auto const facts = DiagnosticsPage::facts(*model, *automation.get());
    auto const issues
        = DiagnosticsView::readinessIssues(facts.microphoneGranted, facts.provider, facts.speechPermissionSatisfied());
    // Captures just the counter's state. A press raises it by one, which is enough to restart the
    // refresh task; the button never calls refresh itself.
    auto const refreshes = refreshRequests;
    std::vector<ui::View> content {
        readinessCard(issues, [refreshes] { refreshes.set(*refreshes + 1); }),
        diagnosticsApplicationPanel(model, facts),
        diagnosticsCapabilityPanel(*model, calendar),
        diagnosticsServicesPanel(*health),
        insertionTestPanel(self, model),
        diagnosticsCaption(componentText("diagnostics.report.privacy")).id("diagnostics-privacy"),
    };
    auto const copy = ui::button(
        componentText("diagnostics.action.copyFullReport"), [self, model] { self.copyDiagnosticReport(*model); })
                          .buttonStyle(ui::ButtonStyle::bordered)
                          .id("diagnostics-copy-report");
    auto page = ui::View(ProductPage { componentText("nav.section.diagnostics"),
        componentText("diagnostics.page.subtitle"), "stethoscope", copy, ui::group(std::move(content)) });
    auto& main = model->mainExecutor();
    // Keyed on the counter, so the page refreshes when it first appears, with the counter at 0,
    // and again after each press.
    page = ui::task(page, main, *refreshRequests, [self, model] { return refreshTask(self, model); });
    // A separate task with its own key: pressing refresh during a countdown changes only the other
    // key and leaves the wait alone. The number is captured by value, so the task gets the
    // countdown it was started for.
    page = ui::task(page, main, insertionTest->countdown,
        [self, model, countdown = insertionTest->countdown] { return countdownTask(self, model, countdown); });
    return page.accessibilityIdentifier("page-diagnostics").id("page-diagnostics");
}

} // namespace lumora
