#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meetings/Meeting.hpp"
#include "meetings/MeetingQuestionClient.hpp"
#include "meetings/SlackWebhookClient.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "runtime/Task.hpp"
#include "ui/pages/meetings/MeetingDetailPanels.hpp"

namespace lumora {

// One recorded meeting below the list: its header, a warning line, the four tabs and the selected tab's content
// (transcript, summary, question, privacy). Reads only the value it is given and acts through its callbacks; the
// page identifies it by the meeting's id, so another meeting starts again on the transcript tab.
struct MeetingDetail {
    enum class Tab { transcript, summary, question, privacy };

    std::shared_ptr<Meeting const> meeting;
    std::function<void(Meeting const&)> onDeleteAudio;
    std::function<void(UUID, std::string)> onRenameSpeaker;
    std::vector<std::string> nameSuggestions;
    MeetingQuestionAvailability questionAvailability = MeetingQuestionAvailability::ready;
    std::function<Task<std::string>(std::string)> onAskQuestion;
    MeetingSlackAvailability slackAvailability = MeetingSlackAvailability::ready;
    std::function<Task<void>()> onSendToSlack;
    MeetingTaskRunner run;
    ui::State<Tab> tab { Tab::transcript };

    static std::vector<Tab> allTabs();
    static std::string_view rawValue(Tab tab);
    // None for a raw value outside the table.
    static std::optional<Tab> tabFrom(std::string_view raw);
    static std::string title(Tab tab);
    // Start, duration and source, joined by " · ".
    static std::string subtitle(Meeting const& meeting);

    ui::View body() const;
};

} // namespace lumora
