/*
 * Frames a page: a size reader measures the area, `productPageMetrics` turns it into sizes, and
 * header and content are stacked in a column inside a scroll view. The same measured area goes
 * down the environment as workspace metrics, so the content can follow the room the page has.
 */
#include "ui/components/ProductPage.hpp"

#include "platform/ui/Views.hpp"
#include "system/WorkspaceSizeClass.hpp"
#include "ui/components/detail/ComponentChrome.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora {

ProductPageMetrics productPageMetrics(ui::Size area)
{
    // The lower bounds are inclusive, so a width of 820 already gets the spacing of 28. An area of
    // 1500 by 690 gives spacing 28, maximum width 1180, horizontal padding 48, vertical padding 24
    // and title size 30.
    double const w = area.width;
    ProductPageMetrics m;
    m.columnSpacing = w < 820 ? 20 : 28;
    m.maximumWidth = w < 1100 ? 1040 : w >= 1800 ? 1320 : 1180;
    m.horizontalPadding = w < 820 ? 20 : w >= 1500 ? 48 : 36;
    m.verticalPadding = area.height < 700 ? 24 : 36;
    m.titleSize = w < 820 ? 24 : w >= 1500 ? 30 : 28;
    return m;
}

namespace {

ui::View pageHeader(ProductPage const& page, double titleSize)
{
    // Title and subtitle are merged into one heading for assistive technology; the page's action
    // stays outside the group and remains a control of its own.
    auto const titles = ui::column(
        { components::wrapping(
              ui::text(page.title).font(ui::Font::system(titleSize, ui::FontWeight::semibold)).tracking(-0.55)),
            components::wrapping(ui::text(page.subtitle)
                                     .font(ui::Font::forStyle(ui::TextStyle::callout))
                                     .foreground(DesignSystem::secondaryText.resolved())) },
        ui::HAlign::leading, 4)
                            .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                            .accessibilityTrait("header");
    return components::stretched(
        ui::row({ components::symbolTile(page.symbol, 18, ui::FontWeight::semibold, 44, 0.12, 12), titles,
                    ui::spacer(16), page.action },
            ui::VAlign::center, 16))
        .padding({ 0, 0, 8, 0 });
}

} // namespace

ui::View ProductPage::body() const
{
    // A copy, so the closure does not depend on the lifetime of this page when the reader runs it.
    auto const page = *this;
    return ui::sizeReader([page](ui::Size area) {
        auto const m = productPageMetrics(area);
        ui::Frame limit;
        limit.maxWidth = m.maximumWidth;
        limit.alignment = ui::Alignment::topLeading();
        // Two frames in turn: the inner one caps the column, the outer one takes the whole width
        // and centres it. In an area 2000 wide, 48 of padding on each side leaves 1904, so a
        // column of 1320 gets 292 on either side.
        ui::Frame centred;
        centred.maxWidth = ui::kInfinity;
        centred.alignment = { ui::HAlign::center, ui::VAlign::top };
        auto const column
            = ui::column({ pageHeader(page, m.titleSize), page.content }, ui::HAlign::leading, m.columnSpacing)
                  .frame(limit)
                  .frame(centred)
                  .padding({ m.verticalPadding, m.horizontalPadding, m.verticalPadding, m.horizontalPadding });
        // The content adapts to the page area, not to the window.
        WorkspaceMetrics const measured { area.width, area.height, workspaceSizeClass(area.width, area.height) };
        return ui::scroll(column.environment(env::workspaceMetrics, measured))
            .background(DesignSystem::canvas.resolved());
    });
}

} // namespace lumora
