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
    // The head takes all the room its control leaves: beside a spacer it would take only half of it.
    return ui::firstFitting({ ui::row({ stretched(head), control }, ui::VAlign::top, 28),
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
