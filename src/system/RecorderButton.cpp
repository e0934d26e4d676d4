/*
 * Records a shortcut through a small state machine around isRecording_. beginRecording() opens a
 * recording; keyDown() then completes it with a capture, cancels it on Escape, or refuses the
 * press and keeps waiting. Losing the focus or being destroyed cancels it as well. A recording
 * ends in onCapture or onCancel, where these are set, and the published title and accessibility
 * texts tell the hosting view what to show meanwhile.
 */
#include "system/RecorderButton.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <exception>

namespace lumora {
namespace {

std::set<ShortcutModifier> modifiersFrom(std::uint64_t flags)
{
    // Caps Lock and the function-key flag are no shortcut modifiers.
    std::set<ShortcutModifier> modifiers;
    if (flags & events::commandFlag) {
        modifiers.insert(ShortcutModifier::command);
    }
    if (flags & events::optionFlag) {
        modifiers.insert(ShortcutModifier::option);
    }
    if (flags & events::controlFlag) {
        modifiers.insert(ShortcutModifier::control);
    }
    if (flags & events::shiftFlag) {
        modifiers.insert(ShortcutModifier::shift);
    }
    // Caps Lock with a letter thus gives an empty set, which keyDown() refuses as a press without
    // modifier.
    return modifiers;
}

// With no layout to ask, a letter is found by its ANSI position.
class NoLayout final : public events::KeyboardLayoutSource {
public:
    std::optional<std::string> translate(events::KeyCode) const override { return std::nullopt; }
};

} // namespace

RecorderButton::RecorderButton()
{
    showShortcut();
    refreshAccessibility();
}

void RecorderButton::setShortcut(GlobalShortcut shortcut)
{
    shortcut_ = std::move(shortcut);
    // During a recording the title keeps its prompt; a shortcut stored meanwhile shows up if a
    // cancel calls showShortcut().
    if (!isRecording_) {
        showShortcut();
    }
}

void RecorderButton::showShortcut() { title = hintTitle ? *hintTitle : shortcut_.displayName(); }

void RecorderButton::refreshAccessibility()
{
    accessibilityLabel = controlAccessibilityLabel;
    accessibilityValue
        = isRecording_ ? localizedText("shortcut.recorder.waiting", uiLanguageCode()) : shortcut_.displayName();
    accessibilityHelp = localizedText(
        isRecording_ ? "shortcut.recorder.escapeHint" : "shortcut.recorder.clickHint", uiLanguageCode());
}

void RecorderButton::beginRecording()
{
    if (isRecording_) {
        return;
    }
    // Set before onBegin runs, so the handler sees a recording under way and a nested call returns
    // at the check above.
    isRecording_ = true;
    title = localizedText("shortcut.recorder.typeTitle", uiLanguageCode());
    refreshAccessibility();
    if (onBegin) {
        onBegin();
    }
    becomeFirstResponder();
}

void RecorderButton::keyDown(events::InputEvent const& event)
{
    if (!isRecording_ || event.type != events::InputEvent::Type::keyDown) {
        return;
    }
    // Tested before the key and the modifiers, so Escape cancels whatever is held with it and can
    // never be recorded.
    if (event.keyCode == events::escapeKeyCode) {
        cancelRecording();
        return;
    }
    static NoLayout const noLayout;
    auto const key = shortcutKeyFromKeyCode(event.keyCode, layout ? *layout : noLayout);
    // A refusal here or below leaves isRecording_ set, so the next press gets another try.
    if (!key) {
        playBeep();
        return;
    }
    auto const modifiers = modifiersFrom(event.modifierFlags);
    if (modifiers.empty()) {
        title = localizedText("shortcut.recorder.modifierMissing", uiLanguageCode());
        playBeep();
        return;
    }
    // The title stays until the hosting view's next update sets it from the bound shortcut.
    shortcut_ = GlobalShortcut { modifiers, *key };
    // Cleared before onCapture, so that a focus loss caused by the handler finds no recording to
    // cancel.
    isRecording_ = false;
    refreshAccessibility();
    if (onCapture) {
        onCapture(modifiers, *key);
    }
    firstResponder_ = false;
}

RecorderButton::~RecorderButton()
{
    if (!isRecording_ || !onCancel)
        return;
    // A std::exception from the handler is stopped here, since one leaving a destructor would
    // terminate the program.
    try {
        onCancel();
    } catch (std::exception const&) {
        // Torn down away from the main thread (the process ending): nothing is left to give the hot keys back to.
    }
}

void RecorderButton::resignFirstResponder()
{
    if (isRecording_) {
        cancelRecording();
    }
    firstResponder_ = false;
}

void RecorderButton::cancelRecording()
{
    if (!isRecording_) {
        return;
    }
    // Cleared before onCancel, so that a handler which takes the focus away does not cause a
    // second cancel.
    isRecording_ = false;
    showShortcut();
    refreshAccessibility();
    if (onCancel) {
        onCancel();
    }
    firstResponder_ = false;
}

void RecorderButton::playBeep()
{
    if (beep) {
        beep->beep();
    }
}

} // namespace lumora
