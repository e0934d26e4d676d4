/*
 * Hosts a RecorderButton in the declarative view tree. On each pass body() copies the view's
 * handlers and settings into the recorder kept in `control`, then builds a button from the texts
 * the recorder publishes. Key presses, focus changes and the view's disappearance flow back to the
 * recorder, which alone holds the recording state. The callbacks share ownership of it, so it
 * lives at least as long as they do.
 */
#include "system/ShortcutRecorderView.hpp"

#include "platform/ui/Node.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {
namespace {

std::uint64_t flagsOf(ui::KeyModifiers const& held)
{
    std::uint64_t flags = 0;
    flags |= held.command ? events::commandFlag : 0;
    flags |= held.option ? events::optionFlag : 0;
    flags |= held.control ? events::controlFlag : 0;
    flags |= held.shift ? events::shiftFlag : 0;
    return flags;
}

// A key press as the button reads it. Without its physical key only Escape is known; anything else is no
// shortcut key.
events::InputEvent keyDownOf(ui::KeyPress const& key)
{
    constexpr events::KeyCode unknownKeyCode = 0xFFFF;
    if (key.physical) {
        return { events::InputEvent::Type::keyDown, key.physical->keyCode, flagsOf(key.physical->held), 0 };
    }
    return { events::InputEvent::Type::keyDown, key.key == "escape" ? events::escapeKeyCode : unknownKeyCode,
        flagsOf(key.modifiers), 0 };
}

void update(RecorderButton& button, ShortcutRecorderView const& view)
{
    button.onBegin = view.onBegin;
    button.onCapture = view.onCapture;
    button.onCancel = view.onCancel;
    button.layout = view.layout;
    button.beep = view.beep ? view.beep : ui::environment(env::recorderBeep);
    // Set before setShortcut(), which prefers the hint to the shortcut's label when it builds the
    // title.
    button.hintTitle = view.hint;
    // After a capture isRecording() is false again, so this pass replaces the recording prompt
    // with the bound shortcut or the hint.
    if (!button.isRecording()) {
        button.setShortcut(view.shortcut.get());
    }
    // Set before refreshAccessibility(), which copies it into the published label.
    button.controlAccessibilityLabel = view.accessibilityLabel;
    button.refreshAccessibility();
}

} // namespace

ui::View ShortcutRecorderView::body() const
{
    std::shared_ptr<RecorderButton> const button = control.get();
    // Runs before the title and accessibility texts are read below, so the button is built from
    // current values.
    update(*button, *this);
    auto press = [button] { button->beginRecording(); };
    auto wire = [button](ui::Node& node, ui::EnvironmentValues const&) {
        node.anyKey = [button](ui::KeyPress const& key) {
            // Key presses are claimed only during a recording, and then refused ones too.
            if (!button->isRecording()) {
                return false;
            }
            button->keyDown(keyDownOf(key));
            return true;
        };
        // Focus runs both ways: beginRecording() sets the flag that the getter reports, and a
        // focus loss passed to the setter cancels a running recording.
        node.focus = ui::FocusBinding { [button] { return button->isFirstResponder(); },
            [button](bool focused) {
                if (focused) {
                    button->becomeFirstResponder();
                } else {
                    button->resignFirstResponder();
                }
            } };
    };
    return ui::button(button->title.get(), press)
        .accessibilityLabel(button->accessibilityLabel.get())
        .accessibilityValue(button->accessibilityValue.get())
        .accessibilityHint(button->accessibilityHelp.get())
        .attribute(wire)
        // A recording the screen loses (a tab change, a search hiding it) is abandoned, so that the hot keys it
        // suspended come back.
        .onDisappear([button] { button->resignFirstResponder(); });
}

} // namespace lumora
