#pragma once

#include "meetings/LiveMeetingAudioCapture.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "meetings/MeetingCaptureMachine.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/MenuBarRecordingIndicator.hpp"
#include "meetings/SystemMeetingPermissions.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

// Runs one meeting capture at a time, from the user's start to the stored meeting. Main actor only. This is the
// recorder as the application model builds it, with its parts and its initial published state; starting, stopping
// and discarding a capture come with the meeting capture, and nothing here records.
class MeetingRecorder final : public ui::Observable {
public:
    struct Parts {
        MeetingStore store;
        std::unique_ptr<LiveMeetingAudioCapture> capture;
        SystemMeetingPermissions permissions;
        std::unique_ptr<MenuBarRecordingIndicator> indicator;
        std::optional<LocalMeetingTranscriber> transcriber; // none: meetings are stored without a transcript
        std::function<std::string()> transcriptionLocaleIdentifier; // read at each stop
        std::function<bool()> dictationIsActive; // true while a dictation or a file transcription runs
        std::function<Date()> now;
        std::function<void(std::filesystem::path const&)> removeItem; // throws the deletion's error
    };

    explicit MeetingRecorder(Parts parts);

    ui::Published<MeetingCaptureMachine> machine { *this, MeetingCaptureMachine {} };
    // The failure to show; none at the start.
    ui::Published<std::exception_ptr> lastError { *this, nullptr };
    ui::Published<bool> isFinalizing { *this, false };
    ui::Published<std::vector<std::string>> lastTranscriptionFailures { *this, {} };
    // Files whose deletion failed, retried at the next start.
    std::vector<std::filesystem::path> pendingCleanupURLs;

    Parts const& parts() const { return parts_; }
    // A meeting is being recorded: consent recorded, capturing or stopping.
    bool hasActiveSession() const { return machine->isUnderWay(); }

private:
    Parts parts_;
};

} // namespace lumora
