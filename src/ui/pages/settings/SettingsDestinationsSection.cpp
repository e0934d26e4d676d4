/*
 * Builds one card per destination, divided by hairlines, and closes with the shortcut error if
 * there is one. Readiness comes from the model's dictation state, while shortcuts and their error
 * come from the automation object that the view's holder yields for the model. The two are
 * independent: without an automation object the cards still show their headings, but no shortcut
 * lists and no error. The error belongs to the shared object, not to one card, so it stands once
 * below them all.
 */
#include "ui/pages/settings/SettingsDestinationsSection.hpp"

#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "platform/ui/Views.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "text/DictationDestination.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/SettingsKeptItem.hpp"
#include "ui/pages/settings/ShortcutComboList.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string destinationText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// Has no default case, so a compiler that checks enum switches can point out a new destination
// here. The return after the switch only serves a value outside the three, which falls back to
// e-mail.
GlobalShortcutAction shortcutAction(DictationDestination destination)
{
    switch (destination) {
    case DictationDestination::slack:
        return GlobalShortcutAction::dictateToSlack;
    case DictationDestination::email:
        return GlobalShortcutAction::dictateToEmail;
    case DictationDestination::calendar:
        return GlobalShortcutAction::dictateToCalendar;
    }
    return GlobalShortcutAction::dictateToEmail;
}

// The same title heads the card and labels its shortcut list. A value outside the three
// destinations gives an empty title.
std::string destinationTitle(DictationDestination destination)
{
    switch (destination) {
    case DictationDestination::slack:
        return destinationText("settings.destinations.slack");
    case DictationDestination::email:
        return destinationText("settings.destinations.email");
    case DictationDestination::calendar:
        return destinationText("settings.destinations.calendar");
    }
    return {};
}

// The card's title and readiness, apart from its shortcuts: a keychain or calendar answer redraws this line only.
ui::View destinationHeading(std::shared_ptr<LumoraModel> const& model, DictationDestination destination)
{
    auto const& dictation = model->dictation();
    // Read once, so the pill's text and its tone cannot disagree within one drawing.
    bool const ready = dictation.isAvailable(destination);
    auto const title = destinationTitle(destination);
    return ui::row(
        { ui::column(
              { ui::text(title).font(ui::Font::forStyle(ui::TextStyle::subheadline).weighted(ui::FontWeight::medium)),
                  ui::text(dictation.detail(destination))
                      .font(ui::Font::forStyle(ui::TextStyle::caption))
                      .foreground(DesignSystem::secondaryText.resolved())
                      .fixedSize(false, true) },
              ui::HAlign::leading, 3),
            ui::spacer(),
            ui::View(StatusPill {
                         destinationText(ready ? "settings.destinations.ready" : "settings.destinations.toConfigure"),
                         ready ? StatusPillTone::ready : StatusPillTone::attention })
                .fixedSize()
                .id("destination-status") },
        ui::VAlign::top, 12);
}

} // namespace

ui::View SettingsDestinationsSection::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const& automation = settings.get()->get(*model);
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    wide.alignment = ui::Alignment::leading();
    std::vector<ui::View> cards;
    for (std::size_t index = 0; index < allDictationDestinations.size(); ++index) {
        auto const destination = allDictationDestinations[index];
        // The raw value names both the kept heading and the card's id, so it has to differ between
        // destinations for the cards to stay apart.
        auto const raw = std::string(rawValue(destination));
        // The divider goes before each card but the first, so three cards get two dividers and
        // none trails at the end.
        if (index > 0)
            cards.push_back(
                ui::color(DesignSystem::hairline.resolved()).frame(std::nullopt, 1).id("destination-divider"));
        // The heading is built in a closure that holds the shared model and the destination by
        // value, since both locals end with this pass of the loop.
        std::vector<ui::View> card { SettingsKeptItem {
            raw, [model, destination] { return destinationHeading(model, destination); } } };
        // The heading is already in the card at this point, so a missing automation object costs
        // the card its shortcut list alone.
        if (automation) {
            auto const title = destinationTitle(destination);
            card.push_back(ShortcutComboList { automation,
                AutomationSettingsModel::ShortcutTarget::forAction(shortcutAction(destination)), title,
                destinationText("settings.destinations.noDefaultShortcut") });
        }
        // The wide frame makes the card fill the group and keeps its content at the leading edge,
        // however short its texts are.
        cards.push_back(ui::column(std::move(card), ui::HAlign::leading, 6)
                            .padding({ 8, 0, 8, 0 })
                            .frame(wide)
                            .id("destination-" + raw));
    }
    // The pointer has to be tested again before its error is read, because the cards above are
    // built with or without it.
    if (automation) {
        if (auto const& error = *automation->shortcutError) {
            cards.push_back(ui::text(*error)
                                .font(ui::Font::forStyle(ui::TextStyle::caption))
                                .foreground(ui::Color::rgb(0.86, 0.2, 0.18))
                                .fixedSize(false, true)
                                .id("destinations-error"));
        }
    }
    return settingsGroup("settings.destinations.title", "settings.destinations.subtitle", std::move(cards));
}

} // namespace lumora
