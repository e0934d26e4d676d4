#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The outcome of a page's last operation, typically the model's operation message; nothing at all without one.
struct OperationFeedback {
    std::optional<std::string> message;

    ui::View body() const;
};

} // namespace lumora
