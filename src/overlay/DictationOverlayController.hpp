#pragma once

#include <memory>
#include <optional>
#include <string>

#include "overlay/DictationOverlayState.hpp"
#include "platform/appkit/Panel.hpp"
#include "platform/appkit/Screen.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

class DictationLevelMeter;
class UserDefaults;

// Owns the floating dictation overlay: its non-activating panel, the state it draws, where it sits on each screen
// (remembered per screen when the user drags it), its fades and the automatic dismissal of a failure. Every call
// takes effect at once. Main thread only.
class DictationOverlayController final : public appkit::PanelDelegate {
public:
    struct Services {
        UserDefaults& defaults;
        appkit::Screens& screens;
        appkit::WindowRegistry& windows;
        MainExecutor& main;
        std::shared_ptr<DictationLevelMeter> meter; // the shared input level meter; none: nothing to reset
    };

    static constexpr double bottomInset = 24; // points above the bottom of the visible frame
    static constexpr double showDurationSeconds = 0.22;
    static constexpr double hideDurationSeconds = 0.16;
    static constexpr std::chrono::seconds failureDismissalDelay { 4 };

    explicit DictationOverlayController(Services services);
    ~DictationOverlayController() override;
    DictationOverlayController(DictationOverlayController const&) = delete;
    DictationOverlayController& operator=(DictationOverlayController const&) = delete;

    DictationOverlayState& state() { return *state_; }
    std::shared_ptr<DictationOverlayState> const& sharedState() const { return state_; }
    // Absent until first needed; then kept and only ordered in and out.
    appkit::Panel* panel() const { return panel_.get(); }
    // Emitted once, when the panel is made, so that the desktop can show it.
    ui::Signal<appkit::Panel*>& panelCreated() { return panelCreated_; }

    void show(int elapsedSeconds);
    void showWeakSignal(std::string const& message);
    void showFinalizing();
    void showFailure(std::string const& message);
    void hide();
    void setStyle(DictationOverlayStyle style);
    // Forgets the dragged positions of the connected screens; disconnected screens keep theirs.
    void resetSavedPositions();

    void windowDidMove(appkit::Panel& panel) override;

    // "orvalin.overlay." and the screen's display number, else its name.
    static std::string positionKeyPrefix(appkit::Screen const& screen);
    // Where the panel goes on the target screen: the remembered fractions, else centred `bottomInset` above the
    // visible bottom; raised by `verticalOffset`.
    ui::Point panelOrigin(double verticalOffset) const;
    std::optional<appkit::Screen> targetScreen() const;

private:
    ui::Size panelSize() const;
    void ensurePanel();
    void hostOverlayView();
    void fitPanelToStyle();
    void moveToPlace();
    void installScreenObserver();
    void cancelFailureDismissal();
    void resetMeter();

    Services services_;
    std::shared_ptr<DictationOverlayState> state_;
    std::unique_ptr<appkit::Panel> panel_;
    bool isPositioningPanel_ = false;
    bool isHiding_ = false;
    std::optional<ui::Connection> screenObserver_;
    std::optional<ui::Connection> reduceMotionObserver_;
    std::optional<TimerId> failureDismissal_;
    ui::Signal<appkit::Panel*> panelCreated_;
    // Delayed work holds this weakly and does nothing once the controller is gone.
    std::shared_ptr<DictationOverlayController*> self_;
};

} // namespace lumora
