#include "ui/shell/AnnouncementBanner.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

ui::View header(Announcement const& announcement, std::function<void()> const& onDismiss)
{
    auto const secondary = DesignSystem::secondaryText.resolved();
    auto const titleAndDate = ui::column(
        {
            ui::text(announcement.title).font(ui::Font::forStyle(ui::TextStyle::headline)).fixedSize(false, true),
            ui::text(announcementDateText(announcement.date, ui::environment(ui::env::locale)))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .foreground(secondary),
        },
        ui::HAlign::leading, 2);
    auto const dismiss = ui::button(ui::symbol("xmark"),
        [onDismiss] {
            if (onDismiss) {
                onDismiss();
            }
        })
                             .buttonStyle(ui::ButtonStyle::borderless)
                             .foreground(secondary)
                             .help(localizedText("announce.action.dismiss", uiLanguageCode()))
                             .accessibilityLabel(localizedText(
                                 "announce.action.dismissNamed", uiLanguageCode(), { announcement.title }))
                             .id("announcement-dismiss");
    return ui::row({ titleAndDate, ui::spacer(8).frame(std::nullopt, 0), dismiss }, ui::VAlign::firstTextBaseline, 8);
}

} // namespace

std::string announcementDateText(Date date, std::string const& localeId)
{
    try {
        return text::LocalizedDateFormatter::create(
            localeId, text::DateStyle::mediumStyle, text::DateStyle::none, text::currentTimeZoneId())
            .format(date);
    } catch (std::exception const&) {
        return text::LocalizedDateFormatter::create(
            localeId, text::DateStyle::mediumStyle, text::DateStyle::none, "UTC")
            .format(date);
    }
}

ui::View AnnouncementBanner::body() const
{
    if (!announcement) {
        return ui::emptyView();
    }
    auto const& shown = *announcement;
    std::vector<ui::View> rows {
        header(shown, onDismiss),
        ui::text(shown.body)
            .font(ui::Font::forStyle(ui::TextStyle::callout))
            .foreground(DesignSystem::secondaryText.resolved())
            .fixedSize(false, true)
            .frame(ui::Frame { .maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading() }),
    };
    if (auto const url = shown.openableURL()) {
        auto const open = onOpen;
        rows.push_back(
            ui::button(localizedText("announce.action.open", uiLanguageCode()),
                [open, link = *url] {
                    if (open) {
                        open(link);
                    }
                })
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .accessibilityLabel(localizedText("announce.action.openNamed", uiLanguageCode(), { shown.title }))
                .id("announcement-open"));
    }
    return workspaceCard(ui::column(std::move(rows), ui::HAlign::leading, 8), false);
}

} // namespace lumora
