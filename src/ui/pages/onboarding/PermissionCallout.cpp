/*
 * Builds the callout for a missing permission: a head with the sentence and the request button
 * and, when asked for, an animated guide below. The callout's body reads the model and the
 * environment, decides whether the button leads to settings and whether the guide may move, and
 * hands both down as plain values. In the guide section a ticker advances the clock; show() then
 * publishes the cursor's place and replaces the drawn moment only when the picture differs. When
 * animation stops, rest() brings clock, place and picture to the same still moment.
 */
#include "ui/pages/onboarding/PermissionCallout.hpp"

#include <chrono>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/OnboardingPermissionStatus.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Ticker.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/FilledShape.hpp"
#include "ui/pages/onboarding/PermissionGuideView.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using namespace std::chrono_literals;
using onboarding::tr;

// The phases last 1.1, 0.45 and 1.7 s, so at this step they take 22, 9 and 34 ticks, 65 for the
// loop of 3.25 s.
constexpr auto kTick = 50ms;

// The permission's status, read so that a refresh the model publishes renders the callout again.
OnboardingPermissionStatus observedStatus(LumoraModel& model, MacPermission permission)
{
    auto& onboarding = model.onboarding();
    switch (permission) {
    case MacPermission::accessibility:
        break; // its status reads the published grant itself
    // The value read here is discarded; only the act of reading counts, and the status returned
    // comes from permissionStatus() below.
    case MacPermission::microphone:
        (void)*onboarding.microphoneStatus;
        break;
    case MacPermission::speechRecognition:
        (void)*onboarding.speechRecognitionStatus;
        break;
    }
    return onboarding.permissionStatus(permission);
}

// A press calls requestPermission() in both cases; `opensSettings` changes only the title and the
// hint.
ui::View requestButton(std::shared_ptr<LumoraModel> const& model, MacPermission permission, bool opensSettings)
{
    auto const titled = actionTitle(permission, opensSettings);
    auto const hint = opensSettings ? calloutDetail(permission, uiLanguageCode())
                                    : tr("permission.callout.requestHint", { title(permission) });
    return ui::button(titled, [model, permission] { model->onboarding().requestPermission(permission); })
        .buttonStyle(ui::ButtonStyle::prominent)
        .tint(DesignSystem::accent.resolved())
        .font(ui::Font::system(11))
        .accessibilityLabel(titled)
        .accessibilityHint(hint);
}

// Whether two moments of the guide draw the same but for the cursor's place: the step's text, the switch and the
// press.
bool drawsSame(PermissionGuideDemo const& a, PermissionGuideDemo const& b)
{
    using Phase = PermissionGuideDemo::Phase;
    // The phase test is needed because the end of toggling and done both have the switch on and
    // the cursor up, yet their step texts differ. Between pointing at 0.05 s and at 0.10 s nothing
    // here changes; between toggling at 0.20 s and at 0.25 s the press and the switch both do.
    return (a.phase == Phase::done) == (b.phase == Phase::done) && a.switchOn() == b.switchOn()
        && a.cursorPressed() == b.cursorPressed();
}

// The guide at one moment, equal to another that draws the same: the guide view draws from the switch and the press,
// and its cursor reads its place itself, so the ticks between two changes of the switch or the press keep it whole.
struct GuideMoment {
    MacPermission permission;
    PermissionGuideDemo demo;
    std::shared_ptr<PermissionGuideCursorPlace const> cursorPlace;

    ui::View body() const { return PermissionGuideView { permission, demo, 26, cursorPlace }; }
    // Leaves the phase out, since the step's text is drawn by GuideStep. The place compares by
    // pointer, so an offset published inside it keeps two moments equal.
    friend bool operator==(GuideMoment const& a, GuideMoment const& b)
    {
        return a.permission == b.permission && a.demo.switchOn() == b.demo.switchOn()
            && a.demo.cursorPressed() == b.demo.cursorPressed() && a.cursorPlace == b.cursorPlace;
    }
};

// The step above the guide, kept whole while the cursor travels.
struct GuideStep {
    bool done = false;

    ui::View body() const
    {
        return ui::text(tr(done ? "permission.guide.stepDone" : "permission.guide.stepToggle"))
            .font(ui::Font::system(11, ui::FontWeight::medium))
            .foreground((done ? DesignSystem::positive : DesignSystem::secondaryText).resolved())
            .accessibilityHidden();
    }
    friend bool operator==(GuideStep const&, GuideStep const&) = default;
};

// The place is written on each call, because drawsSame() ignores the offset. `demo` can therefore
// lag behind the clock: through the whole of pointing it keeps the moment at which that phase
// began.
void show(PermissionGuideDemo const& moment, ui::State<PermissionGuideDemo> const& demo,
    ui::State<std::shared_ptr<PermissionGuideCursorPlace>> const& place)
{
    (*place)->offset = moment.cursorOffset();
    if (!drawsSame(moment, *demo))
        demo.set(moment);
}

// Resets the clock as well as the picture, so that a resumed guide starts a fresh loop: the next
// tick takes done from 1.7 to 1.75 s, which wraps to pointing at 0.05 s.
void rest(ui::State<std::shared_ptr<PermissionGuideDemo>> const& clock, ui::State<PermissionGuideDemo> const& demo,
    ui::State<std::shared_ptr<PermissionGuideCursorPlace>> const& place)
{
    **clock = PermissionGuideDemo::resting;
    show(PermissionGuideDemo::resting, demo, place);
}

} // namespace

ui::View PermissionCallout::body() const
{
    using namespace onboarding;
    auto const model = ui::environmentObject<LumoraModel>();
    // Accessibility goes to settings whatever its status, so the status is not even read for it.
    // The other permissions are asked for in place only while undetermined; once answered, they
    // lead to settings too.
    bool const opensSettings = permission == MacPermission::accessibility
        || observedStatus(*model, permission) != OnboardingPermissionStatus::notDetermined;
    bool const animates = showsGuide && !ui::environment(ui::env::reduceMotion)
        && ui::environment(ui::env::controlActiveState) != ui::ControlActiveState::inactive;
    std::vector<ui::View> parts { PermissionCalloutHead { permission, blockedAction, opensSettings } };
    if (showsGuide)
        parts.push_back(ui::View(PermissionGuideSection { permission, animates }).id("guide"));
    auto const shape = ui::Shape::rounded(12, true);
    // Without chrome the same modifiers stay, with no padding and clear colours.
    return stretched(ui::column(std::move(parts), ui::HAlign::leading, 12).padding(chrome ? 16 : 0))
        .background(FilledShape { shape, chrome ? DesignSystem::raisedSurface.resolved() : ui::Color::clear() })
        .clip(shape)
        .stroke(shape, chrome ? DesignSystem::hairline.resolved() : ui::Color::clear(), 0.5)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain);
}

ui::View PermissionCalloutHead::body() const
{
    using namespace onboarding;
    auto const model = ui::environmentObject<LumoraModel>();
    auto const sentence = wrapping(ui::text(blockedMessage(permission, blockedAction, uiLanguageCode()))
                                       .font(ui::Font::system(13))
                                       .foreground(DesignSystem::primary.resolved()));
    auto const label = stretched(ui::label(sentence, std::string(symbolName(permission)))
                                     .font(ui::Font::system(13, ui::FontWeight::medium))
                                     .foreground(DesignSystem::accentText.resolved()));
    auto const button = requestButton(model, permission, opensSettings);
    // The same label and button serve both arrangements: side by side if that fits, else the
    // button under the sentence.
    return ui::firstFitting({ ui::row({ label, ui::spacer(12), button }, ui::VAlign::center, 12),
        ui::column({ label, button }, ui::HAlign::leading, 8) });
}

ui::View PermissionGuideSection::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Taken from the drawn moment and not from the clock, whose moves render nothing.
    bool const done = demo->phase == PermissionGuideDemo::Phase::done;
    auto const content
        = ui::column({ GuideStep { done }, GuideMoment { permission, *demo, *cursorPlace } }, ui::HAlign::leading, 8)
              .onChange<bool>(animates,
                  [clock = clock, demo = demo, place = cursorPlace](bool const&, bool const& now) {
                      // Only the stop needs work; when animation starts, the ticker goes on from
                      // where the clock stands.
                      if (!now)
                          rest(clock, demo, place);
                  })
              .onAppear([clock = clock, demo = demo, place = cursorPlace, animates = animates] {
                  // A section that begins still is put at rest here, since its states start in
                  // pointing with the switch off.
                  if (!animates)
                      rest(clock, demo, place);
              });
    // A still guide's tick changes nothing, so it renders nothing.
    return ui::Ticker { content, &model->mainExecutor(), kTick,
        [clock = clock, demo = demo, place = cursorPlace, animates = animates] {
            if (!animates)
                return;
            // A reference into the shared demo, so the clock moves in place without setting the
            // state that holds it.
            auto& now = **clock;
            // Advances by the nominal tick, not by measured time: a late tick slows the guide down
            // and makes no phase jump.
            now.advance(std::chrono::duration<double>(kTick).count());
            show(now, demo, place);
        } };
}

} // namespace lumora
