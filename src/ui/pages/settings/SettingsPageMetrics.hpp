#pragma once

#include "ui/pages/settings/SettingsLayoutPlan.hpp"

namespace lumora {

// What the settings surface draws at a width: the centred column of header and content, the padding beside it,
// whether the tab bar is a menu, and the plan of the columns. A width that is not a number gives the narrowest
// page with a content width of 0.
struct SettingsPageMetrics {
    double outerInset = 0;
    double maximumContentWidth = 0;
    double contentWidth = 0;
    double sidePadding = 0;
    bool compact = false;
    SettingsLayoutPlan plan;

    static SettingsPageMetrics forWidth(double width);
    friend bool operator==(SettingsPageMetrics const&, SettingsPageMetrics const&) = default;
};

} // namespace lumora
