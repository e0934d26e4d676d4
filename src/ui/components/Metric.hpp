#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// A tile of one figure with its label and symbol, read by assistive technology
// as the label then the value.
struct Metric {
    std::string value;
    std::string label;
    std::string symbol;

    ui::View body() const;
};

} // namespace lumora
