#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora::appkit {

// A display in the desktop's unflipped coordinates (origin at the bottom-left of the main screen, y upwards).
struct Screen {
    std::optional<int> displayNumber; // absent when the system gives none
    std::string localizedName;
    ui::Rect frame;
    ui::Rect visibleFrame; // the frame without menu bar and Dock

    friend bool operator==(Screen const&, Screen const&) = default;
};

// Whether `point` lies in `rect`, unflipped: left and bottom edges in, right and top edges out.
bool mouseInRect(ui::Point point, ui::Rect const& rect);

// The desktop's screens, pointer and Reduce Motion setting, as the simulated workspace sets them. Main thread only.
// Every change of the screen list emits `screenParametersChanged`; a change of Reduce Motion emits its own signal.
class Screens {
public:
    Screens() = default;
    explicit Screens(std::vector<Screen> screens);
    Screens(Screens const&) = delete;
    Screens& operator=(Screens const&) = delete;

    // The first screen is the main screen.
    std::vector<Screen> const& screens() const { return screens_; }
    std::optional<Screen> mainScreen() const;
    void setScreens(std::vector<Screen> screens);

    ui::Point mouseLocation() const { return mouse_; }
    void setMouseLocation(ui::Point point) { mouse_ = point; }

    bool accessibilityDisplayShouldReduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);

    ui::Signal<>& screenParametersChanged() { return parametersChanged_; }
    ui::Signal<bool>& reduceMotionChanged() { return reduceMotionChanged_; }

private:
    std::vector<Screen> screens_;
    ui::Point mouse_;
    bool reduceMotion_ = false;
    ui::Signal<> parametersChanged_;
    ui::Signal<bool> reduceMotionChanged_;
};

} // namespace lumora::appkit
