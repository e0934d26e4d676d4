#pragma once

#include "platform/ui/View.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/onboarding/PermissionGuideDemo.hpp"

namespace lumora {

// A miniature of the system's privacy pane for `permission`, at the moment `demo` gives: a cursor travels to the
// application's row and turns its switch on. A pure drawing; read as one element by screen readers.
struct PermissionGuideView {
    MacPermission permission = MacPermission::microphone;
    PermissionGuideDemo demo;
    double rowHeight = 26; // points, each of the three rows

    ui::View body() const;
    friend bool operator==(PermissionGuideView const&, PermissionGuideView const&) = default;
};

} // namespace lumora
