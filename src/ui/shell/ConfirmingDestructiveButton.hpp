#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// A destructive button that acts only once the user confirms in a dialog; the caller gives the dialog's texts,
// already localized, and the face.
struct ConfirmingDestructiveButton {
    std::string title;
    std::string message;
    std::string confirmLabel;
    std::function<void()> action;
    std::function<ui::View()> label;
    ui::State<bool> isConfirming = false;

    ui::View body() const;
};

} // namespace lumora
