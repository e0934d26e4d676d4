/*
 * Builds the notification page from the centre's published values and sends clicks back to the
 * centre. The body reads the pending question and the delivered list; the buttons it creates call
 * answerAuthorization or respond, which change those same values. The handlers hold a plain
 * pointer to the centre, so they must not run after it is destroyed.
 */
#include "platform/notifications/UserNotificationsView.hpp"

#include "platform/text/Locale.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::notifications {
namespace {

// Both buttons lead to answerAuthorization, which clears pendingQuestion; the next body built
// after that leaves the question out.
ui::View question(UserNotificationCenter* center)
{
    return ui::column({ ui::text(text::sessionWording("Orvalin souhaite vous envoyer des notifications.",
                                     "Orvalin would like to send you notifications."))
                              .id("authorization-question"),
                          ui::row({ ui::button(text::sessionWording("Refuser", "Don’t Allow"),
                                        [center] { center->answerAuthorization(false); }),
                              ui::button(text::sessionWording("Autoriser", "Allow"),
                                  [center] { center->answerAuthorization(true); }) }) },
        ui::HAlign::leading);
}

// Returns a copy of the first matching category's actions. An empty identifier matches nothing,
// even if a category was registered with an empty one, so such a card gets no buttons.
std::vector<NotificationAction> actionsOf(UserNotificationCenter const& center, std::string const& categoryId)
{
    for (auto const& category : *center.categories) {
        if (!categoryId.empty() && category.identifier == categoryId) {
            return category.actions;
        }
    }
    return {};
}

// A click on the card is the default action; its category's buttons follow it.
ui::View notificationCard(UserNotificationCenter* center, DeliveredNotification const& shown)
{
    auto const& content = shown.request.content;
    // Copied because the click handlers keep it: a reference into the delivered list would dangle
    // once respond or a new delivery replaces that list.
    auto const identifier = shown.request.identifier;
    auto card = ui::button(ui::column({ ui::text(content.title).font(ui::Font::forStyle(ui::TextStyle::headline)),
                                          ui::text(content.body) },
                               ui::HAlign::leading, 2),
        [center, identifier] { center->respond(identifier, defaultActionIdentifier); });
    std::vector<ui::View> buttons;
    for (auto const& action : actionsOf(*center, content.categoryIdentifier)) {
        buttons.push_back(ui::button(
            action.title, [center, identifier, id = action.identifier] { center->respond(identifier, id); }));
    }
    std::vector<ui::View> parts { std::move(card) };
    if (!buttons.empty()) {
        parts.push_back(ui::row(std::move(buttons)));
    }
    return ui::column(std::move(parts), ui::HAlign::leading, 4).accessibilityIdentifier(identifier);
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
        parts.push_back(
            ui::text(text::sessionWording("Aucune notification.", "No notifications.")).id("notifications-empty"));
    }
    // The identifier can serve as the key because deliver erases an older entry with the same one.
    // The lambda copies the centre pointer, so it does not depend on this view object staying
    // alive.
    parts.push_back(ui::forEach(
        delivered, [](DeliveredNotification const& shown) { return shown.request.identifier; },
        [center = center](DeliveredNotification const& shown) { return notificationCard(center, shown); }));
    return ui::column(std::move(parts), ui::HAlign::leading).padding(12);
}

} // namespace lumora::notifications
