#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/GlobalShortcut.hpp"

namespace lumora {

class LumoraModel;
class UserDefaults;

namespace home {
class ShortcutWatch;
}

// One key of a shortcut, drawn as a keycap; hidden from accessibility (the row speaks for it).
struct HomeKeycap {
    std::string label;
    bool pressed = false;

    ui::View body() const;
    friend bool operator==(HomeKeycap const&, HomeKeycap const&) = default;
};

// The saved dictation shortcut as a row of keycaps, read as one element whose label is the shortcut hint. The row
// follows the saved shortcut: a change of the user defaults reloads it, and only a different shortcut redraws it.
struct HomeShortcutKeys {
    bool pressed = false;
    ui::State<std::optional<GlobalShortcut>> shortcut; // none until the row first appears: the saved one is shown
    ui::State<std::shared_ptr<home::ShortcutWatch>> watch;

    ui::View body() const;

    // The first saved dictation shortcut, else ⌃⌥W (also for a list that cannot be read).
    static GlobalShortcut savedDictationShortcut(UserDefaults& defaults);
    // How to dictate with the keyboard: the shortcut alone, or the Fn key's mode followed by the shortcut.
    static std::string hint(LumoraModel& model, GlobalShortcut const& shortcut);
    // One keycap per modifier held, in the order ⌃⌥⇧⌘, then the key's.
    static std::vector<HomeKeycap> keycaps(GlobalShortcut const& shortcut, bool pressed);
};

} // namespace lumora
