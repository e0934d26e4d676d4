/*
 * Sets a symbol and its text in one row on a translucent capsule; background, clip and stroke
 * share one shape so that their edges coincide, and the two parts are combined into a single
 * accessibility element.
 */
#include "ui/pages/onboarding/ProofPill.hpp"

#include "platform/ui/Views.hpp"

namespace lumora {

ui::View ProofPill::body() const
{
    auto const capsule = ui::Shape::capsule(true);
    return ui::row({ ui::symbol(icon).font(ui::Font::system(11, ui::FontWeight::semibold)), ui::text(text) },
        ui::VAlign::center, 6)
        .font(ui::Font::forStyle(ui::TextStyle::caption).weighted(ui::FontWeight::semibold))
        .foreground(ui::Color::white(0.95))
        .padding({ 7, 11, 7, 11 })
        .background(ui::Paint(ui::Material::ultraThin), capsule)
        .clip(capsule)
        .stroke(capsule, ui::Color::white(0.22), 1)
        .accessibilityGrouping(ui::Accessibility::Grouping::combine);
}

} // namespace lumora
