/*
 * Builds the card that shows a step's state: a symbol beside a title, a detail and an optional
 * highlighted line, with the page's control next to them. The tone sets the colours and the
 * chrome, and its key is translated into the value a screen reader hears.
 */
#include "ui/pages/onboarding/OnboardingStatusCard.hpp"

#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/detail/OnboardingChrome.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

// Returns a key, not text; `body` translates it. `done` leaves the switch so that the function
// ends in a return for whatever value it gets.
char const* accessibilityValueKey(OnboardingStatusCard::Tone tone)
{
    switch (tone) {
    case OnboardingStatusCard::Tone::neutral:
        return "onboarding.state.inProgress";
    case OnboardingStatusCard::Tone::action:
        return "onboarding.card.actionAvailable";
    case OnboardingStatusCard::Tone::done:
        break;
    }
    return "onboarding.card.done";
}

ui::View OnboardingStatusCard::body() const
{
    using namespace onboarding;
    bool const done = tone == Tone::done;
    auto const caption = ui::Font::forStyle(ui::TextStyle::caption);
    std::vector<ui::View> lines { wrapping(ui::text(title).font(ui::Font::forStyle(ui::TextStyle::headline))),
        wrapping(ui::text(detail).font(caption).foreground(DesignSystem::secondaryText.resolved())) };
    if (secondary)
        lines.push_back(wrapping(ui::text(*secondary).font(caption).foreground(DesignSystem::accent.resolved())));
    // Hidden from screen readers because its colour only repeats the tone, which the card's
    // accessibility value below puts into words.
    auto const icon = ui::symbol(symbol)
                          .font(ui::Font::system(15, ui::FontWeight::semibold))
                          .foreground((done ? DesignSystem::positive : DesignSystem::accent).resolved())
                          .frame(24, 24)
                          .accessibilityHidden();
    auto const head
        = ui::row({ icon, stretched(ui::column(std::move(lines), ui::HAlign::leading, 4)) }, ui::VAlign::top, 16);
    return cardChrome(sideBySideOrStacked(head, accessory), done)
        .accessibilityGrouping(ui::Accessibility::Grouping::contain)
        .accessibilityLabel(title)
        .accessibilityValue(tr(accessibilityValueKey(tone)));
}

} // namespace lumora
