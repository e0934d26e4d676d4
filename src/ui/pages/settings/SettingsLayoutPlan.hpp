#pragma once

#include "platform/ui/Environment.hpp"

namespace lumora {

// How the settings pages set their groups: columns of `columnWidth`, `gutter` between columns, `rowSpacing` between
// two groups of one column.
struct SettingsLayoutPlan {
    int columns = 1;
    double columnWidth = 640;
    double gutter = 28;
    double rowSpacing = 20;

    // The width of all columns with their gutters.
    double spanWidth() const;

    friend bool operator==(SettingsLayoutPlan const&, SettingsLayoutPlan const&) = default;
};

// The plan the settings surface computed from its width; one column of 640 wherever none was set.
inline ui::EnvironmentKey<SettingsLayoutPlan> const settingsLayoutPlan { SettingsLayoutPlan {} };

} // namespace lumora
