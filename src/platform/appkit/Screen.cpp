/*
 * Stores the desktop's screens and settings, and emits only after storing, so listeners read the
 * new values.
 */
#include "platform/appkit/Screen.hpp"

namespace lumora::appkit {

// By this test the top edge is in and the bottom edge out: for { 0, 0, 100, 50 }, (0, 50) is
// inside while (0, 0) and (100, 50) are not.
bool mouseInRect(ui::Point point, ui::Rect const& rect)
{
    return point.x >= rect.x && point.x < rect.maxX() && point.y > rect.y && point.y <= rect.maxY();
}

Screens::Screens(std::vector<Screen> screens)
    : screens_(std::move(screens))
{
}

std::optional<Screen> Screens::mainScreen() const
{
    if (screens_.empty()) {
        return std::nullopt;
    }
    return screens_.front();
}

// Emits even when the new list equals the old one.
void Screens::setScreens(std::vector<Screen> screens)
{
    screens_ = std::move(screens);
    parametersChanged_.emit();
}

void Screens::setReduceMotion(bool on)
{
    if (on == reduceMotion_) {
        return;
    }
    reduceMotion_ = on;
    reduceMotionChanged_.emit(on);
}

} // namespace lumora::appkit
