#pragma once

#include <string>
#include <vector>

namespace lumora {

// What the Globe key callout shows in each of its three situations; the view only lays it out.
struct GlobeKeyCalloutContent {
    // `none`: no button.
    enum class Action { none, requestAccessibility };

    std::string summaryKey; // catalog key
    std::string symbolName;
    bool warning = false; // the alert colour; otherwise the secondary one
    std::vector<std::string> details; // paragraphs, in French as written
    std::string buttonTitle;
    std::string buttonHint;
    Action action = Action::none;

    friend bool operator==(GlobeKeyCalloutContent const&, GlobeKeyCalloutContent const&) = default;
};

// What holds the Fn trigger on this desktop: on an X11 display Right Ctrl alone, else the simulated desktop's Fn key.
enum class FunctionKeyStandIn { simulatedFunctionKey, rightControl };

GlobeKeyCalloutContent globeKeyCalloutContent(
    bool accessibilityGranted, bool functionKeyAvailable, FunctionKeyStandIn standIn);

} // namespace lumora
