#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/RunningApplication.hpp"
#include "platform/events/KeyboardLayoutSource.hpp"
#include "platform/events/SyntheticKeyboard.hpp"

namespace lumora::appkit {
class SimulatedWorkspace;
} // namespace lumora::appkit
namespace lumora::accessibility {
class SimulatedAccessibility;
}

namespace lumora::events {

// Synthetic keys of the simulated desktop: every posted event is recorded, and each key-down reaches the focused
// field of the frontmost application: its Unicode string replaces the selection; a Backspace without one removes the
// selection or the character before the caret. With a pasteboard attached, Command alone with the layout's key for
// "v" (key 9 when the layout has none) types the pasteboard's plain text there, and the pasteboard reports that read,
// by that application's process; Return breaks the line of a multi-line field ("AXTextArea") and changes nothing in
// a single-line one. Main thread only.
class SimulatedSyntheticKeyboard final : public SyntheticKeyboard {
public:
    SimulatedSyntheticKeyboard(appkit::SimulatedWorkspace& workspace, accessibility::SimulatedAccessibility& fields);

    // Both must outlive the keyboard.
    void attachPasteboard(appkit::Pasteboard& pasteboard, KeyboardLayoutSource const& layout)
    {
        pasteboard_ = &pasteboard;
        layout_ = &layout;
        fetches_ = pasteboard.reportFetches();
    }
    // Command-V pastes nothing again.
    void detachPasteboard()
    {
        pasteboard_ = nullptr;
        layout_ = nullptr;
        fetches_ = {};
    }

    // The first `count` creations from now succeed, then `failures` fail (all later ones when none), then they
    // succeed again.
    void failCreationAfter(std::size_t count, std::optional<std::size_t> failures = std::nullopt)
    {
        bool const limited = !failures || *failures > 0;
        creationsLeft_ = limited ? std::optional(count) : std::nullopt;
        failuresLeft_ = limited ? failures : std::nullopt;
    }
    std::vector<std::pair<KeyboardEvent, Tap>> const& posted() const { return posted_; }
    void clearPosted() { posted_.clear(); }

    std::optional<KeyboardEvent> createKeyboardEvent(KeyCode keyCode, bool keyDown) override;
    void post(KeyboardEvent const& event, Tap tap) override;

private:
    bool isPasteKey(KeyboardEvent const& event) const;
    void deliver(KeyboardEvent const& event, appkit::ProcessIdentifier pid);

    appkit::SimulatedWorkspace& workspace_;
    accessibility::SimulatedAccessibility& fields_;
    appkit::Pasteboard* pasteboard_ = nullptr;
    appkit::Pasteboard::FetchReporter fetches_;
    KeyboardLayoutSource const* layout_ = nullptr;
    std::optional<std::size_t> creationsLeft_;
    std::optional<std::size_t> failuresLeft_;
    std::vector<std::pair<KeyboardEvent, Tap>> posted_;
};

} // namespace lumora::events
