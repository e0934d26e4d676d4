#pragma once

#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// Tiles in as many columns as fit, whose minimum width grows with the workspace (not with the grid's own width).
struct AdaptiveTileGrid {
    enum class Density { metric, card };

    Density density = Density::metric;
    double spacing = 12; // between columns and between rows
    ui::HAlign alignment = ui::HAlign::center;
    std::vector<ui::View> content;

    ui::View body() const;
};

// The narrowest column a density allows in a workspace this wide.
double minimumColumnWidth(AdaptiveTileGrid::Density density, double workspaceWidthPoints);

} // namespace lumora
