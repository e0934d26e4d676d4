#pragma once

#include "meetings/MeetingCaptureError.hpp"
#include "meetings/MeetingCapturePlan.hpp"
#include "meetings/MeetingConsentDraft.hpp"
#include "meetings/MeetingQuestionClient.hpp"
#include "meetings/MeetingSearch.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/SlackWebhookClient.hpp"
#include "platform/calendar/MeetingCalendarEvent.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class LumoraModel;
class MeetingRecorder;

// The model behind the meetings pages: the library read through the store and cached, newest first; every change
// of the library as one staged rewrite of the file; captures through the recorder; questions, the calendar
// switch, the Slack webhook and report. One per process, built by the application model on first use; main actor
// only. The cloud consent and the organisation's block are read from the model at each check and each send, so a
// withdrawn consent stops the next one.
class MeetingsLibrary final : public ui::Observable {
public:
    static constexpr char const* calendarDefaultsKey = "lumora.meetings.calendar-events";
    static constexpr double calendarWindowSeconds = 900;

    // The model must outlive the library.
    explicit MeetingsLibrary(LumoraModel& model);
    ~MeetingsLibrary() override;

    std::optional<MeetingStore> const& store() const { return store_; }
    std::shared_ptr<MeetingRecorder> const& recorder() const { return recorder_; }
    std::shared_ptr<calendar::MeetingCalendarSource> const& calendar() const { return calendar_; }

    // Read from the file when the cache is empty. Meetings newest first, equal starts in file order.
    std::vector<Meeting> meetings();
    // The same list, shared until the cache is dropped, and its search index, made at the first call after that.
    std::shared_ptr<std::vector<Meeting> const> listedMeetings();
    std::shared_ptr<MeetingSearchIndex const> searchIndex();
    MeetingRetentionPolicy retentionPolicy();
    bool isAvailable();

    // The file as it is now (meetings whose kept audio is gone read as missing); the empty library when there is
    // none or it fails, which sets `message`.
    LoadedMeetingLibrary loadLibrary();

    // Each rewrites the whole library under its policy; false, with the failure in `message`, when the write
    // failed; false without a message when there is no store, the file cannot be read or has no such meeting.
    bool deleteAudio(Meeting const& meeting);
    bool renameSpeaker(Meeting const& meeting, UUID const& speakerID, std::optional<std::string> const& name);
    bool saveRetentionPolicy(MeetingRetentionPolicy const& policy);

    // Return at once; the recorder publishes its own state and failure.
    void startCapture(MeetingCapturePlan plan, MeetingConsentDraft consent);
    void stopCapture();
    void discardCapture();
    void requestPermission(MeetingCapturePermission permission);

    MeetingQuestionAvailability questionAvailability(Meeting const& meeting) const;
    // Throws MeetingQuestionError::notPermitted when not ready, then what the question client throws.
    Task<std::string> answer(std::string question, Meeting meeting);

    void setCalendarEnabled(bool enabled);
    std::optional<calendar::MeetingCalendarEvent> currentCalendarEvent(Date at);
    void setSpeakerNameSuggestions(std::vector<std::string> names) { speakerNameSuggestions = std::move(names); }

    // None when saved or cleared; otherwise the text to show (an address refused, a keychain failure).
    std::optional<std::string> saveSlackWebhook(std::string_view text);
    MeetingSlackAvailability slackAvailability(Meeting const& meeting) const;
    // Throws MeetingSlackError::notPermitted when not ready, then what the Slack client throws.
    Task<void> sendToSlack(Meeting meeting);

    // Runs a task of the meetings pages on the main actor to its end, kept with the library's own.
    void run(Task<void> task);

    // Waits for the tasks started so far (tests).
    Task<void> tasksIdle();

    ui::Published<std::optional<std::string>> message { *this, std::nullopt };
    ui::Published<bool> calendarEnabled { *this, false };
    ui::Published<std::optional<std::string>> calendarMessage { *this, std::nullopt };
    ui::Published<std::string> slackWebhook { *this, {} };
    ui::Published<std::vector<std::string>> speakerNameSuggestions { *this, {} };

private:
    bool cloudConsent() const;
    bool cloudDisabledByOrganization() const;
    void ensureCache();
    void invalidate();
    // Reads the file again, finds the meeting (when `id` is given), applies `change` and writes; see deleteAudio.
    template <class Change>
    bool rewrite(std::optional<UUID> const& id, std::string_view successKey, Change&& change);
    void keep(TaskHandle task);

    LumoraModel& model_;
    std::optional<MeetingStore> store_;
    std::shared_ptr<MeetingRecorder> recorder_;
    std::shared_ptr<calendar::MeetingCalendarSource> calendar_;
    std::optional<LoadedMeetingLibrary> cache_;
    std::shared_ptr<std::vector<Meeting> const> listed_;
    std::shared_ptr<MeetingSearchIndex const> searchIndex_;
    bool loadFailed_ = false;
    // Nothing cancels the library's own tasks: they end with the library at the latest.
    std::vector<TaskHandle> tasks_;
};

} // namespace lumora
