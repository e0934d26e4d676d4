#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/events/KeyboardLayoutSource.hpp"
#include "platform/events/SystemBeep.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/RecorderButton.hpp"

namespace lumora {

namespace env {
// The alert sound of the recorders that are given none: a key without modifier plays it.
inline ui::EnvironmentKey<events::SystemBeep*> const recorderBeep { nullptr };
} // namespace env

// Hosts one RecorderButton in a view tree. Each evaluation hands the button the current handlers, hint and label,
// and the bound shortcut unless a recording is in progress, which is never disturbed.
struct ShortcutRecorderView {
    ui::Binding<GlobalShortcut> shortcut;
    std::optional<std::string> hint;
    std::string accessibilityLabel = "Configurer le raccourci global";
    std::function<void()> onBegin;
    RecorderButton::CaptureHandler onCapture;
    std::function<void()> onCancel;
    events::KeyboardLayoutSource const* layout = nullptr;
    events::SystemBeep* beep = nullptr;

    // The button, kept as long as the view keeps its identity.
    ui::State<std::shared_ptr<RecorderButton>> control { std::make_shared<RecorderButton>() };

    ui::View body() const;
};

} // namespace lumora
