#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meetings/Meeting.hpp"
#include "meetings/MeetingCaptureError.hpp"
#include "meetings/MeetingCapturePlan.hpp"
#include "meetings/MeetingConsentDraft.hpp"
#include "meetings/MeetingRetentionPolicy.hpp"
#include "meetings/MeetingSearch.hpp"
#include "platform/calendar/MeetingCalendarEvent.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/meetings/MeetingDetailPanels.hpp"

namespace lumora {

class MeetingRecorder;

// The calendar switch and the Slack webhook address of the meetings model. `draft` holds what was typed and not
// yet saved; `failure` the last failed save.
struct MeetingIntegrationsPanel {
    bool calendarEnabled = false;
    std::optional<std::string> calendarMessage;
    std::function<void(bool)> onSetCalendarEnabled;
    std::string slackWebhook;
    std::function<std::optional<std::string>(std::string)> onSaveSlackWebhook;
    ui::State<std::optional<std::string>> draft;
    ui::State<std::optional<std::string>> failure;

    std::string webhookText() const { return draft->value_or(slackWebhook); }
    void saveWebhook() const;
    ui::View body() const;
};

// The page header's action: opens the capture sheet; unusable while a meeting session is active.
struct NewMeetingButton {
    std::shared_ptr<MeetingRecorder> recorder;
    std::function<void()> action;
    ui::View body() const;
};

// The meetings page over the values and callbacks it is given: the unavailable notices, the recording banner, the
// list with its search, the integrations, the model's last message and the capture sheet. It keeps only its search,
// its selection and whether the sheet is open.
struct MeetingsPage {
    std::shared_ptr<std::vector<Meeting> const> meetings; // newest first; none is none
    // Asked for only while something is searched: made from `meetings` once for all the keystrokes of a search.
    // None: each search folds every text again.
    std::function<std::shared_ptr<MeetingSearchIndex const>()> searchIndex;
    MeetingRetentionPolicy retentionPolicy;
    std::shared_ptr<MeetingRecorder> recorder;
    bool isAvailable = true;
    std::optional<std::string> message;
    std::function<void(Meeting const&)> onDeleteAudio;
    std::function<void(MeetingCapturePlan, MeetingConsentDraft)> onStartCapture;
    std::function<void()> onStopCapture;
    std::function<void()> onDiscardCapture;
    std::function<void(MeetingCapturePermission)> onRequestPermission;
    std::function<void(Meeting const&, UUID, std::string)> onRenameSpeaker;
    std::function<MeetingQuestionAvailability(Meeting const&)> questionAvailability;
    std::function<Task<std::string>(Meeting, std::string)> onAskQuestion;
    bool calendarEnabled = false;
    std::optional<std::string> calendarMessage;
    std::function<void(bool)> onSetCalendarEnabled;
    std::function<std::optional<calendar::MeetingCalendarEvent>()> currentCalendarEvent;
    std::vector<std::string> speakerNameSuggestions;
    std::function<void(std::vector<std::string>)> onCalendarSuggestions;
    std::string slackWebhook;
    std::function<std::optional<std::string>(std::string)> onSaveSlackWebhook;
    std::function<MeetingSlackAvailability(Meeting const&)> slackAvailability;
    std::function<Task<void>(Meeting)> onSendToSlack;
    // Runs the detail's questions and sends.
    MeetingTaskRunner run;

    ui::State<std::string> search;
    ui::State<std::optional<UUID>> selectedID;
    ui::State<bool> isPresentingNewMeeting { false };

    // Every meeting for a search that is blank once trimmed; otherwise those the search matches, in order.
    static std::vector<Meeting const*> filteredMeetings(
        std::vector<Meeting> const& meetings, std::string const& search, MeetingSearchIndex const* index = nullptr);
    // The listed meeting chosen, else the first listed; never writes the choice, so it comes back once listed again.
    static Meeting const* selectedMeeting(
        std::vector<Meeting const*> const& listed, std::optional<UUID> const& selectedID);

    ui::View body() const;
};

namespace ProductPages {

// The meetings section's page over the process's meetings model, rebuilt from it at every evaluation.
struct Meetings {
    ui::View body() const;
};

} // namespace ProductPages

} // namespace lumora
