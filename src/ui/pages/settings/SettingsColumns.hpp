#pragma once

#include <vector>

#include "platform/ui/View.hpp"

namespace lumora {

// The groups of one settings tab, in order, laid out by `SettingsColumnsLayout` with the environment's
// `settingsLayoutPlan` and centred in the width the page offers.
struct SettingsColumns {
    std::vector<ui::View> content;

    ui::View body() const;
};

} // namespace lumora
