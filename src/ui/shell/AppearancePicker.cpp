#include "ui/shell/AppearancePicker.hpp"

#include <memory>
#include <string>

#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"
#include "ui/shell/detail/SidebarChrome.hpp"

namespace lumora {

std::string_view symbolName(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system:
        return "circle.lefthalf.filled";
    case AppearanceMode::light:
        return "sun.max.fill";
    case AppearanceMode::dark:
        break;
    }
    return "moon.fill";
}

std::string_view titleKey(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system:
        return "settings.theme.system";
    case AppearanceMode::light:
        return "settings.theme.day";
    case AppearanceMode::dark:
        break;
    }
    return "settings.theme.dark";
}

ui::View AppearancePicker::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    auto const primary = DesignSystem::primary.resolved();
    std::vector<ui::View> buttons;
    for (auto mode : allAppearanceModes()) {
        auto const name = shell::tr(titleKey(mode));
        auto const shape = ui::Shape::rounded(8);
        auto const face
            = ui::symbol(std::string(symbolName(mode)))
                  .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 30 })
                  .background(*model->appearanceMode == mode ? primary.opacity(0.09) : ui::Color::clear(), shape)
                  .clip(shape)
                  .hitArea(shape);
        buttons.push_back(ui::button(face, [model, mode] { model->setAppearanceMode(mode); })
                              .buttonStyle(ui::ButtonStyle::plain)
                              .help(name)
                              .accessibilityLabel(shell::tr("settings.theme.modeAria", { name }))
                              .id("appearance-" + std::string(rawValue(mode))));
    }
    auto const container = compact ? ui::column(std::move(buttons), ui::HAlign::center, 4)
                                   : ui::row(std::move(buttons), ui::VAlign::center, 4);
    auto const shape = ui::Shape::rounded(10);
    return container.padding(4).background(primary.opacity(0.04), shape).clip(shape);
}

} // namespace lumora
