#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meetings/Meeting.hpp"
#include "meetings/MeetingQuestionClient.hpp"
#include "meetings/SlackWebhookClient.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "runtime/Task.hpp"

namespace lumora {

// Starts a task of a meetings view on the main actor and keeps it to its end: nothing cancels it, not even the
// view leaving the screen.
using MeetingTaskRunner = std::function<void(Task<void>)>;

// The participants of a meeting, each with a name field and the suggested names. Typing renames nobody: return
// in a field or a suggestion does.
struct MeetingSpeakersEditor {
    std::vector<Speaker> participants;
    std::vector<std::string> suggestions;
    std::function<void(UUID, std::string)> onRename;
    // By the speaker's id; an entry once typed in or picked, never removed.
    ui::State<std::map<std::string, std::string>> drafts;

    // The draft, else the display name, else "".
    std::string draftText(Speaker const& speaker) const;
    void setDraftText(Speaker const& speaker, std::string text) const;
    // Sends the field's text as it reads; trimming and clearing are the library's.
    void commit(Speaker const& speaker) const;
    void applySuggestion(std::string const& suggestion, Speaker const& speaker) const;
    ui::View body() const;
};

// Sends a meeting's report to Slack and shows how the last attempt went.
struct MeetingSlackSender {
    MeetingSlackAvailability availability = MeetingSlackAvailability::ready;
    std::function<Task<void>()> onSend;
    MeetingTaskRunner run;
    ui::State<bool> isSending { false };
    ui::State<std::optional<std::string>> failure;
    ui::State<bool> sent { false };

    void send() const;
    ui::View body() const;
};

// One question at a time about a meeting's transcript, and the last answer or failure.
struct MeetingQuestionPanel {
    MeetingQuestionAvailability availability = MeetingQuestionAvailability::ready;
    std::function<Task<std::string>(std::string)> onAsk;
    MeetingTaskRunner run;
    ui::State<std::string> question;
    ui::State<std::optional<std::string>> answer;
    ui::State<std::optional<std::string>> failure;
    ui::State<bool> isAsking { false };

    // Ready, not asking, and a question that is not blank once trimmed.
    bool canAsk() const;
    // The question goes untrimmed; the previous answer stays until the new one or a failure.
    void ask() const;
    ui::View body() const;
};

// One transcript segment: who spoke, when, and what was said as written. The meeting is shared by every row.
struct MeetingSegmentRow {
    std::shared_ptr<Meeting const> meeting;
    TranscriptSegment segment;

    ui::View body() const;
};

} // namespace lumora
