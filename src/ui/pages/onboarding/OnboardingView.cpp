// The first-run flow's frame: side panel or compact bar, progress header, title block, the step's page, navigation,
// and the work that keeps the permission grants fresh while it shows.
#include "ui/pages/onboarding/OnboardingView.hpp"

#include <algorithm>
#include <chrono>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/TaskModifier.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"
#include "ui/pages/onboarding/OnboardingReadiness.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/pages/onboarding/detail/OnboardingPages.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using Model = std::shared_ptr<LumoraModel>;

// Drives the counter and the number of track shares. The spoken progress label passes its own "6",
// so a change in the number of steps has to reach both.
constexpr int stepCount = 6;

// Counts from 1: a step with the underlying value 2 shows as 3/6. This and the two functions below
// hold only while the enumerators are consecutive and in flow order.
int stepNumber(OnboardingStep step) { return static_cast<int>(step) + 1; }

// The last step is caught before the cast, so no value past the enumerators is made. The empty
// result also tells `advance` to complete the flow and `navigation` to give the finish hint.
std::optional<OnboardingStep> nextStep(OnboardingStep step)
{
    if (step == OnboardingStep::cloudOption)
        return std::nullopt;
    return static_cast<OnboardingStep>(static_cast<int>(step) + 1);
}

// Empty on the first step, which is why that step gets no back button and `goBack` does nothing
// there.
std::optional<OnboardingStep> previousStep(OnboardingStep step)
{
    if (step == OnboardingStep::promise)
        return std::nullopt;
    return static_cast<OnboardingStep>(static_cast<int>(step) - 1);
}

// The step's raw value is part of the catalog key: for a raw value `x` and the part "subtitle" the
// key is "onboarding.step.x.subtitle". Renaming a raw value therefore means renaming its catalog
// entries.
std::string stepKey(OnboardingStep step, char const* part)
{
    return "onboarding.step." + std::string(rawValue(step)) + "." + part;
}

// Worked out anew for each caller. `flowColumn` uses it to colour the progress header and
// `navigation` to word the button, so both follow the model's present facts and no cached verdict
// can go stale.
OnboardingStepReadiness readiness(LumoraModel& model)
{
    return onboardingReadiness(*model.onboarding().onboardingStep, model.onboarding().onboardingFacts());
}

ui::View flowBrandMark(ui::Font font)
{
    return ui::row({ ui::symbol("waveform").foreground(DesignSystem::accent.resolved()).accessibilityHidden(),
                       ui::text(onboarding::tr("Orvalin")).font(font) },
        ui::VAlign::center, 8)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

ui::View sidePanel()
{
    ui::Frame panel;
    // `OnboardingFrame` uses the same 340 to divide the window, so the two change together. The
    // padding is applied inside this frame: 340 less 44 on either side leaves 252 for the content.
    panel.width = 340;
    panel.maxHeight = ui::kInfinity;
    panel.alignment = ui::Alignment::topLeading();
    auto const big = ui::symbol("waveform")
                         .font(ui::Font::system(88, ui::FontWeight::medium))
                         .foreground(DesignSystem::accent.resolved())
                         .frame(ui::filling())
                         .accessibilityHidden();
    return ui::column({ flowBrandMark(ui::Font::forStyle(ui::TextStyle::title2).weighted(ui::FontWeight::bold)), big },
        ui::HAlign::leading, 20)
        .padding(44)
        .frame(panel)
        .background(ui::color(DesignSystem::workspaceBackground.resolved()))
        .id("onboarding-side-panel");
}

ui::View compactBar()
{
    ui::Frame bar;
    bar.maxWidth = ui::kInfinity;
    // The same 60 is what `OnboardingFrame` takes off the window height for the scroll area below;
    // a change to one alone would leave a gap or an overlap.
    bar.height = 60;
    return ui::row({ flowBrandMark(ui::Font::forStyle(ui::TextStyle::headline)), ui::spacer() }, ui::VAlign::center, 8)
        .padding({ 0, 28, 0, 28 })
        .frame(bar)
        .background(ui::color(DesignSystem::workspaceBackground.resolved()))
        .id("onboarding-compact-bar")
        .frame(bar);
}

// Readiness recolours the whole filled part of the track and the counter, not just the share of
// the current step.
ui::View progressHeader(OnboardingStep step, bool ready)
{
    auto const title = onboardingStepTitle(step);
    auto const number = stepNumber(step);
    auto const state = ready ? DesignSystem::positive.resolved() : DesignSystem::secondaryText.resolved();
    auto const fill = ready ? DesignSystem::positive.resolved() : DesignSystem::accent.resolved();
    auto const topRow = ui::row(
        { ui::text(title).font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::semibold)),
            ui::spacer(),
            ui::text(std::to_string(number) + "/" + std::to_string(stepCount))
                .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
                .foreground(state)
                .id("onboarding-counter") },
        ui::VAlign::center, 8);
    // One equal share of the track per step, so that the fill is its fraction of whatever width the track gets: a
    // width measured for it could differ from the one it is drawn at.
    std::vector<ui::View> steps;
    // Shares past the current step are drawn clear, not left out, so they still take their width:
    // on step 3 three of six are filled, which is half the track.
    for (int at = 1; at <= stepCount; ++at) {
        steps.push_back(ui::shape(ui::Shape::rectangle(), at <= number ? fill : ui::Color::clear())
                            .frame(ui::filling())
                            .id("onboarding-progress-step-" + std::to_string(at)));
    }
    // The shares are plain rectangles without gaps; clipping the row to the capsule rounds only
    // the outer ends of the track.
    auto const capsule = ui::Shape::capsule(true);
    auto const bar = ui::row(std::move(steps), ui::VAlign::center, 0)
                         .background(DesignSystem::primary.resolved().opacity(0.08), capsule)
                         .clip(capsule)
                         .frame(std::nullopt, 6)
                         .accessibilityHidden();
    // Title, counter and track are read as one element. The track is hidden and the label spells
    // out the position, so "3/6" is not read as bare digits.
    return ui::column({ topRow, bar }, ui::HAlign::leading, 8)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine)
        .accessibilityLabel(onboarding::tr("onboarding.progress.stepLabel", { std::to_string(number), "6", title }))
        .accessibilityValue(onboarding::tr(ready ? "onboarding.progress.completed" : "onboarding.state.inProgress"))
        .id("onboarding-progress");
}

// The first step has a headline of its own, while its progress header keeps the step title; on the
// other steps the same title stands in both places.
ui::View stepTitleBlock(OnboardingStep step, double headlineSize)
{
    auto const headline
        = step == OnboardingStep::promise ? onboarding::tr("onboarding.promise.headline") : onboardingStepTitle(step);
    return ui::column({ onboarding::wrapping(ui::text(headline)
                                                 .font(ui::Font::system(headlineSize, ui::FontWeight::semibold))
                                                 .tracking(-0.8)
                                                 .accessibilityTrait("header")
                                                 .id("onboarding-headline")),
                          onboarding::wrapping(ui::text(onboardingStepSubtitle(step))
                                                   .foreground(DesignSystem::secondaryText.resolved())
                                                   .id("onboarding-subtitle")) },
        ui::HAlign::leading, 12);
}

// On the account step with the embedded form, Return belongs to the form's submit button alone.
bool embedsSignInForm(LumoraModel& model)
{
    // All three conditions are needed. While a session is being restored, or once an account email
    // is known, this is false and the forward button takes Return again.
    return *model.onboarding().onboardingStep == OnboardingStep::account && !*model.account().isRestoringSession
        && !model.account().accountEmail->has_value();
}

// Stacks the forward button, what skipping costs and the way back. The forward button has no
// disabled state here; an unready step only changes its wording and adds the reason below it.
ui::View navigation(Model const& model)
{
    auto const step = *model->onboarding().onboardingStep;
    auto const ready = readiness(*model);
    auto const title = onboarding::tr(ready.primaryActionKey);
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    // The handler keeps the model alive and lets `advance` read the step when the button is
    // pressed, so it does not rely on the step seen while drawing.
    auto primary = ui::button(ui::text(title).frame(wide), [model] { OnboardingView::advance(*model); })
                       .buttonStyle(ui::ButtonStyle::prominent)
                       .controlSize(ui::ControlSize::large)
                       .tint(DesignSystem::accent.resolved())
                       .accessibilityLabel(title)
                       .accessibilityHint(onboarding::tr(
                           nextStep(step) ? "onboarding.navigation.nextHint" : "onboarding.navigation.finishHint"))
                       .id("onboarding-primary");
    // With two claims on Return, pressing it in the sign-in form could leave the step instead of
    // submitting the form.
    if (!embedsSignInForm(*model))
        primary = primary.defaultAction();
    std::vector<ui::View> rows { primary };
    if (ready.skipReasonKey) {
        rows.push_back(onboarding::wrapping(ui::text(onboarding::tr(*ready.skipReasonKey))
                                                .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                .foreground(DesignSystem::secondaryText.resolved())
                                                .id("onboarding-skip-reason")));
    }
    // Names the step it leads to, not the current one: on step 3 the spoken label gets the number
    // 2 and the title of step 2.
    if (auto previous = previousStep(step)) {
        auto const previousTitle = onboardingStepTitle(*previous);
        rows.push_back(ui::button(onboarding::tr("onboarding.navigation.back", { previousTitle }),
            [model] { OnboardingView::goBack(*model); })
                           .buttonStyle(ui::ButtonStyle::plain)
                           .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
                           .foreground(DesignSystem::accent.resolved())
                           .accessibilityLabel(onboarding::tr("onboarding.navigation.backLabel",
                               { std::to_string(stepNumber(*previous)), previousTitle }))
                           .accessibilityHint(onboarding::tr("onboarding.navigation.backHint"))
                           .id("onboarding-back"));
    }
    return ui::column(std::move(rows), ui::HAlign::leading, 8);
}

// Puts one step together in reading order: progress, title block, the step's page, navigation.
// `visible` is the space left for the column, not the size of the window.
ui::View flowColumn(Model const& model, OnboardingLayout const& layout, ui::Size visible)
{
    auto const step = *model->onboarding().onboardingStep;
    bool const ready = readiness(*model).isReady;
    std::vector<ui::View> children { progressHeader(step, ready), stepTitleBlock(step, layout.headlineSize),
        onboarding::stepPage(model, step), navigation(model) };
    // Added after the navigation, so on the permissions step the footnote stands below the
    // buttons.
    if (step == OnboardingStep::permissions) {
        children.push_back(onboarding::wrapping(ui::text(onboarding::tr("onboarding.permissions.footnote"))
                                                    .font(ui::Font::forStyle(ui::TextStyle::caption2))
                                                    .foreground(DesignSystem::secondaryText.resolved())
                                                    .id("onboarding-footnote")));
    }
    ui::Frame limit;
    // Limits the content before the padding is added: in the wide layout the padded column reaches
    // at most 600 + 2 * 54 = 708, in the compact one 600 + 2 * 28 = 656.
    limit.maxWidth = 600;
    limit.alignment = ui::Alignment::leading();
    // The scroll area's width, not the window's: a scroll bar beside the column takes its share.
    ui::Frame centred;
    centred.maxWidth = ui::kInfinity;
    // A minimum, not a fixed height: a short page still fills the visible area, and a long one
    // grows past it and scrolls.
    centred.minHeight = visible.height;
    return ui::column(std::move(children), ui::HAlign::leading, 28)
        .frame(limit)
        .padding({ layout.paddingV, layout.paddingH, layout.paddingV, layout.paddingH })
        .frame(centred)
        .id("onboarding-column");
}

// The scrolling column, evaluated as a view of its own so that its colours follow the appearance.
struct FlowScroll {
    Model model;
    OnboardingLayout layout;
    // What remains beside the side panel or under the compact bar. It sizes the scroll area and is
    // also the least height of the column inside it.
    ui::Size visible;
    ui::View body() const
    {
        return ui::scroll(flowColumn(model, layout, visible))
            .frame(visible.width, visible.height)
            .id("onboarding-scroll");
    }
};

// The frame for one window size. Sizes are given explicitly: the page stretches nothing through the layers around
// them.
struct OnboardingFrame {
    Model model;
    ui::Size size;
    ui::View body() const
    {
        auto const layout = onboardingLayout(size);
        if (layout.compact) {
            // A window of 1000 by 700 leaves 640 under the bar. The floor at zero keeps the height
            // from going negative when the window is shorter than the bar.
            double const below = std::max(0.0, size.height - 60);
            return ui::column(
                { compactBar().frame(size.width, 60), ui::View(FlowScroll { model, layout, { size.width, below } }) },
                ui::HAlign::center, 0)
                .frame(size.width, size.height);
        }
        // A window of 1280 by 800 leaves 940 for the column. The wide layout begins at a width of
        // 1120, so the column has at least 780 here.
        double const mainWidth = std::max(0.0, size.width - 340);
        return ui::row(
            { sidePanel().frame(340, size.height), ui::View(FlowScroll { model, layout, { mainWidth, size.height } }) },
            ui::VAlign::center, 0)
            .frame(size.width, size.height);
    }
};

} // namespace

std::string onboardingStepTitle(OnboardingStep step) { return title(step); }

std::string onboardingStepSubtitle(OnboardingStep step) { return onboarding::tr(stepKey(step, "subtitle")); }

OnboardingLayout onboardingLayout(ui::Size window)
{
    // Either measure is enough: 1400 by 700 is compact for its height alone. The comparisons are
    // strict, so exactly 1120 by 760 is still wide and gets the struct's default measures.
    bool const compact = window.width < 1120 || window.height < 760;
    return compact ? OnboardingLayout { true, 26, 28, 28 } : OnboardingLayout {};
}

// The two halves differ in freshness: the microphone is queried on the call, while Accessibility
// is the value the model holds and is as recent as its last refresh. A result of 2 is what `body`
// and `pollPermissions` take as complete.
int OnboardingView::grantedPermissionCount(LumoraModel& model)
{
    auto& onboarding = model.onboarding();
    bool const microphone
        = onboarding.systemPermissions->microphoneStatus() == permissions::AuthorizationStatus::authorized;
    return (microphone ? 1 : 0) + (*onboarding.accessibilityGranted ? 1 : 0);
}

// Reads the step from the model, not from the caller, so pressing twice moves on from wherever the
// first press led.
void OnboardingView::advance(LumoraModel& model)
{
    auto& onboarding = model.onboarding();
    if (auto next = nextStep(*onboarding.onboardingStep))
        onboarding.setOnboardingStep(*next);
    else
        onboarding.completeOnboarding();
}

void OnboardingView::goBack(LumoraModel& model)
{
    if (auto previous = previousStep(*model.onboarding().onboardingStep))
        model.onboarding().setOnboardingStep(*previous);
}

// Covers a grant changed in the system settings while the app was in the background, without
// waiting for the next polling pass. The authorizations are refreshed first; recording before that
// could work from earlier answers.
void OnboardingView::refreshPermissions(LumoraModel& model)
{
    model.onboarding().refreshSystemAuthorizations();
    model.onboarding().recordGrantedPermissions();
    model.onboarding().refreshPermissionStatus();
}

void OnboardingView::recordTrialTranscript(LumoraModel& model, std::string const& text)
{
    // The transcript belongs to the model's dictation, so it can change on any step; changes seen
    // elsewhere are dropped. An empty text is passed on like any other.
    if (*model.onboarding().onboardingStep == OnboardingStep::firstDictation)
        model.onboarding().setOnboardingTrialTranscript(text);
}

// Takes the pointer by value on purpose: the coroutine's frame owns a share of the model, which
// stays alive across each suspension. A reference could dangle once the caller has returned.
Task<void> OnboardingView::pollPermissions(std::shared_ptr<LumoraModel> model)
{
    // With both granted there is nothing to wait for, so the run ends before its first sleep.
    if (grantedPermissionCount(*model) == 2)
        co_return;
    auto const token = co_await currentStopToken();
    // The count is not looked at again inside the loop, so a grant alone does not end it; it runs
    // until a stop is requested.
    while (!token.stop_requested()) {
        try {
            // Sleeps before it reads: the refresh on appearance has already covered the start, so
            // the first pass comes 0.8 s later.
            co_await sleepFor(model->mainExecutor(), std::chrono::milliseconds(800));
        } catch (CancelledError const&) {
            // A sleep cut short is no error: the check below ends the run.
        }
        // The loop condition was tested before the sleep. Without this second test a run cancelled
        // while sleeping would still refresh the model once more.
        if (token.stop_requested())
            co_return;
        // Reads the three answers, records the granted ones and follows a grant seen here first.
        model->onboarding().refreshPermissionGrants();
    }
}

ui::View OnboardingView::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Taken while the view is built and handed to the task at the end, which ties the polling to
    // the state of the grants.
    bool const bothGranted = grantedPermissionCount(*model) == 2;
    auto content
        = ui::sizeReader([model](ui::Size size) {
              return ui::View(OnboardingFrame { model, size });
          })
              .frame(ui::filling())
              .background(ui::color(DesignSystem::canvas.resolved()))
              .foreground(DesignSystem::primary.resolved())
              .onAppear([model] { refreshPermissions(*model); })
              .onChange<ui::ScenePhase>(ui::environment(ui::env::scenePhase),
                  [model](ui::ScenePhase const&, ui::ScenePhase const& phase) {
                      // Only the turn to active matters; leaving that phase refreshes nothing.
                      if (phase == ui::ScenePhase::active)
                          refreshPermissions(*model);
                  })
              .onChange<std::string>(*model->dictation().transcript,
                  [model](std::string const&, std::string const& text) { recordTrialTranscript(*model, text); })
              .id("onboarding")
              .frame(ui::filling());
    // Since the polling loop does not test the count itself, `bothGranted` is passed along with
    // the task; a run that starts with it true returns at its first check.
    return ui::task(content, model->mainExecutor(), bothGranted, [model] { return pollPermissions(model); });
}

} // namespace lumora
