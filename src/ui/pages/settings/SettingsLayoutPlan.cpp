/*
 * Adds up the width that a plan's columns and gutters take.
 */
#include "ui/pages/settings/SettingsLayoutPlan.hpp"

#include <algorithm>

namespace lumora {

// Two columns of 520 give 2 * 520 + 28 = 1068. The clamp keeps zero columns from subtracting a
// gutter.
double SettingsLayoutPlan::spanWidth() const { return columns * columnWidth + std::max(columns - 1, 0) * gutter; }

} // namespace lumora
