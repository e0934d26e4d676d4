/*
 * Lays out one option: the title and a second line on the leading side, the control on the
 * trailing side. The control's own text is stripped from its nodes, since the row title already
 * stands for it. An enclosing container can cap the width through the environment.
 */
#include "ui/components/SettingRow.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/components/detail/ComponentChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

// A control drawn without its own title: pickers and toggles keep only what they choose.
ui::View withoutOwnLabel(ui::View control)
{
    // Only toggles and pickers lose their text; a control of another kind, such as a button, keeps
    // the words it needs.
    return control.attribute([](ui::Node& n, ui::EnvironmentValues const&) {
        if (n.kind == ui::NodeKind::toggle || n.kind == ui::NodeKind::picker)
            n.runs.clear();
    });
}

} // namespace

ui::View SettingRow::body() const
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    std::vector<ui::View> label { ui::text(title).font(ui::Font::system(14, ui::FontWeight::medium)) };
    if (value)
        label.push_back(ui::text(*value).font(ui::Font::system(12)).foreground(secondary));
    else if (detail)
        label.push_back(components::wrapping(ui::text(*detail).font(ui::Font::system(12)).foreground(secondary)));
    ui::Frame limit;
    // Without a width from a container the limit is infinite and the row may fill what it is
    // offered; with 480 set, it stops at 480.
    limit.maxWidth = ui::environment(settingsRowWidth).value_or(ui::kInfinity);
    limit.alignment = ui::Alignment::leading();
    auto line
        = ui::row({ ui::column(std::move(label), ui::HAlign::leading, 4), ui::spacer(12), withoutOwnLabel(control) },
            ui::VAlign::firstTextBaseline, 16)
              .padding({ 12, 0, 12, 0 })
              .frame(limit);
    // The hairline is added outside the limited line, so the row's width cap does not apply to it.
    // The spacing of 0 leaves the line's own padding of 12 as the only gap.
    std::vector<ui::View> parts;
    if (showsSeparator)
        parts.push_back(components::hairlineDivider());
    parts.push_back(std::move(line));
    return ui::column(std::move(parts), ui::HAlign::leading, 0);
}

} // namespace lumora
