#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.hpp"

namespace lumora {

class MeetingRecorder;

// The colour of a failure line in the meetings pages.
ui::Color meetingWarningColor();

// The state of the shared recorder on the meetings page: a card while a session is active (recording, with stop
// and a confirmed discard, or finalizing), the last capture error, and the last meeting's transcription failures.
// The three join the page's column directly.
struct MeetingCaptureBanner {
    std::shared_ptr<MeetingRecorder> recorder;
    std::function<void()> onStop;
    std::function<void()> onDiscard;

    ui::View body() const;
};

} // namespace lumora
