#include "platform/notifications/UserNotificationsView.hpp"

#include "platform/ui/Views.hpp"

namespace lumora::notifications {
namespace {

ui::View question(UserNotificationCenter* center)
{
    return ui::column({ ui::text("Orvalin souhaite vous envoyer des notifications.").id("authorization-question"),
                          ui::row({ ui::button("Refuser", [center] { center->answerAuthorization(false); }),
                              ui::button("Autoriser", [center] { center->answerAuthorization(true); }) }) },
        ui::HAlign::leading);
}

ui::View notificationCard(DeliveredNotification const& shown)
{
    auto const& content = shown.request.content;
    return ui::column(
        { ui::text(content.title).font(ui::Font::forStyle(ui::TextStyle::headline)), ui::text(content.body) },
        ui::HAlign::leading, 2)
        .accessibilityIdentifier(shown.request.identifier);
}

} // namespace

ui::View UserNotificationsView::body() const
{
    std::vector<ui::View> parts { ui::text("Notifications").font(ui::Font::forStyle(ui::TextStyle::title3)) };
    if (center->pendingQuestion->has_value()) {
        parts.push_back(question(center));
    }
    auto const& delivered = *center->delivered;
    if (delivered.empty()) {
        parts.push_back(ui::text("Aucune notification.").id("notifications-empty"));
    }
    parts.push_back(ui::forEach(
        delivered, [](DeliveredNotification const& shown) { return shown.request.identifier; }, notificationCard));
    return ui::column(std::move(parts), ui::HAlign::leading).padding(12);
}

} // namespace lumora::notifications
