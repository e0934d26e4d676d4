/*
 * Draws one bullet as a row: a 24 by 24 symbol beside the title, with the wrapped detail under it.
 * The text column is stretched.
 */
#include "ui/pages/onboarding/OnboardingBullet.hpp"

#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

ui::View OnboardingBullet::body() const
{
    using namespace onboarding;
    auto const icon = ui::symbol(symbol)
                          .font(ui::Font::system(15, ui::FontWeight::semibold))
                          .foreground(DesignSystem::accent.resolved())
                          .frame(24, 24)
                          .accessibilityHidden();
    auto const texts = ui::column({ ui::text(title).font(ui::Font::forStyle(ui::TextStyle::headline)),
                                      wrapping(ui::text(detail)
                                                   .font(ui::Font::forStyle(ui::TextStyle::caption))
                                                   .foreground(DesignSystem::secondaryText.resolved())) },
        ui::HAlign::leading, 4);
    // Combining merges the row into one accessibility element. The symbol hides itself above, so
    // what remains to be read is the title and the detail.
    return ui::row({ icon, stretched(texts) }, ui::VAlign::top, 16)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

} // namespace lumora
