#pragma once

#include <vector>

#include "platform/calendar/EventStore.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora::calendar {

// The calendar store that runs here: there is no desktop calendar, so its authorization, the answer to a request,
// the default calendar and the failure of a save are set by whoever owns it (the local page, a test), and the events
// it keeps are listed for them to show. Main actor.
class ScriptedEventStore final : public EventStore {
public:
    AuthorizationStatus authorizationStatus() const override { return status_; }
    // Answers with the scripted answer and moves the status to full access or denied accordingly.
    Task<bool> requestFullAccess() override;
    std::optional<std::string> defaultCalendarForNewEvents() const override { return defaultCalendar_; }
    void save(CalendarEvent const& event) override;

    void setAuthorizationStatus(AuthorizationStatus status) { status_ = status; }
    void setRequestAnswer(bool grants) { requestGrants_ = grants; }
    void setDefaultCalendar(std::optional<std::string> identifier) { defaultCalendar_ = std::move(identifier); }
    void setSaveFails(bool fails) { saveFails_ = fails; }

    int accessRequests() const { return accessRequests_; }
    std::vector<CalendarEvent> const& createdEvents() const { return created_; }
    // Emitted after each event saved, so that the page shows it.
    ui::Signal<>& changed() { return changed_; }

private:
    AuthorizationStatus status_ = AuthorizationStatus::notDetermined;
    bool requestGrants_ = true;
    std::optional<std::string> defaultCalendar_ = "Calendrier";
    bool saveFails_ = false;
    int accessRequests_ = 0;
    std::vector<CalendarEvent> created_;
    ui::Signal<> changed_;
};

} // namespace lumora::calendar
