#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

// An option of a list: a title with a short value or an explanation, the control at the trailing end, a hairline
// above when asked. The row's title stands for the control, whose own labels are hidden. At most as wide as
// `settingsRowWidth` when a container sets it.
struct SettingRow {
    std::string title;
    std::optional<std::string> value; // wins over `detail` when both are given
    std::optional<std::string> detail;
    bool showsSeparator = false;
    ui::View control;

    ui::View body() const;
};

} // namespace lumora
