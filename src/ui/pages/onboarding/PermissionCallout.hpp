#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/onboarding/PermissionGuideDemo.hpp"
#include "ui/pages/onboarding/PermissionGuideView.hpp"

namespace lumora {

// Where a permission is missing: what it blocks and why, one button that asks in place or opens System Settings,
// and, on request, the animated guide to the switch. Reads the model from the environment.
struct PermissionCallout {
    MacPermission permission = MacPermission::microphone;
    std::optional<std::string> blockedAction; // absent: the default subject
    bool chrome = true; // a framed card of its own; false sits bare inside the page's card
    bool showsGuide = false;

    ui::View body() const;
    friend bool operator==(PermissionCallout const&, PermissionCallout const&) = default;
};

// The sentence and the button of a callout: a value of its own, kept whole while the guide ticks beside it.
struct PermissionCalloutHead {
    MacPermission permission = MacPermission::microphone;
    std::optional<std::string> blockedAction;
    bool opensSettings = false;

    ui::View body() const;
    friend bool operator==(PermissionCalloutHead const&, PermissionCalloutHead const&) = default;
};

// The guide section of a callout with its clock: the demo lives here, so that a tick renders the guide alone.
// The clock moves on every tick without rendering; `demo` takes its value only when the picture changes, so the
// ticks between two changes of the picture render nothing, and the cursor's place is published to the cursor alone.
struct PermissionGuideSection {
    MacPermission permission = MacPermission::microphone;
    bool animates = false;
    ui::State<std::shared_ptr<PermissionGuideDemo>> clock
        = std::make_shared<PermissionGuideDemo>(); // starts in `pointing`, nothing elapsed
    ui::State<PermissionGuideDemo> demo = PermissionGuideDemo {}; // the moment drawn, but for the cursor's place
    ui::State<std::shared_ptr<PermissionGuideCursorPlace>> cursorPlace = std::make_shared<PermissionGuideCursorPlace>();

    ui::View body() const;
    // The clock, the moment and the cursor's place are the view's own.
    friend bool operator==(PermissionGuideSection const& a, PermissionGuideSection const& b)
    {
        return a.permission == b.permission && a.animates == b.animates;
    }
};

} // namespace lumora
