#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/events/SyntheticKeyboard.hpp"

namespace lumora::appkit {
class SimulatedWorkspace;
}
namespace lumora::accessibility {
class SimulatedAccessibility;
}

namespace lumora::events {

// Synthetic keys of the simulated desktop: every posted event is recorded, and each key-down reaches the focused
// field of the frontmost application: its Unicode string replaces the selection; a Backspace without one removes the
// selection or the character before the caret. Main thread only.
class SimulatedSyntheticKeyboard final : public SyntheticKeyboard {
public:
    SimulatedSyntheticKeyboard(appkit::SimulatedWorkspace& workspace, accessibility::SimulatedAccessibility& fields);

    // The first `count` creations from now succeed, the later ones fail; nothing lifts the limit.
    void failCreationAfter(std::size_t count) { creationsLeft_ = count; }
    std::vector<std::pair<KeyboardEvent, Tap>> const& posted() const { return posted_; }
    void clearPosted() { posted_.clear(); }

    std::optional<KeyboardEvent> createKeyboardEvent(KeyCode keyCode, bool keyDown) override;
    void post(KeyboardEvent const& event, Tap tap) override;

private:
    appkit::SimulatedWorkspace& workspace_;
    accessibility::SimulatedAccessibility& fields_;
    std::optional<std::size_t> creationsLeft_;
    std::vector<std::pair<KeyboardEvent, Tap>> posted_;
};

} // namespace lumora::events
