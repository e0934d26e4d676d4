#include "platform/events/SimulatedSyntheticKeyboard.hpp"

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"

namespace lumora::events {

SimulatedSyntheticKeyboard::SimulatedSyntheticKeyboard(
    appkit::SimulatedWorkspace& workspace, accessibility::SimulatedAccessibility& fields)
    : workspace_(workspace)
    , fields_(fields)
{
}

std::optional<KeyboardEvent> SimulatedSyntheticKeyboard::createKeyboardEvent(KeyCode keyCode, bool keyDown)
{
    if (creationsLeft_) {
        if (*creationsLeft_ == 0) {
            return std::nullopt;
        }
        --*creationsLeft_;
    }
    return KeyboardEvent { keyCode, keyDown, {} };
}

void SimulatedSyntheticKeyboard::post(KeyboardEvent const& event, Tap tap)
{
    posted_.emplace_back(event, tap);
    auto const front = workspace_.frontmostApplication();
    if (!event.keyDown || !front) {
        return;
    }
    if (!event.unicodeString.empty()) {
        fields_.typeText(front->processIdentifier(), event.unicodeString);
    } else if (event.keyCode == backspaceKeyCode) {
        fields_.deleteBackward(front->processIdentifier());
    }
}

} // namespace lumora::events
