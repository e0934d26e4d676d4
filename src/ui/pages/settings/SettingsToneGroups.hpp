#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The automatic tone group: the switch, one style picker per application category with its reset once the category
// has a style of its own, and the style every other application gets.
struct SettingsAutoToneGroup {
    ui::View body() const;
    friend bool operator==(SettingsAutoToneGroup const&, SettingsAutoToneGroup const&) = default;
};

// The per-application styles group: one line per application with a style of its own and a button that removes it.
struct SettingsAppStylesGroup {
    ui::View body() const;
    friend bool operator==(SettingsAppStylesGroup const&, SettingsAppStylesGroup const&) = default;
};

// The voice-command group: how commands start, examples, and the user's own trigger words. The field shows what is
// typed while it has the focus (each change parsed and saved), and the stored words once the focus leaves.
struct SettingsVoiceCommandGroup {
    ui::State<bool> examplesShown { false };
    ui::State<std::optional<std::string>> typedTriggers;
    ui::FocusState<bool> triggersFocused;

    // The built-in trigger words, then the user's, cut to three and joined.
    static std::string spokenTriggers(std::vector<std::string> const& userWords, std::string const& separator);

    ui::View body() const;
    // Nothing comes from outside: what it shows is read from the model in its body.
    friend bool operator==(SettingsVoiceCommandGroup const&, SettingsVoiceCommandGroup const&) { return true; }
};

} // namespace lumora
