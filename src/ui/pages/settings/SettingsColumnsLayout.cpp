/*
 * Packs measured groups into columns and turns the result into a total size and child positions.
 * Both layout passes run the same chain, measuring the children and then computing frames from the
 * plan, so they agree as long as the children measure alike. Frames come back one per item and in
 * item order, which keeps each placement matched to its child.
 */
#include "ui/pages/settings/SettingsColumnsLayout.hpp"

#include <algorithm>
#include <any>
#include <cstddef>
#include <optional>

namespace lumora {

namespace {

// Heights closer than this count as equal, so that rounding never sends a group to the right column.
constexpr double columnTieTolerance = 0.5;

} // namespace

// Keeps one running height per column, the y at which its next item starts. With two columns 300
// wide, a gutter of 20 and a row spacing of 10, heights 100, 60 and 50 land at (0, 0), (320, 0)
// and (320, 70), leaving running heights of 110 and 130. A spanning item would then start at 130.
std::vector<ui::Rect> SettingsColumnsLayout::frames(SettingsLayoutPlan const& plan, std::vector<Item> const& items)
{
    // At least one column exists even for a plan of none, since the code below reads the first
    // entry and the maximum.
    std::vector<double> running(static_cast<std::size_t>(std::max(plan.columns, 1)), 0.0);
    double const span = plan.spanWidth();
    std::vector<ui::Rect> result;
    result.reserve(items.size());
    for (auto const& item : items) {
        // Written as a negation so that a NaN height is caught too and never reaches the running
        // heights. The empty frame is still pushed, to keep the result in step with the items.
        if (!(item.height > 0)) {
            result.push_back({ 0, running[0], 0, 0 });
            continue;
        }
        if (plan.columns >= 2 && !item.spansPage) {
            std::size_t choice = 0;
            for (std::size_t i = 1; i < running.size(); ++i) {
                if (running[i] < running[choice] - columnTieTolerance)
                    choice = i;
            }
            result.push_back({ static_cast<double>(choice) * (plan.columnWidth + plan.gutter), running[choice],
                plan.columnWidth, item.height });
            running[choice] += item.height + plan.rowSpacing;
            continue;
        }
        double const top = *std::max_element(running.begin(), running.end());
        result.push_back({ 0, top, span, item.height });
        // All columns restart level below the spanning item, so no later item can slip in beside
        // or above it.
        std::fill(running.begin(), running.end(), top + item.height + plan.rowSpacing);
    }
    return result;
}

double SettingsColumnsLayout::contentHeight(std::vector<ui::Rect> const& frames)
{
    double bottom = 0;
    for (auto const& frame : frames) {
        // A hidden item sits at the first column's running height, which already includes the
        // spacing. After one item of height 100 and a spacing of 10 it lies at 110, and counting
        // it would add those 10 points to the bottom.
        if (frame.height > 0)
            bottom = std::max(bottom, frame.y + frame.height);
    }
    return bottom;
}

std::vector<SettingsColumnsLayout::Item> SettingsColumnsLayout::measure(ui::LayoutSubviews children) const
{
    std::vector<Item> items;
    items.reserve(children.size());
    for (auto const& child : children) {
        auto const* own = child.ownPreference(&SettingsSpanKey);
        bool const spans = own && std::any_cast<bool>(*own);
        // The width must be settled before measuring, because the height of wrapped text depends
        // on it.
        double const width = plan_.columns >= 2 && spans ? plan_.spanWidth() : plan_.columnWidth;
        items.push_back({ child.sizeThatFits({ width, std::nullopt }).height, spans });
    }
    return items;
}

ui::Size SettingsColumnsLayout::sizeThatFits(ui::Proposal const&, ui::LayoutSubviews children) const
{
    return { plan_.spanWidth(), contentHeight(frames(plan_, measure(children))) };
}

std::vector<ui::Placement> SettingsColumnsLayout::placeChildren(
    ui::Rect const&, ui::Proposal const&, ui::LayoutSubviews children) const
{
    std::vector<ui::Placement> placements;
    // The height stays open, as when measured: a group proposed its own measured height can still lay its rows out
    // differently (stacks share a fixed height among their children).
    for (auto const& frame : frames(plan_, measure(children))) {
        placements.push_back(
            { { frame.x, frame.y }, { frame.width, frame.height > 0 ? std::nullopt : std::optional<double>(0) } });
    }
    return placements;
}

std::optional<ui::MasonryColumns> SettingsColumnsLayout::masonryColumns() const
{
    return ui::MasonryColumns { plan_.columns, plan_.columnWidth, plan_.gutter, plan_.rowSpacing };
}

} // namespace lumora
