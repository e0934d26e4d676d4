#pragma once

#include <memory>

#include "platform/ui/Observable.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/PermissionPrompt.hpp"
#include "ui/pages/onboarding/PermissionGuideDemo.hpp"

namespace lumora {

// Where the guide's cursor stands, published apart from the rest of the moment: a tick that only moves the cursor
// runs no body but the cursor's.
class PermissionGuideCursorPlace : public ui::Observable {
public:
    ui::Published<ui::Point> offset { *this, PermissionGuideDemo {}.cursorOffset() };
};

// A miniature of the system's privacy pane for `permission`, at the moment `demo` gives: a cursor travels to the
// application's row and turns its switch on. A pure drawing; read as one element by screen readers.
struct PermissionGuideView {
    MacPermission permission = MacPermission::microphone;
    PermissionGuideDemo demo;
    double rowHeight = 26; // points, each of the three rows
    // When set, the cursor's offset is read from it rather than from `demo`.
    std::shared_ptr<PermissionGuideCursorPlace const> cursorPlace = nullptr;

    ui::View body() const;
    friend bool operator==(PermissionGuideView const&, PermissionGuideView const&) = default;
};

} // namespace lumora
