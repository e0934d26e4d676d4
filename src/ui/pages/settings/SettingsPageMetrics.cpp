#include "ui/pages/settings/SettingsPageMetrics.hpp"

#include <algorithm>
#include <cmath>

namespace lumora {

SettingsPageMetrics SettingsPageMetrics::forWidth(double width)
{
    // Two columns of 520 and their gutter.
    constexpr double twoColumnContent = 1068;
    constexpr double widestColumn = 640;
    SettingsPageMetrics m;
    // A NaN compares false everywhere: it takes the narrow values, and its content width becomes 0 below.
    bool const narrow = !(width >= 820);
    bool const wide = width >= 1500;
    m.outerInset = narrow ? 40 : wide ? 96 : 72;
    m.maximumContentWidth = !(width >= 1100) ? 1040 : width >= 1800 ? 1320 : 1180;
    double const content = std::min(width - m.outerInset, m.maximumContentWidth);
    m.contentWidth = std::isnan(content) || content < 0 ? 0 : content;
    m.plan.columns = m.contentWidth >= twoColumnContent ? 2 : 1;
    m.plan.columnWidth
        = std::min(m.plan.columns == 2 ? (m.contentWidth - m.plan.gutter) / 2 : m.contentWidth, widestColumn);
    m.sidePadding = narrow ? 20 : wide ? 48 : 36;
    m.compact = !(width >= 560);
    return m;
}

} // namespace lumora
