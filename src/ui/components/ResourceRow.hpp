#pragma once

#include <functional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// The card of one resource of a library page: its symbol, name and a line about it, and a delete control that
// runs `onDelete` only once the user confirmed.
struct ResourceRow {
    std::string title;
    std::string detail;
    std::string symbol;
    std::function<void()> onDelete;

    ui::View body() const;
};
} // namespace lumora
