/*
 * Builds the agenda panel: a heading, then either a notice that there is nothing or one card for
 * each saved event. body() reads the store's created events afresh at each call. The store's
 * change signal does not touch the cards; its handler writes the new count into the view's state,
 * and that write is what brings body() back.
 */
#include "platform/calendar/CalendarEventsView.hpp"

#include <functional>
#include <vector>

#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::calendar {
namespace {

ui::View savedEventCard(CalendarEvent const& event, std::size_t index, std::string const& when)
{
    std::vector<ui::View> lines { ui::text(event.title).font(ui::Font::forStyle(ui::TextStyle::headline)),
        ui::text(when + " · " + event.calendarIdentifier).font(ui::Font::forStyle(ui::TextStyle::caption)) };
    if (!event.notes.empty()) {
        lines.push_back(ui::text(event.notes));
    }
    return ui::column(std::move(lines), ui::HAlign::leading, 2).id("calendar-event-" + std::to_string(index));
}

} // namespace

ui::View CalendarEventsView::body() const
{
    // The handler below can run after body() has returned, so it captures a copy of the view
    // instead of this.
    auto const self = *this;
    auto const& events = store->createdEvents();
    std::vector<ui::View> parts { ui::text("Agenda").font(ui::Font::forStyle(ui::TextStyle::headline)) };
    if (events.empty()) {
        parts.push_back(ui::text("Aucun événement créé.").id("calendar-empty"));
    } else {
        auto const day = text::LocalizedDateFormatter::create(
            "fr", text::DateStyle::mediumStyle, text::DateStyle::shortStyle, timeZoneId);
        auto const hour = text::LocalizedDateFormatter::create(
            "fr", text::DateStyle::none, text::DateStyle::shortStyle, timeZoneId);
        // Counts down without the unsigned index wrapping below zero: with three events i takes 2,
        // 1, 0. The card's id uses the index in the store, so it stays the same when a newer event
        // is added above it.
        for (std::size_t i = events.size(); i-- > 0;) {
            auto const& event = events[i];
            parts.push_back(savedEventCard(event, i, day.format(event.startDate) + " – " + hour.format(event.endDate)));
        }
    }
    return ui::column(std::move(parts), ui::HAlign::leading)
        .padding(12)
        .onReceive(store->changed(),
            std::function<void()>([self] { self.shownCount.set(self.store->createdEvents().size()); }));
}

} // namespace lumora::calendar
