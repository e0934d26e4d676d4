#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The label above a form field: a title and, when given, an explanatory line.
struct FieldLabel {
    std::string title;
    std::optional<std::string> detail;

    ui::View body() const;
};

} // namespace lumora
