#pragma once

#include "meetings/LiveMeetingAudioCapture.hpp"
#include "meetings/MeetingAudioSink.hpp"
#include "meetings/MeetingCaptureError.hpp"
#include "meetings/MeetingCaptureMachine.hpp"
#include "meetings/MeetingConsentDraft.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/MeetingTranscribing.hpp"
#include "meetings/RecordingIndicatorPresenting.hpp"
#include "meetings/SystemMeetingPermissions.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

struct MeetingCaptureRecord;

// Runs one meeting capture at a time, from the user's start to the meeting stored in the library, performing every
// side effect around the capture machine once the machine has accepted the step. Main actor only; built in a
// shared_ptr (the capture's failure hops hold it weakly). While a capture records, its record in the audio folder
// lets the next launch store what a crash cut short.
class MeetingRecorder final : public ui::Observable, public std::enable_shared_from_this<MeetingRecorder> {
public:
    struct Parts {
        MeetingStore store;
        std::unique_ptr<LiveMeetingAudioCapture> capture;
        SystemMeetingPermissions permissions;
        std::unique_ptr<RecordingIndicatorPresenting> indicator;
        std::shared_ptr<MeetingTranscribing> transcriber; // none: meetings are stored without a transcript
        std::function<std::string()> transcriptionLocaleIdentifier; // read at each stop
        std::function<bool()> dictationIsActive; // true while a dictation or a file transcription runs
        std::function<Date()> now;
        std::function<void(std::filesystem::path const&)> removeItem; // throws the deletion's error
        Executor* mainActor = nullptr; // where the hops and the stop after a transcription run
        // The most audio one recording takes; reaching it stops the meeting as the user's stop would.
        std::uint64_t audioDataByteLimit = MeetingAudioFileWriter::maximumDataBytes;
    };

    explicit MeetingRecorder(Parts parts);
    ~MeetingRecorder() override;

    // Causes of a refused or failed capture, in the interface language.
    static std::string dictationUnderWayCause();
    static std::string previousMeetingUnderWayCause();
    static std::string temporaryAudioNotDeletedCause(std::string const& failure);
    // The text of a deletion that failed for no reason the files can tell.
    static std::string unknownWriteFailureCause();

    ui::Published<MeetingCaptureMachine> machine { *this, MeetingCaptureMachine {} };
    // The failure to show; cleared at each start.
    ui::Published<std::optional<MeetingCaptureError>> lastError { *this, std::nullopt };
    // The last meeting this recorder stored.
    ui::Published<std::optional<Meeting>> lastMeeting { *this, std::nullopt };
    // From the end of a recording until its meeting is stored or has failed, and while a recording a crash cut
    // short is being stored.
    ui::Published<bool> isFinalizing { *this, false };
    ui::Published<std::vector<std::string>> lastTranscriptionFailures { *this, {} };
    // Files whose deletion failed, retried at the next start.
    std::vector<std::filesystem::path> pendingCleanupURLs;

    Parts const& parts() const { return parts_; }
    // The sink of the capture in progress.
    std::shared_ptr<MeetingAudioSink> const& sink() const { return sink_; }
    // A meeting is being recorded: consent recorded, capturing or stopping.
    bool hasActiveSession() const { return machine->isUnderWay(); }

    // Returns once the capture runs; otherwise throws the MeetingCaptureError it has put in lastError.
    Task<void> start(MeetingCapturePlan plan, MeetingConsentDraft consent);
    // The stored meeting; otherwise throws a MeetingCaptureError (also in lastError, unless the clean-up of the
    // temporary recording failed afterwards and put its own there).
    Task<Meeting> stop();
    // Fails the capture under way with discardedByUser: nothing of it is kept. Nothing otherwise.
    void discard();

    // Whether a capture a previous process did not end left its record (also when the records cannot be listed).
    static bool hasCaptureRecords(MeetingStore const& store);
    bool hasCaptureRecords() const { return hasCaptureRecords(parts_.store); }
    // Stores the meeting of every record left, each as its stop would have (ended at its start plus the whole
    // seconds it recorded), then drops the record; a record that cannot be read is set aside and logged. Throws the
    // first failure to store one, whose record and recording stay for the next attempt.
    Task<void> recoverCaptureRecords();
    // The launch's turn: the records recovered in a task of the recorder, then `then` on the main actor, with the
    // description of the failure that stopped them, if any.
    void recoverCaptureRecordsThen(std::function<void(std::optional<std::string> failure)> then);

private:
    [[noreturn]] void refuse(MeetingCaptureError const& error);
    void fail(MeetingCaptureError const& error);
    void handleCaptureFailure(std::exception_ptr error, UUID const& meetingID);
    void limitReached(UUID const& meetingID);
    // Deletes the file through removeItem when it exists; false (logged) when that failed.
    bool removeIfPresent(std::filesystem::path const& path);
    void removeTemporaryAudio(std::optional<std::filesystem::path> const& url);
    void removeCaptureRecord(UUID const& id);
    // The library with `meeting` appended, written under its policy at the current date.
    void writeLibraryAppending(Meeting const& meeting);
    bool libraryHolds(UUID const& id) const;
    Task<void> recoverCaptureRecord(MeetingCaptureRecord record, std::filesystem::path const& recordPath);
    Task<MeetingTranscribing::Result> transcribed(std::filesystem::path const& audio, MeetingSource source);

    Parts parts_;
    std::shared_ptr<MeetingAudioSink> sink_;
    TaskHandle limitStop_;
    TaskHandle recovery_;
};

} // namespace lumora
