#include "ui/components/AdaptiveActionLine.hpp"

#include "platform/ui/Views.hpp"

namespace lumora {

ui::View AdaptiveActionLine::body() const
{
    auto const build = [](std::function<ui::View()> const& builder) { return builder ? builder() : ui::emptyView(); };
    auto single = ui::row({ build(leading), ui::spacer(12), build(trailing) }, ui::VAlign::center, 12);
    auto stacked = ui::column({ build(leading), build(trailing) }, ui::HAlign::leading, 10);
    // No height proposed: the choice is made on the width alone.
    return ui::firstFitting({ std::move(single), std::move(stacked) }).fixedSize(false, true);
}

} // namespace lumora
