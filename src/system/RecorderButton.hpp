#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/events/InputEvent.hpp"
#include "platform/events/KeyboardLayoutSource.hpp"
#include "platform/events/SystemBeep.hpp"
#include "platform/ui/Observable.hpp"
#include "system/GlobalShortcut.hpp"

namespace lumora {

// The control that records a key combination: a button showing a shortcut which, once clicked, turns the next key
// press into a shortcut. It refuses keys that are no shortcut key and presses without modifier (with a beep);
// Escape and losing the focus cancel. It judges no conflicts: the capture handler's owner does. Main thread.
class RecorderButton : public ui::Observable {
public:
    using CaptureHandler = std::function<void(std::set<ShortcutModifier> const& modifiers, ShortcutKey key)>;

    RecorderButton();
    // A recording still under way when its window goes is abandoned: its cancel handler runs.
    ~RecorderButton() override;

    std::function<void()> onBegin;
    CaptureHandler onCapture;
    std::function<void()> onCancel;
    std::optional<std::string> hintTitle;
    std::string controlAccessibilityLabel = "Configurer le raccourci global";
    // Which key a press stands for (none: by ANSI position only), and the alert sound (none: silent).
    events::KeyboardLayoutSource const* layout = nullptr;
    events::SystemBeep* beep = nullptr;

    // What the button shows and tells assistive technologies; read by the hosting view.
    ui::Published<std::string> title { *this, {} };
    ui::Published<std::string> accessibilityLabel { *this, {} };
    ui::Published<std::string> accessibilityValue { *this, {} };
    ui::Published<std::string> accessibilityHelp { *this, {} };

    GlobalShortcut const& shortcut() const { return shortcut_; }
    // Stores it; while not recording the title becomes the hint, else the shortcut's label.
    void setShortcut(GlobalShortcut shortcut);
    bool isRecording() const { return isRecording_; }
    bool acceptsFirstResponder() const { return true; }
    bool isFirstResponder() const { return firstResponder_; }

    // The button's action.
    void beginRecording();
    // A key press while recording; otherwise ignored.
    void keyDown(events::InputEvent const& event);
    void becomeFirstResponder() { firstResponder_ = true; }
    // While recording, cancels first.
    void resignFirstResponder();
    void refreshAccessibility();

private:
    void cancelRecording();
    void showShortcut();
    void playBeep();

    GlobalShortcut shortcut_ = GlobalShortcut::defaultDictation();
    bool isRecording_ = false;
    bool firstResponder_ = false;
};

} // namespace lumora
