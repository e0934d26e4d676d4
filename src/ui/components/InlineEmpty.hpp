#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The empty state shown in place of an empty list: a symbol, a title, an
// explanation and, only when both its title and its action are given, a call to
// action.
struct InlineEmpty {
    std::string symbol;
    std::string title;
    std::string detail;
    std::optional<std::string> actionTitle;
    std::function<void()> action;

    ui::View body() const;
};

} // namespace lumora
