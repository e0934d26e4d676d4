#pragma once

#include <vector>

#include "platform/ui/Environment.hpp"
#include "platform/ui/Layout.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"

namespace lumora {

// Set on a child of `SettingsColumns` to make it as wide as all the columns instead of one.
inline ui::PreferenceKey<bool> const SettingsSpanKey { false,
    [](bool& spans, bool const& next) { spans = spans || next; } };

// The settings groups packed like masonry: each goes to the column that is shortest so far (heights within half a
// point count as equal, the left one wins), a spanning child starts below every column, and a child of no height
// (hidden by a search) takes no room. Keeps nothing between its two passes.
class SettingsColumnsLayout final : public ui::Layout {
public:
    struct Item {
        double height = 0;
        bool spansPage = false;
        friend bool operator==(Item const&, Item const&) = default;
    };

    explicit SettingsColumnsLayout(SettingsLayoutPlan plan)
        : plan_(plan)
    {
    }

    // The frame of each item, relative to the layout's top-leading corner.
    static std::vector<ui::Rect> frames(SettingsLayoutPlan const& plan, std::vector<Item> const& items);
    // The bottom of the lowest item that has a height; 0 without one.
    static double contentHeight(std::vector<ui::Rect> const& frames);

    ui::Size sizeThatFits(ui::Proposal const& proposal, ui::LayoutSubviews children) const override;
    std::vector<ui::Placement> placeChildren(
        ui::Rect const& bounds, ui::Proposal const& proposal, ui::LayoutSubviews children) const override;
    std::optional<ui::MasonryColumns> masonryColumns() const override;

private:
    std::vector<Item> measure(ui::LayoutSubviews children) const;

    SettingsLayoutPlan plan_;
};

} // namespace lumora
