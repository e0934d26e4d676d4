#pragma once

#include <vector>

#include "platform/calendar/EventStore.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora::calendar {

// The calendar store that runs here: there is no desktop calendar, so its authorization, the answer to a request,
// the default calendar, the failure of a save and the events of the user's calendars are set by whoever owns it (the
// local page, a test), and the events it keeps are listed for them to show. Main actor.
class ScriptedEventStore final : public EventStore {
public:
    AuthorizationStatus authorizationStatus() const override { return status_; }
    // Answers with the scripted answer and moves the status to full access or denied accordingly.
    Task<bool> requestFullAccess() override;
    std::optional<std::string> defaultCalendarForNewEvents() const override { return defaultCalendar_; }
    void save(CalendarEvent const& event) override;
    std::vector<StoredEvent> events(Date from, Date to) const override;

    void setAuthorizationStatus(AuthorizationStatus status) { status_ = status; }
    void setRequestAnswer(bool grants) { requestGrants_ = grants; }
    // The next requests end with an error instead of an answer, the status unchanged.
    void setRequestFails(bool fails) { requestFails_ = fails; }
    void setDefaultCalendar(std::optional<std::string> identifier) { defaultCalendar_ = std::move(identifier); }
    void setSaveFails(bool fails) { saveFails_ = fails; }
    // An event of the user's calendars, listed from now on; saved events are listed too.
    void addEvent(StoredEvent event) { listed_.push_back(std::move(event)); }

    int accessRequests() const { return accessRequests_; }
    std::vector<CalendarEvent> const& createdEvents() const { return created_; }
    // Emitted after each event saved, so that the page shows it.
    ui::Signal<>& changed() { return changed_; }

private:
    AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
    bool requestGrants_ = true;
    bool requestFails_ = false;
    std::optional<std::string> defaultCalendar_ = "Calendrier";
    bool saveFails_ = false;
    int accessRequests_ = 0;
    std::vector<CalendarEvent> created_;
    std::vector<StoredEvent> listed_;
    ui::Signal<> changed_;
};

} // namespace lumora::calendar
