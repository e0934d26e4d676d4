#include "ui/pages/settings/SettingsGroup.hpp"

#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

ui::Frame fillingLeading()
{
    ui::Frame frame;
    frame.maxWidth = ui::kInfinity;
    frame.alignment = ui::Alignment::topLeading();
    return frame;
}

} // namespace

bool SettingsGroup::matchesSearch() const
{
    return matchesSettingsSearch(ui::environment(settingsSearchQuery), title.value_or(""), subtitle.value_or(""));
}

ui::View SettingsGroup::body() const
{
    if (!matchesSearch())
        return ui::emptyView().frame(0, 0).accessibilityHidden();
    bool const searching = !text::trimmingWhitespaceAndNewlines(ui::environment(settingsSearchQuery)).empty();
    std::vector<ui::View> parts;
    if (title || subtitle || action) {
        std::vector<ui::View> heading;
        if (title)
            heading.push_back(SettingsGroupHeader { *title });
        if (subtitle) {
            heading.push_back(ui::text(*subtitle)
                                  .font(ui::Font::system(12))
                                  .foreground(DesignSystem::secondaryText.resolved())
                                  .fixedSize(false, true));
        }
        std::vector<ui::View> line { ui::column(std::move(heading), ui::HAlign::leading, 2), ui::spacer(12) };
        if (action)
            line.push_back(*action);
        parts.push_back(ui::row(std::move(line), ui::VAlign::firstTextBaseline, 12));
    }
    auto const shape = ui::Shape::rounded(12, true);
    double const inset = spacing == 0 ? 4 : 12;
    // The content is never searched: without the query, its items that compare equal keep their nodes as it is typed.
    parts.push_back(ui::column(content, ui::HAlign::leading, spacing)
                        .environment(settingsSearchQuery, std::string())
                        .padding({ inset, 16, inset, 16 })
                        .frame(fillingLeading())
                        .background(DesignSystem::cardSurface.resolved(), shape)
                        .clip(shape)
                        .stroke(shape, DesignSystem::hairline.resolved(), 1));
    return ui::column(std::move(parts), ui::HAlign::leading, 8)
        .frame(fillingLeading())
        .preference(SettingsSearchMatchCountKey, searching ? 1 : 0);
}

ui::View SettingsGroupHeader::body() const
{
    return ui::text(text::uppercased(title))
        .font(ui::Font::system(11, ui::FontWeight::semibold))
        .tracking(1.1)
        .foreground(DesignSystem::secondaryText.resolved())
        .accessibilityTrait("header")
        .accessibilityLabel(title);
}

} // namespace lumora
