#include "ui/shell/AdaptiveTileGrid.hpp"

#include "platform/ui/Views.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora {

double minimumColumnWidth(AdaptiveTileGrid::Density density, double workspaceWidthPoints)
{
    bool const metric = density == AdaptiveTileGrid::Density::metric;
    if (workspaceWidthPoints < 820) {
        return metric ? 150 : 210;
    }
    if (workspaceWidthPoints < 1500) {
        return metric ? 190 : 250;
    }
    return metric ? 210 : 280;
}

ui::View AdaptiveTileGrid::body() const
{
    ui::GridArrangement columns;
    columns.minColumnWidth = minimumColumnWidth(density, workspaceMetrics().widthPoints);
    columns.spacing = spacing;
    columns.rowSpacing = spacing;
    return ui::grid(columns, content)
        .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = { alignment, ui::VAlign::top } });
}

} // namespace lumora
