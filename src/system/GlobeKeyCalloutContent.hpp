#pragma once

#include <string>
#include <vector>

namespace lumora {

// What the Globe key callout shows in each of its three situations; the view only lays it out.
struct GlobeKeyCalloutContent {
    enum class Action { openKeyboardSettings, requestAccessibility };

    std::string summaryKey; // catalog key
    std::string symbolName;
    bool warning = false; // the alert colour; otherwise the secondary one
    std::vector<std::string> details; // paragraphs, in French as written
    std::string buttonTitle;
    std::string buttonHint;
    Action action = Action::openKeyboardSettings;

    friend bool operator==(GlobeKeyCalloutContent const&, GlobeKeyCalloutContent const&) = default;
};

inline constexpr char const* keyboardSettingsAddress
    = "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";

GlobeKeyCalloutContent globeKeyCalloutContent(bool accessibilityGranted, bool functionKeyAvailable);

} // namespace lumora
