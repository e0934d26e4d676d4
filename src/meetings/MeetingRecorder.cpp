/*
 * Carries a capture from the start request to a meeting in the library, and does the same for
 * captures a crash cut short. `start` clears leftovers, checks permissions, indicator and consent,
 * then opens one audio file, writes a capture record and starts the capture into the sink. `stop`
 * closes the file, has it transcribed, persists the machine's meeting and appends it to the
 * library. The published machine decides which step is allowed; `isFinalizing` holds off a new
 * start while a meeting is still being stored. Both `start` and `stop` can suspend, so state is
 * read again after a suspension, and callbacks from the capture carry the meeting's id so that
 * late ones are ignored.
 */
#include "meetings/MeetingRecorder.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "meetings/MeetingCaptureRecord.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/ResumeOn.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;

Logger const& recorderLog()
{
    static Logger const instance("com.orvalin.desktop", "MeetingRecorder");
    return instance;
}

// The French text of a failure: the files' and the store's own texts, any other error's description.
std::string recorderFailureText(std::exception const& error)
{
    if (dynamic_cast<files::FileError const*>(&error) || dynamic_cast<MeetingStoreError const*>(&error)) {
        return describeMeetingStoreFailure(error);
    }
    return error.what();
}

// Rethrows to get the error's type back, so the overload above can choose the text; something
// thrown that is no std::exception has no description and gets the catalog's unexpected text.
std::string recorderFailureText(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& failure) {
        return recorderFailureText(failure);
    } catch (...) {
        return detail::meetingCatalogText("meetings.storeError.unexpected");
    }
}

// A capture error passes through unchanged and keeps its kind; anything else is wrapped as
// captureFailed with its text.
MeetingCaptureError recorderCaptureError(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (MeetingCaptureError const& captureError) {
        return captureError;
    } catch (...) {
        return MeetingCaptureError::captureFailed(recorderFailureText(error));
    }
}

// Drops the fraction of a second and never moves the consent later: 10:15:07.900 becomes 10:15:07.
Date consentSecond(Date date) { return std::chrono::floor<std::chrono::seconds>(date); }

// Asked by `stop` after its suspension. The id counts as well as the state, so only the meeting
// that `stop` began with is carried on.
bool stopsMeeting(MeetingCaptureMachine const& machine, UUID const& id)
{
    return machine.stateKind() == MeetingCaptureMachine::StateKind::stopping && machine.meetingID() == id;
}

} // namespace

std::string MeetingRecorder::dictationUnderWayCause()
{
    return detail::meetingCatalogText("meetings.recorder.dictationUnderWay");
}

std::string MeetingRecorder::previousMeetingUnderWayCause()
{
    return detail::meetingCatalogText("meetings.recorder.previousMeetingUnderWay");
}

std::string MeetingRecorder::temporaryAudioNotDeletedCause(std::string const& failure)
{
    return localizedText("meetings.recorder.temporaryAudioNotDeleted", uiLanguageCode(), { failure });
}

std::string MeetingRecorder::unknownWriteFailureCause()
{
    return detail::meetingCatalogText("meetings.recorder.unknownWriteFailure");
}

MeetingRecorder::MeetingRecorder(Parts parts)
    : parts_(std::move(parts))
{
}

MeetingRecorder::~MeetingRecorder() = default;

// Publishes the error and throws it, but leaves the machine, the indicator and the files alone.
// Callers therefore hide the indicator, or call `fail`, before they refuse.
void MeetingRecorder::refuse(MeetingCaptureError const& error)
{
    lastError = error;
    throw error;
}

// The order matters: up to the recorded consent a refusal has only the indicator to undo, while
// once the machine is capturing a failure goes through `fail`, which also releases the sink, the
// files and the record.
Task<void> MeetingRecorder::start(MeetingCapturePlan plan, MeetingConsentDraft draft)
{
    if (machine->isUnderWay()) {
        refuse(MeetingCaptureError::invalidTransition(
            machine->stateLabel(), MeetingCaptureMachine::label(MeetingCaptureMachine::StateKind::capturing)));
    }
    // A stop still storing its meeting acts on the machine when it resumes: a new capture must not start under it.
    if (*isFinalizing) {
        refuse(MeetingCaptureError::captureFailed(previousMeetingUnderWayCause()));
    }
    // The callback is optional; without one, dictation never blocks a meeting.
    if (parts_.dictationIsActive && parts_.dictationIsActive()) {
        refuse(MeetingCaptureError::captureFailed(dictationUnderWayCause()));
    }
    {
        // Takes a finished or failed capture back to idle, which the check before the consent
        // requires. As with the other steps here, the change is made on a copy and assigned whole,
        // so a step that throws leaves the published machine as it was.
        auto reset = *machine;
        reset.reset();
        machine = std::move(reset);
    }
    lastError = std::nullopt;
    lastTranscriptionFailures = {};

    // Retries the deletions that failed earlier and keeps just those that fail again. One file
    // still left is enough to refuse the start, so undeleted audio doesn't pile up behind new
    // recordings.
    std::vector<fs::path> stillListed;
    for (auto const& url : pendingCleanupURLs) {
        if (!removeIfPresent(url)) {
            stillListed.push_back(url);
        }
    }
    pendingCleanupURLs = stillListed;
    if (!pendingCleanupURLs.empty()) {
        refuse(MeetingCaptureError::captureFailed(unknownWriteFailureCause()));
    }

    // What a crashed capture left is stored before the repair, which would otherwise delete its recording.
    try {
        co_await recoverCaptureRecords();
        parts_.store.removeTranscriptionArtifacts();
        parts_.store.recoverStagedAudio();
        parts_.store.purgeOrphanAudio();
    } catch (MeetingCaptureError const& error) {
        // Passed on as it is; the general handler below would turn its kind into captureFailed.
        refuse(error);
    } catch (std::exception const& error) {
        refuse(MeetingCaptureError::captureFailed(recorderFailureText(error)));
    }

    if (plan.source == MeetingSource::importedRecording) {
        refuse(MeetingCaptureError::notALiveSource(plan.source));
    }
    // Only the first missing permission is reported. With two missing, the user meets the second
    // on the next attempt.
    if (auto const missing = parts_.permissions.missingPermissions(plan.source); !missing.empty()) {
        refuse(MeetingCaptureError::permissionDenied(missing.front()));
    }
    auto& indicator = *parts_.indicator;
    // A capture of the microphone alone needs no indicator; every other source must have a visible
    // one before anything is recorded.
    bool const showsIndicator = plan.source != MeetingSource::microphone;
    if (showsIndicator) {
        indicator.show(plan.source, plan.title);
        if (!indicator.isVisible()) {
            indicator.hide();
            refuse(MeetingCaptureError::indicatorNotVisible());
        }
    }

    // A library that exists but cannot be read could never take the meeting: nothing is recorded.
    MeetingRetentionPolicy policy = LoadedMeetingLibrary::defaultRetentionPolicy();
    // With no library yet, the default policy stands. The policy is settled before the consent
    // because it is stored with it and decides which file gets written.
    try {
        if (auto const library = parts_.store.readLibrary()) {
            policy = library->retentionPolicy;
        }
    } catch (std::exception const& error) {
        indicator.hide();
        refuse(MeetingCaptureError::captureFailed(recorderFailureText(error)));
    }

    // Read once, so that the consent and the check below rest on the same observation.
    bool const visible = indicator.isVisible();
    auto const consentedAt = parts_.now();
    auto const id = UUID::random();

    // The recovery above may have suspended this call, so the idle state is checked again instead
    // of being assumed from the reset.
    if (machine->stateKind() != MeetingCaptureMachine::StateKind::idle) {
        indicator.hide();
        refuse(MeetingCaptureError::invalidTransition(
            machine->stateLabel(), MeetingCaptureMachine::label(MeetingCaptureMachine::StateKind::consentRecorded)));
    }
    // A basis is always required, an informed participant only where the indicator is. A
    // microphone capture with a count of 0 passes; system audio with 0 is refused as incomplete.
    if (!draft.basis || (draft.informedParticipantCount < 1 && showsIndicator)) {
        indicator.hide();
        refuse(MeetingCaptureError::consentIncomplete());
    }
    if (showsIndicator && !visible) {
        indicator.hide();
        refuse(MeetingCaptureError::indicatorNotVisible());
    }

    // A count below 1 gets this far only for the microphone and is stored as 0, so -2 becomes 0.
    RecordingConsent const consent { *draft.basis, consentSecond(consentedAt),
        draft.informedParticipantCount >= 1 ? draft.informedParticipantCount : 0, visible };
    {
        auto consented = *machine;
        consented.recordConsent({ id, plan, policy, consent });
        machine = std::move(consented);
    }
    // The name exists only when the policy keeps audio. Its absence is what later marks a
    // recording as temporary, both in `stop` and in the recovery.
    std::optional<std::string> const audioFileName
        = policy.keepAudio ? std::optional(id.uuidString() + ".wav") : std::nullopt;
    try {
        auto started = *machine;
        // The indicator is asked again here, as it may have gone since the consent was taken.
        started.start(parts_.now(), indicator.isVisible(), audioFileName);
        machine = std::move(started);
    } catch (MeetingCaptureError const& error) {
        // The machine is failed directly, without `fail`: no sink, file or record exists yet, so
        // the indicator is all there is to undo.
        auto failed = *machine;
        failed.fail(error);
        machine = std::move(failed);
        indicator.hide();
        refuse(error);
    }

    int const channelCount = plan.source == MeetingSource::microphoneAndSystemAudio ? 2 : 1;
    // Exactly one of the two is created: the kept file in the audio folder, or a scratch file for
    // the transcriber. The record below relies on it when it takes the path of whichever exists.
    std::shared_ptr<MeetingAudioFileWriter> writer;
    std::shared_ptr<MeetingAudioFileWriter> transcriptionWriter;
    try {
        if (audioFileName) {
            auto const folder = parts_.store.prepareAudioDirectory();
            writer = std::make_shared<MeetingAudioFileWriter>(
                folder / *audioFileName, channelCount, parts_.audioDataByteLimit);
        } else {
            auto const folder = parts_.store.prepareTranscriptionArtifactsDirectory();
            transcriptionWriter = std::make_shared<MeetingAudioFileWriter>(
                LocalMeetingTranscriber::scratchAudioURL(folder), channelCount, parts_.audioDataByteLimit);
        }
    } catch (std::exception const& error) {
        auto const failure = MeetingCaptureError::captureFailed(recorderFailureText(error));
        // Must come before `refuse`, which throws and would leave the machine capturing with the
        // indicator still shown.
        fail(failure);
        refuse(failure);
    }

    // The callbacks hold the recorder weakly, so a pending one doesn't keep it alive, and do their
    // work in a post to the main actor. Without a main actor the notifications are dropped.
    std::weak_ptr<MeetingRecorder> const weak = weak_from_this();
    auto* const main = parts_.mainActor;
    sink_ = std::make_shared<MeetingAudioSink>(writer, channelCount, transcriptionWriter, [weak, main, id] {
        if (main) {
            main->post([weak, id] {
                if (auto const recorder = weak.lock()) {
                    recorder->limitReached(id);
                }
            });
        }
    });
    // Written before the capture starts, so audio never reaches the disk without a record from
    // which the next launch can recover it.
    try {
        auto const& active = std::get<MeetingCaptureMachine::Capturing>(machine->state).active;
        MeetingCaptureRecord { active, writer ? writer->path() : transcriptionWriter->path() }.write(parts_.store);
    } catch (std::exception const& error) {
        auto const failure = MeetingCaptureError::captureFailed(recorderFailureText(error));
        fail(failure);
        refuse(failure);
    }

    try {
        parts_.capture->start(plan.source, sink_, [weak, main, id](std::exception_ptr error) {
            if (main) {
                main->post([weak, error, id] {
                    if (auto const recorder = weak.lock()) {
                        recorder->handleCaptureFailure(error, id);
                    }
                });
            }
        });
    } catch (...) {
        auto const failure = MeetingCaptureError::captureFailed(recorderFailureText(std::current_exception()));
        fail(failure);
        refuse(failure);
    }
}

// Accepted only while capturing, so a second call during the transcription is refused and the
// first one stays the only owner of the ending.
Task<Meeting> MeetingRecorder::stop()
{
    if (machine->stateKind() != MeetingCaptureMachine::StateKind::capturing) {
        refuse(MeetingCaptureError::invalidTransition(
            machine->stateLabel(), MeetingCaptureMachine::label(MeetingCaptureMachine::StateKind::stopping)));
    }
    auto const id = *machine->meetingID();
    {
        // The end time is taken before the files are closed and transcribed, so that work doesn't
        // lengthen the meeting.
        auto stopping = *machine;
        stopping.stop(parts_.now());
        machine = std::move(stopping);
    }
    // Stopped before the sink is finished, so the source is told to end before its files are
    // closed.
    parts_.capture->stop();
    std::optional<std::int64_t> byteCount;
    std::optional<fs::path> temporaryURL;
    if (sink_) {
        if (auto const size = sink_->finish()) {
            byteCount = static_cast<std::int64_t>(*size);
        }
        if (auto const& transcriptionWriter = sink_->transcriptionWriter()) {
            transcriptionWriter->finish();
            temporaryURL = transcriptionWriter->path();
        }
        // From here a `fail` finds no sink to discard. It deletes a kept recording by the name in
        // the machine's fallout, and `ending` takes care of the temporary one.
        sink_.reset();
    }
    parts_.indicator->hide();
    // Set before the first suspension; otherwise a start could come in during the transcription
    // and replace the machine this call still needs.
    isFinalizing = true;

    auto const audioFileName = machine->audioFileName();
    std::optional<fs::path> retainedURL;
    if (audioFileName && MeetingAudioRetention::isValidFileName(*audioFileName)) {
        retainedURL = parts_.store.audioDirectory() / *audioFileName;
    }
    // The transcriber reads the kept recording when there is one, else the temporary file. With
    // neither, the meeting is stored without a transcript.
    auto const input = retainedURL ? retainedURL : temporaryURL;
    // Copied along with the file name, since the machine can change during the transcription.
    auto const plan = machine->plan();

    // Ends every way out after the recording: the temporary file goes, the record too, and finalising is over.
    auto const ending = [this, &temporaryURL, id] {
        removeTemporaryAudio(temporaryURL);
        removeCaptureRecord(id);
        isFinalizing = false;
    };

    MeetingTranscribing::Result transcription;
    if (parts_.transcriber && input && plan) {
        transcription = co_await transcribed(*input, plan->source);
        // `discard` or a late capture failure can run while the transcriber works. The machine
        // then holds the error to throw, and persisting now would bring back a meeting the user
        // gave up.
        if (!stopsMeeting(*machine, id)) {
            // Discarded meanwhile: that failure stands, and nothing of this meeting is stored.
            auto const* failed = std::get_if<MeetingCaptureMachine::Failed>(&machine->state);
            auto const failure = failed ? failed->fallout.error : MeetingCaptureError::discardedByUser();
            ending();
            throw failure;
        }
        lastTranscriptionFailures = transcription.failures;
    }

    // A recording the policy doesn't keep must be gone before the meeting is stored; if it can't
    // be deleted, the meeting fails. `fs::remove` also returns false when there was no file, so
    // only a real error code counts.
    if (temporaryURL) {
        std::error_code error;
        if (!fs::remove(*temporaryURL, error) && error && error != std::errc::no_such_file_or_directory) {
            auto const failure = MeetingCaptureError::persistenceFailed(
                describeMeetingStoreFailure(files::FileError::fromErrno("remove", *temporaryURL, error.value())));
            fail(failure);
            ending();
            throw failure;
        }
    }

    Meeting meeting;
    try {
        auto persisted = *machine;
        meeting
            = persisted.persist(byteCount, std::move(transcription.segments), std::move(transcription.participants));
        machine = std::move(persisted);
    } catch (...) {
        auto const failure = recorderCaptureError(std::current_exception());
        fail(failure);
        ending();
        throw failure;
    }

    try {
        writeLibraryAppending(meeting);
    } catch (std::exception const& error) {
        auto const failure = MeetingCaptureError::persistenceFailed(recorderFailureText(error));
        // The exception doesn't tell whether the write got through, so the library is read again.
        // If the meeting is there, the call succeeds and the error is only shown.
        if (!libraryHolds(meeting.id)) {
            fail(failure);
            ending();
            throw failure;
        }
        // Written after all; the clean-up after the write is what failed.
        lastError = failure;
    }
    // Published before `ending` clears `isFinalizing`, so whoever waits for that flag finds the
    // meeting already set.
    lastMeeting = meeting;
    ending();
    co_return meeting;
}

// Stopping counts as under way, so this also works during the transcription; `stop` notices when
// it resumes and throws the failure set here.
void MeetingRecorder::discard()
{
    if (machine->isUnderWay()) {
        fail(MeetingCaptureError::discardedByUser());
    }
}

void MeetingRecorder::fail(MeetingCaptureError const& error)
{
    // Taken before the transition, so the record can be removed whatever the failed state still
    // holds.
    auto const id = machine->meetingID();
    auto failed = *machine;
    auto const fallout = failed.fail(error);
    machine = std::move(failed);
    // Reached also when the capture hasn't started yet or `stop` has already ended it, so the
    // capture has to accept a stop in both cases.
    parts_.capture->stop();
    if (sink_) {
        // The paths the sink hands back join the list that the next start works through.
        for (auto& url : sink_->discard()) {
            pendingCleanupURLs.push_back(std::move(url));
        }
        sink_.reset();
    }
    parts_.indicator->hide();
    if (fallout.orphanAudioFileName && MeetingAudioRetention::isValidFileName(*fallout.orphanAudioFileName)) {
        auto const orphan = parts_.store.audioDirectory() / *fallout.orphanAudioFileName;
        if (!removeIfPresent(orphan)) {
            pendingCleanupURLs.push_back(orphan);
        }
    }
    lastError = error;
    // A record left behind would make the next recovery store the meeting that has just failed or
    // been discarded.
    if (id) {
        removeCaptureRecord(*id);
    }
}

void MeetingRecorder::handleCaptureFailure(std::exception_ptr error, UUID const& meetingID)
{
    // A hop of an earlier capture, or one that comes after the meeting ended, changes nothing.
    if (!machine->isUnderWay() || machine->meetingID() != meetingID) {
        return;
    }
    fail(recorderCaptureError(error));
}

void MeetingRecorder::limitReached(UUID const& meetingID)
{
    // Stricter than the check for capture failures, because `stop` accepts only the capturing
    // state. If the user's stop came first, this hop has nothing left to do.
    if (machine->stateKind() != MeetingCaptureMachine::StateKind::capturing || machine->meetingID() != meetingID) {
        return;
    }
    recorderLog().notice("taille maximale du fichier audio atteinte : la réunion s'arrête");
    // The recorder is a parameter and not a lambda capture: parameters live in the coroutine's
    // frame, whereas captures would go with the closure when this function returns.
    auto stopping = [](MeetingRecorder& recorder) -> Task<void> {
        try {
            (void)co_await recorder.stop();
        } catch (MeetingCaptureError const&) {
            // In lastError, for the meetings pages.
        }
    };
    limitStop_ = spawn(*parts_.mainActor, stopping(*this));
}

// A file that is already gone counts as removed. A failed existence check counts as a failure, so
// the path stays on the list.
bool MeetingRecorder::removeIfPresent(fs::path const& path)
{
    try {
        if (files::fileExists(path)) {
            parts_.removeItem(path);
        }
        return true;
    } catch (std::exception const& error) {
        recorderLog().error(fmt::format("suppression de {} a échoué : {}", path.string(), error.what()));
        return false;
    }
}

// Runs on every way out of `stop`, often after the file has been deleted there, which is why
// notFound is no error. Any other failure doesn't undo a stored meeting: the path is queued for
// the next start and the cause shown.
void MeetingRecorder::removeTemporaryAudio(std::optional<fs::path> const& url)
{
    if (!url) {
        return;
    }
    try {
        parts_.removeItem(*url);
    } catch (files::FileError const& error) {
        if (error.kind() == files::FileError::Kind::notFound) {
            return;
        }
        pendingCleanupURLs.push_back(*url);
        lastError = MeetingCaptureError::captureFailed(temporaryAudioNotDeletedCause(recorderFailureText(error)));
    } catch (std::exception const& error) {
        pendingCleanupURLs.push_back(*url);
        lastError = MeetingCaptureError::captureFailed(temporaryAudioNotDeletedCause(recorderFailureText(error)));
    }
}

void MeetingRecorder::removeCaptureRecord(UUID const& id)
{
    std::error_code error;
    auto const record = MeetingCaptureRecord::path(parts_.store, id);
    if (!fs::remove(record, error) && error && error != std::errc::no_such_file_or_directory) {
        // The next recovery finds the meeting stored, or the capture failed, and drops the record then.
        recorderLog().error(fmt::format("suppression de {} a échoué : {}", record.string(), error.message()));
    }
}

// Reads the library afresh and keeps its meetings and policy; with none on disk it begins an empty
// one. A failed read is thrown before anything is written, so an unreadable library isn't
// overwritten.
void MeetingRecorder::writeLibraryAppending(Meeting const& meeting)
{
    auto library = parts_.store.readLibrary().value_or(LoadedMeetingLibrary::empty());
    library.meetings.push_back(meeting);
    parts_.store.writeLibrary(std::move(library.meetings), library.retentionPolicy, parts_.now());
}

// A library that is missing or can't be read counts as not holding the meeting. `stop` then
// reports a failure, and the recovery goes on to try storing it.
bool MeetingRecorder::libraryHolds(UUID const& id) const
{
    try {
        if (auto const library = parts_.store.readLibrary()) {
            for (auto const& stored : library->meetings) {
                if (stored.id == id) {
                    return true;
                }
            }
        }
    } catch (std::exception const&) {
    }
    return false;
}

Task<MeetingTranscribing::Result> MeetingRecorder::transcribed(fs::path const& audio, MeetingSource source)
{
    auto const locale = parts_.transcriptionLocaleIdentifier ? parts_.transcriptionLocaleIdentifier() : std::string();
    auto result = co_await parts_.transcriber->transcribe(audio, source, locale);
    // The transcriber may finish on another thread, and the callers touch the machine and
    // published fields straight afterwards, so control returns to the main actor first.
    if (parts_.mainActor) {
        co_await resumeOn(*parts_.mainActor);
    }
    co_return result;
}

// --- Recovery --------------------------------------------------------------------------------------

bool MeetingRecorder::hasCaptureRecords(MeetingStore const& store)
{
    try {
        return !MeetingCaptureRecord::listed(store).empty();
    } catch (std::exception const&) {
        return true; // the recovery reports what keeps the folder from being read
    }
}

// Works record by record: an unusable one is set aside and the loop goes on, while a failure to
// store ends it and leaves the remaining records for the next attempt. With no records,
// `isFinalizing` isn't touched.
Task<void> MeetingRecorder::recoverCaptureRecords()
{
    auto const records = MeetingCaptureRecord::listed(parts_.store);
    if (records.empty()) {
        co_return;
    }
    isFinalizing = true;
    try {
        for (auto const& path : records) {
            std::optional<MeetingCaptureRecord> record;
            try {
                auto const bytes = files::readFile(path);
                record = MeetingCaptureRecord::decode(
                    std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
                // A record that names another file is treated as unreadable, since the recovery
                // rewrites the header of the file named and may delete it.
                if (!record->namesItsOwnRecording(parts_.store)) {
                    record.reset();
                }
            } catch (std::exception const& error) {
                recorderLog().error(
                    fmt::format("enregistrement de capture illisible {} : {}", path.string(), error.what()));
            }
            if (!record) {
                recorderLog().error(fmt::format("enregistrement de capture mis de côté : {}", path.string()));
                MeetingCaptureRecord::setAside(path);
                continue;
            }
            co_await recoverCaptureRecord(std::move(*record), path);
        }
    } catch (...) {
        // Cleared on failure too; left set, it would make every later start refuse.
        isFinalizing = false;
        throw;
    }
    isFinalizing = false;
}

// The meeting is written first and the record deleted last. A crash in between leaves both, and
// the next recovery finds the meeting in the library and just drops the record, so it isn't stored
// twice.
Task<void> MeetingRecorder::recoverCaptureRecord(MeetingCaptureRecord record, fs::path const& recordPath)
{
    auto const& active = record.active;
    if (libraryHolds(active.id)) {
        fs::remove(recordPath);
        co_return;
    }
    auto const totalSize = repairRecordingHeader(record.recordingPath, record.channelCount());
    // Two bytes per sample and channel, so a second of two-channel audio takes four times the
    // sample rate. The integer division drops the rest: 61.8 seconds of audio give 61. Without a
    // usable recording the meeting ends at its start.
    auto const bytesPerSecond
        = std::uint64_t { MeetingAudioFileWriter::sampleRate } * 2 * static_cast<std::uint64_t>(record.channelCount());
    auto const seconds = totalSize ? (*totalSize - MeetingAudioFileWriter::headerSize) / bytesPerSecond : 0;
    auto const endedAt = active.startedAt + std::chrono::seconds(seconds);
    recorderLog().notice(fmt::format("réunion interrompue récupérée : {} ({} s)", active.id.uuidString(), seconds));

    MeetingTranscribing::Result transcription;
    if (parts_.transcriber && totalSize) {
        transcription = co_await transcribed(record.recordingPath, active.plan.source);
        for (auto const& failure : transcription.failures) {
            recorderLog().notice(fmt::format("transcription de la réunion récupérée : {}", failure));
        }
    }
    // A local machine, put straight into the stopping state, builds the meeting as a normal stop
    // would; the published one isn't touched.
    MeetingCaptureMachine recovered;
    recovered.state = MeetingCaptureMachine::Stopping { active, endedAt };
    // The size is stored only for audio the policy keeps; a temporary recording is deleted below,
    // and the meeting must not claim to have it.
    auto const kept = active.audioFileName ? totalSize : std::nullopt;
    auto const meeting = recovered.persist(kept ? std::optional(static_cast<std::int64_t>(*kept)) : std::nullopt,
        std::move(transcription.segments), std::move(transcription.participants));
    writeLibraryAppending(meeting);
    if (!active.audioFileName && totalSize) {
        std::error_code ignored; // the repair deletes the transcription folder anyway
        fs::remove(record.recordingPath, ignored);
    }
    // If this throws, the meeting is already stored, and the next attempt ends at the library
    // check above.
    fs::remove(recordPath);
}

void MeetingRecorder::recoverCaptureRecordsThen(std::function<void(std::optional<std::string> failure)> then)
{
    auto recovering
        = [](MeetingRecorder& recorder, std::function<void(std::optional<std::string>)> then) -> Task<void> {
        std::optional<std::string> failure;
        try {
            co_await recorder.recoverCaptureRecords();
        } catch (CancelledError const&) {
            // A cancelled task ends without calling `then`; cancellation isn't reported as a
            // failed recovery.
            throw;
        } catch (MeetingCaptureError const& error) {
            failure = error.what();
        } catch (std::exception const& error) {
            failure = recorderFailureText(error);
        }
        // Called outside the try, so an exception from the callback isn't taken for a recovery
        // failure.
        then(std::move(failure));
    };
    recovery_ = spawn(*parts_.mainActor, recovering(*this, std::move(then)));
}

} // namespace lumora
