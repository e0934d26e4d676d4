#pragma once

#include <algorithm>
#include <vector>

#include "platform/ui/View.hpp"

namespace lumora {

// The groups of one settings tab, in order, laid out by `SettingsColumnsLayout` with the environment's
// `settingsLayoutPlan` and centred in the width the page offers.
struct SettingsColumns {
    std::vector<ui::View> content;

    ui::View body() const;
    // Equal when made from the same descriptions, as a tab replaying its last one makes them.
    friend bool operator==(SettingsColumns const& a, SettingsColumns const& b)
    {
        return std::ranges::equal(
            a.content, b.content, [](ui::View const& x, ui::View const& y) { return &x.data() == &y.data(); });
    }
};

} // namespace lumora
