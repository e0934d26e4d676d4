/*
 * Turns synthetic key events into edits of simulated text fields. post() records each event, then
 * hands key-downs to the frontmost application, where deliver() tries in turn a paste, the
 * attached text, backspace and Return.
 */
#include "platform/events/SimulatedSyntheticKeyboard.hpp"

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/accessibility/Utf16.hpp"
#include "platform/appkit/Pasteboard.hpp"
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
    // Counts the creations that still succeed, then the failures; when those are used up, both
    // limits go. With 2 and 1, two events are followed by one failure, then no limit. Without
    // failuresLeft_ the failures go on.
    if (creationsLeft_) {
        if (*creationsLeft_ == 0) {
            if (!failuresLeft_) {
                return std::nullopt;
            }
            if (--*failuresLeft_ == 0) {
                creationsLeft_.reset();
                failuresLeft_.reset();
            }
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
    if (event.keyDown && front) {
        deliver(event, front->processIdentifier());
    }
}

bool SimulatedSyntheticKeyboard::isPasteKey(KeyboardEvent const& event) const
{
    // Command must be the only flag; Command+Shift is no paste.
    if (!pasteboard_ || event.flags != commandFlag) {
        return false;
    }
    auto const typesV = [this](KeyCode code) {
        auto const typed = layout_->translate(code);
        return typed == "v" || typed == "V";
    };
    if (typesV(event.keyCode)) {
        return true;
    }
    // The ANSI position of V counts only when none of these keys types v in the current layout.
    for (KeyCode code = 0; code <= 50; ++code) {
        if (typesV(code)) {
            return false;
        }
    }
    return event.keyCode == ansiVKeyCode;
}

void SimulatedSyntheticKeyboard::deliver(KeyboardEvent const& event, appkit::ProcessIdentifier pid)
{
    if (isPasteKey(event)) {
        if (auto const text = pasteboard_->string(appkit::plainTextType)) {
            fields_.typeText(pid, accessibility::toUtf16(*text));
            // Reached only when the pasteboard held text, so an empty-handed paste reports no
            // fetch.
            fetches_.report(pasteboard_->changeCount(), pid);
        }
    } else if (!event.unicodeString.empty()) {
        fields_.typeText(pid, event.unicodeString);
    } else if (event.keyCode == backspaceKeyCode) {
        fields_.deleteBackward(pid);
    } else if (event.keyCode == returnKeyCode) {
        auto const focused = fields_.focusedElement(pid);
        if (focused && fields_.state(*focused).role == "AXTextArea") {
            fields_.typeText(pid, u"\n");
        }
    }
}

} // namespace lumora::events
