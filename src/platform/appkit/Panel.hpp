#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/View.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::appkit {

class Panel;

// Raw values the platform gives these options.
namespace windowStyle {
inline constexpr unsigned titled = 1;
inline constexpr unsigned closable = 2;
inline constexpr unsigned resizable = 8;
inline constexpr unsigned utilityWindow = 16;
inline constexpr unsigned nonactivatingPanel = 128;
} // namespace windowStyle
namespace windowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
inline constexpr int status = 25;
} // namespace windowLevel
namespace collectionBehavior {
inline constexpr unsigned canJoinAllSpaces = 1;
inline constexpr unsigned fullScreenAuxiliary = 256;
} // namespace collectionBehavior

// Told of every move of the panel: the owner's own moves as well as the user's.
class PanelDelegate {
public:
    virtual ~PanelDelegate() = default;
    virtual void windowDidMove(Panel& panel) = 0;
};

enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut };

struct AnimationGroup {
    double durationSeconds = 0.25;
    TimingFunction timing = TimingFunction::easeInEaseOut;
};

// Where an animation group takes the panel; absent properties are not animated.
struct PanelAnimationTargets {
    std::optional<double> alpha;
    std::optional<ui::Point> origin;
};

// A floating panel of the desktop, with the options its owner sets. Frames are in screen coordinates (unflipped).
// Animation groups end when the executor's clock passes their end: their targets are applied then, and then their
// completion runs. Setting an animated property directly ends that property's animation where it is.
// Main thread only.
class Panel {
public:
    Panel(WindowRegistry& windows, Screens& screens, MainExecutor& main, ui::Rect contentRect, unsigned styleMask);
    ~Panel();
    Panel(Panel const&) = delete;
    Panel& operator=(Panel const&) = delete;

    unsigned styleMask() const { return styleMask_; }
    bool isNonActivating() const { return (styleMask_ & windowStyle::nonactivatingPanel) != 0; }

    // Options, read by the desktop; they change nothing by themselves.
    std::string title;
    int level = windowLevel::normal;
    unsigned collectionBehavior = 0;
    bool opaque = true;
    bool hasShadow = true;
    bool movableByWindowBackground = false;
    bool acceptsMouseMovedEvents = false;
    bool ignoresMouseEvents = false;
    bool releasedWhenClosed = true;
    bool hidesOnDeactivate = true; // the default of panels
    ui::Size minSize;

    ui::Rect frame() const { return frame_; }
    // A size below `minSize` is raised to it. `display` asks for a redraw; it is counted.
    void setFrame(ui::Rect frame, bool display);
    void setFrameOrigin(ui::Point origin);
    // Centred horizontally and a little above the middle of the main screen's visible frame.
    void center();
    // What a person drags: a move by the user, within the panel's screen.
    void userMove(ui::Point origin);

    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);

    void orderFrontRegardless();
    void makeKeyAndOrderFront();
    void orderOut();
    // Closing orders out; a panel not released when closed can be shown again.
    void close();
    bool isOrderedIn() const { return window_.has_value(); }
    // Ordered in, and not hidden with an inactive application.
    bool isVisible() const;
    bool isKeyWindow() const;
    std::optional<WindowNumber> windowNumber() const { return window_; }

    // The screen holding most of the panel.
    std::optional<Screen> screen() const;

    void setDelegate(PanelDelegate* delegate) { delegate_ = delegate; }
    PanelDelegate* delegate() const { return delegate_; }
    void invalidateShadow() { ++shadowInvalidations_; }
    int shadowInvalidations() const { return shadowInvalidations_; }
    int redraws() const { return redraws_; }

    void setContentView(ui::View view);
    ui::View const& contentView() const { return content_; }
    int contentViewsSet() const { return contentViewsSet_; }

    void runAnimationGroup(
        AnimationGroup group, PanelAnimationTargets targets, std::function<void()> completion = nullptr);
    struct RunningAnimation {
        AnimationGroup group;
        PanelAnimationTargets targets;
    };
    // Groups not yet ended, oldest first, with the targets they still animate.
    std::vector<RunningAnimation> runningAnimations() const;

    // Emitted after any change the desktop shows: frame, alpha, ordering, content.
    ui::Signal<>& changed() { return changed_; }

private:
    struct Animation {
        TimerId timer = 0;
        AnimationGroup group;
        PanelAnimationTargets targets;
        std::function<void()> completion;
    };
    void moveTo(ui::Point origin);
    void finishAnimation(std::uint64_t id);
    void endAlphaAnimations();
    void endOriginAnimations();

    WindowRegistry& windows_;
    Screens& screens_;
    MainExecutor& main_;
    unsigned styleMask_;
    ui::Rect frame_;
    double alpha_ = 1;
    std::optional<WindowNumber> window_;
    PanelDelegate* delegate_ = nullptr;
    ui::View content_;
    int shadowInvalidations_ = 0;
    int redraws_ = 0;
    int contentViewsSet_ = 0;
    std::uint64_t nextAnimation_ = 1;
    std::vector<std::pair<std::uint64_t, Animation>> animations_;
    // Pending timers hold this weakly, so that none runs after the panel is gone.
    std::shared_ptr<Panel*> self_;
    ui::Signal<> changed_;
    ui::Connection activeConnection_;
};

} // namespace lumora::appkit
