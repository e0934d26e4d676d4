#pragma once

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// Whether the Fn (Globe) key can start dictation cleanly, and the one action that helps: granting Accessibility, or
// the desktop's keyboard settings. Reads `accessibilityGranted` and `functionKeyAvailable` of the environment's
// LumoraModel, which must be there, and follows them. Main thread only.
struct GlobeKeyCallout {
    ui::State<bool> detailsExpanded = false;

    ui::View body() const;
};

} // namespace lumora
