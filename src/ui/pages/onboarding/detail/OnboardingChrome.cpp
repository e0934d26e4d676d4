#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::onboarding {

std::string tr(std::string_view key, std::vector<std::string> const& arguments)
{
    return localizedText(key, uiLanguageCode(), arguments);
}

ui::View sideBySideOrStacked(ui::View head, ui::View control)
{
    return ui::firstFitting({ ui::row({ head, ui::spacer(12), control }, ui::VAlign::top, 16),
        ui::column({ head, stretched(control) }, ui::HAlign::leading, 16) });
}

ui::View cardChrome(ui::View content, bool done)
{
    auto const positive = DesignSystem::positive.resolved();
    auto const shape = ui::Shape::rounded(12, true);
    return content.padding(16)
        .background(done ? positive.opacity(0.08) : DesignSystem::cardSurface.resolved(), shape)
        .clip(shape)
        .stroke(shape, done ? positive.opacity(0.35) : DesignSystem::hairline.resolved(), 1);
}

} // namespace lumora::onboarding
