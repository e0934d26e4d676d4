/*
 * Drives the floating dictation panel: makes it on the first show, places it, fades it in and out,
 * and changes the shared state that the hosted view draws. Positions are saved per screen as
 * fractions of the free space. isPositioningPanel_ is raised around placements made here so that
 * windowDidMove does not save them as the user's, and isHiding_ lets a new show or a failure
 * overrule a fade-out under way. Deferred callbacks reach the controller through a weak pointer to
 * self_, which expires with it.
 */
#include "overlay/DictationOverlayController.hpp"

#include <algorithm>

#include "audio/DictationLevelMeter.hpp"
#include "overlay/OverlayView.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "system/ShortcutPreferences.hpp"

namespace lumora {
namespace {

double clampedFraction(double value) { return value <= 0 ? 0 : value > 1 ? 1 : value; }

std::string dictationShortcutText(UserDefaults& defaults)
{
    auto const shortcuts = ShortcutPreferences { defaults }.loadDictationShortcuts();
    return shortcuts.empty() ? GlobalShortcut::defaultDictation().displayName() : shortcuts.front().displayName();
}

} // namespace

// self_ wraps the raw pointer in a shared one so that callbacks can test whether the controller
// still exists. Locking it does not keep the controller alive.
DictationOverlayController::DictationOverlayController(Services services)
    : services_(std::move(services))
    , state_(std::make_shared<DictationOverlayState>(services_.defaults))
    , self_(std::make_shared<DictationOverlayController*>(this))
{
}

DictationOverlayController::~DictationOverlayController()
{
    cancelFailureDismissal();
    if (panel_) {
        // The panel must not be left with a delegate that is being destroyed.
        panel_->setDelegate(nullptr);
    }
}

ui::Size DictationOverlayController::panelSize() const { return lumora::panelSize(*state_->style); }

std::string DictationOverlayController::positionKeyPrefix(appkit::Screen const& screen)
{
    // A display numbered 3 gives "orvalin.overlay.3", to which callers add ".x" and ".y"; a screen
    // without a number is told by its name.
    return "orvalin.overlay." + (screen.displayNumber ? std::to_string(*screen.displayNumber) : screen.localizedName);
}

std::optional<appkit::Screen> DictationOverlayController::targetScreen() const
{
    // A visible panel stays on its own screen. Otherwise the screen under the mouse is taken, then
    // the main one, which may also be absent.
    if (panel_ && panel_->isVisible()) {
        if (auto screen = panel_->screen()) {
            return screen;
        }
    }
    auto const mouse = services_.screens.mouseLocation();
    for (auto const& screen : services_.screens.screens()) {
        if (appkit::mouseInRect(mouse, screen.frame)) {
            return screen;
        }
    }
    return services_.screens.mainScreen();
}

ui::Point DictationOverlayController::panelOrigin(double verticalOffset) const
{
    auto const screen = targetScreen();
    if (!screen) {
        return { 0, 0 };
    }
    auto const& v = screen->visibleFrame;
    auto const size = panelSize();
    auto const prefix = positionKeyPrefix(*screen);
    auto const& defaults = services_.defaults;
    // Both coordinates must be saved; with only one, the default place at the bottom centre is
    // used.
    if (defaults.isPresent(prefix + ".x") && defaults.isPresent(prefix + ".y")) {
        double const fx = clampedFraction(defaults.doubleForKey(prefix + ".x").value_or(0));
        double const fy = clampedFraction(defaults.doubleForKey(prefix + ".y").value_or(0));
        // The fraction applies to the room left beside the panel: with a visible width of 1440, a
        // panel of 240 and fx 0.5, x is 600 from the left edge. A panel wider than the screen
        // leaves no room, so it starts at the edge.
        return { v.x + std::max(v.width - size.width, 0.0) * fx,
            v.y + std::max(v.height - size.height, 0.0) * fy + verticalOffset };
    }
    return { v.x + v.width / 2 - size.width / 2, v.y + bottomInset + verticalOffset };
}

void DictationOverlayController::ensurePanel()
{
    if (panel_) {
        return;
    }
    auto const size = panelSize();
    auto panel = std::make_unique<appkit::Panel>(services_.windows, services_.screens, services_.main,
        ui::Rect { 0, 0, size.width, size.height }, appkit::windowStyle::nonactivatingPanel);
    panel->opaque = false;
    panel->hasShadow = true;
    panel->movableByWindowBackground = true;
    panel->acceptsMouseMovedEvents = true;
    panel->ignoresMouseEvents = false;
    panel->level = appkit::windowLevel::status;
    panel->collectionBehavior
        = appkit::collectionBehavior::canJoinAllSpaces | appkit::collectionBehavior::fullScreenAuxiliary;
    panel->setDelegate(this);
    panel_ = std::move(panel);
    // Works on panel_, so it has to follow the assignment above.
    hostOverlayView();
    isPositioningPanel_ = true;
    panel_->setFrameOrigin(panelOrigin(0));
    isPositioningPanel_ = false;
    installScreenObserver();
    // Emitted last, so listeners receive a panel that already has its content and its place.
    panelCreated_.emit(panel_.get());
}

// The views draw with the desktop's Reduce Motion setting, and follow its changes.
void DictationOverlayController::hostOverlayView()
{
    bool const reduceMotion = services_.screens.accessibilityDisplayShouldReduceMotion();
    panel_->setContentView(ui::View(OverlayView { state_, services_.meter, std::nullopt })
                               .environment(ui::env::reduceMotion, reduceMotion));
    // The callback calls this method again, so without the test each change of the setting would
    // replace the connection from inside its own callback.
    if (!reduceMotionObserver_) {
        std::weak_ptr<DictationOverlayController*> weak = self_;
        reduceMotionObserver_ = services_.screens.reduceMotionChanged().connect([weak](bool) {
            if (auto self = weak.lock()) {
                (*self)->hostOverlayView();
            }
        });
    }
}

void DictationOverlayController::fitPanelToStyle()
{
    auto const size = panelSize();
    auto const frame = panel_->frame();
    if (frame.width != size.width || frame.height != size.height) {
        // Keeps the origin, so the panel may no longer sit where its saved fractions put it;
        // show() and setStyle() place a visible panel again afterwards.
        panel_->setFrame({ frame.x, frame.y, size.width, size.height }, true);
        panel_->invalidateShadow();
    }
}

void DictationOverlayController::moveToPlace()
{
    isPositioningPanel_ = true;
    panel_->setFrameOrigin(panelOrigin(0));
    isPositioningPanel_ = false;
}

void DictationOverlayController::show(int elapsedSeconds)
{
    // A fade-out still running finds this false when it ends, and then leaves the panel on screen.
    isHiding_ = false;
    state_->phase = DictationOverlayPhase::listening;
    state_->message = "";
    cancelFailureDismissal();
    // Must precede ensurePanel() and fitPanelToStyle(), whose size comes from this style.
    state_->style = loadDictationOverlayStyle(services_.defaults);
    state_->elapsed = elapsedSeconds;
    state_->shortcut = dictationShortcutText(services_.defaults);
    ensurePanel();
    fitPanelToStyle();

    bool const reduceMotion = services_.screens.accessibilityDisplayShouldReduceMotion();
    // Stays raised for the whole animation, which moves the panel from an offset of -10 to 0;
    // otherwise the intermediate positions would be saved. The completion lowers it, or the line
    // below when motion is reduced.
    isPositioningPanel_ = true;
    panel_->setFrameOrigin(panelOrigin(reduceMotion ? 0 : -10));
    if (reduceMotion) {
        isPositioningPanel_ = false;
    }
    panel_->setAlphaValue(reduceMotion ? 1 : 0);
    panel_->orderFrontRegardless();
    if (reduceMotion) {
        return;
    }
    std::weak_ptr<DictationOverlayController*> weak = self_;
    panel_->runAnimationGroup(
        { showDurationSeconds, appkit::TimingFunction::easeOut }, { 1.0, panelOrigin(0) }, [weak] {
            if (auto self = weak.lock()) {
                (*self)->isPositioningPanel_ = false;
            }
        });
}

void DictationOverlayController::showWeakSignal(std::string const& message)
{
    // Accepted only while listening, so a late warning cannot replace the finalizing or failed
    // display.
    if (!panel_ || !panel_->isVisible() || *state_->phase != DictationOverlayPhase::listening) {
        return;
    }
    state_->phase = DictationOverlayPhase::weakSignal;
    state_->message = message;
}

void DictationOverlayController::showFinalizing()
{
    if (!panel_ || !panel_->isVisible()) {
        return;
    }
    state_->phase = DictationOverlayPhase::finalizing;
    state_->message = "";
}

void DictationOverlayController::showFailure(std::string const& message)
{
    if (!panel_ || !panel_->isVisible()) {
        return;
    }
    // A failure during the fade-out must be seen: the fade stops and the panel is opaque again.
    if (isHiding_) {
        panel_->setAlphaValue(1);
    }
    isHiding_ = false;
    resetMeter();
    state_->phase = DictationOverlayPhase::failed;
    state_->message = message;
    // A second failure gets the full delay instead of what remains of the first one's.
    cancelFailureDismissal();
    std::weak_ptr<DictationOverlayController*> weak = self_;
    // The handle is cleared when the delay fires, so that hide() does not try to cancel the task
    // it is running in.
    failureDismissal_ = services_.main.postAfter(failureDismissalDelay, [weak] {
        if (auto self = weak.lock()) {
            (*self)->failureDismissal_.reset();
            (*self)->hide();
        }
    });
}

void DictationOverlayController::hide()
{
    cancelFailureDismissal();
    // The state is reset even when there is no visible panel; only the steps after the next test
    // need one.
    state_->phase = DictationOverlayPhase::listening;
    state_->message = "";
    resetMeter();
    if (!panel_ || !panel_->isVisible()) {
        return;
    }
    // The panel can still be clicked while it fades, and must no longer reach the handlers of the
    // dictation that ended.
    state_->onStop = [] {};
    state_->onCancel = [] {};
    isHiding_ = true;
    if (services_.screens.accessibilityDisplayShouldReduceMotion()) {
        panel_->orderOut();
        isHiding_ = false;
        return;
    }
    std::weak_ptr<DictationOverlayController*> weak = self_;
    panel_->runAnimationGroup({ hideDurationSeconds, appkit::TimingFunction::easeIn }, { 0.0, std::nullopt }, [weak] {
        auto self = weak.lock();
        // show() or showFailure() may have cleared the flag since the fade began; the panel is
        // then in use again and must stay.
        if (!self || !(*self)->isHiding_) {
            return;
        }
        auto& controller = **self;
        controller.isHiding_ = false;
        controller.panel_->orderOut();
        // Restored once the panel is off screen, so it does not flash back at full opacity.
        controller.panel_->setAlphaValue(1);
    });
}

void DictationOverlayController::setStyle(DictationOverlayStyle style)
{
    // Saved as well as applied, because show() loads the style from the defaults each time.
    services_.defaults.set("orvalin.overlay-style", std::string(rawValue(style)));
    state_->style = style;
    if (!panel_) {
        return;
    }
    fitPanelToStyle();
    if (panel_->isVisible()) {
        moveToPlace();
    }
}

void DictationOverlayController::resetSavedPositions()
{
    // Covers the screens connected now; positions saved for others are kept.
    for (auto const& screen : services_.screens.screens()) {
        auto const prefix = positionKeyPrefix(screen);
        services_.defaults.remove(prefix + ".x");
        services_.defaults.remove(prefix + ".y");
    }
    if (panel_) {
        // With the keys gone, panelOrigin() falls back to the default place.
        moveToPlace();
    }
}

void DictationOverlayController::windowDidMove(appkit::Panel& panel)
{
    if (isPositioningPanel_ || &panel != panel_.get()) {
        return;
    }
    auto screen = panel.screen();
    if (!screen) {
        screen = targetScreen();
    }
    if (!screen) {
        return;
    }
    auto const& v = screen->visibleFrame;
    auto const frame = panel.frame();
    auto const size = panelSize();
    // The inverse of panelOrigin(): 600 from the left edge, with 1440 visible and a panel of 240,
    // gives 600 / 1200 = 0.5. The divisor is at least 1, so a panel filling the screen does not
    // divide by zero, and a panel dragged past an edge is clamped to 0 or 1.
    double const fx = clampedFraction((frame.x - v.x) / std::max(v.width - size.width, 1.0));
    double const fy = clampedFraction((frame.y - v.y) / std::max(v.height - size.height, 1.0));
    auto const prefix = positionKeyPrefix(*screen);
    services_.defaults.set(prefix + ".x", fx);
    services_.defaults.set(prefix + ".y", fy);
}

void DictationOverlayController::installScreenObserver()
{
    if (screenObserver_) {
        return;
    }
    std::weak_ptr<DictationOverlayController*> weak = self_;
    auto& main = services_.main;
    screenObserver_ = services_.screens.screenParametersChanged().connect([weak, &main] {
        // The move is posted instead of made inside the signal. Existence and visibility are
        // tested when it runs, since the panel may have been hidden or the controller destroyed in
        // the meantime.
        main.post([weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            auto& controller = **self;
            if (controller.panel_ && controller.panel_->isVisible()) {
                controller.moveToPlace();
            }
        });
    });
}

void DictationOverlayController::cancelFailureDismissal()
{
    if (failureDismissal_) {
        services_.main.cancel(*failureDismissal_);
        failureDismissal_.reset();
    }
}

void DictationOverlayController::resetMeter()
{
    if (services_.meter) {
        services_.meter->reset();
    }
}

} // namespace lumora
