// The meeting recorder over a store in a temporary folder and the capture on simulated sources: the start's
// refusals in their order and what each leaves, a meeting from start to the library, the failures of the stop, and
// the hops of the capture's failures.
#include "meetings/MeetingCaptureRecord.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MeetingRecorderRig.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace lumora {

// GoogleTest finds this by argument-dependent lookup in the namespace of the error type, so it has
// to stay outside the unnamed namespace below. Inside it, failed comparisons would fall back to a
// generic print without the message.
void PrintTo(MeetingCaptureError const& error, std::ostream* out) { *out << error.what(); }

namespace {

namespace fs = std::filesystem;
using Kind = MeetingCaptureMachine::StateKind;
using test::informed;
using test::meetingPlan;

// Drives the start to its end on the rig's executor and turns the outcome into a value: nullopt
// means the capture was started. An exception of another type is let through, so the test fails
// instead of taking it for a refusal.
std::optional<MeetingCaptureError> startError(
    test::RecorderRig& rig, MeetingCapturePlan const& plan, MeetingConsentDraft const& draft = informed())
{
    try {
        syncWait(rig.executor, rig.recorder().start(plan, draft));
        return std::nullopt;
    } catch (MeetingCaptureError const& error) {
        return error;
    }
}

// A stop that throws ends the calling test; tests that expect the failure go through stopError,
// which drops the meeting of a stop that succeeds.
Meeting stopped(test::RecorderRig& rig) { return syncWait(rig.executor, rig.recorder().stop()); }

std::optional<MeetingCaptureError> stopError(test::RecorderRig& rig)
{
    try {
        (void)stopped(rig);
        return std::nullopt;
    } catch (MeetingCaptureError const& error) {
        return error;
    }
}

// Every file under the audio folder, records included.
std::vector<fs::path> audioFolderFiles(MeetingStore const& store)
{
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code forms keep a missing audio folder from throwing: the iterator then equals end
    // and the list is empty, which the tests read as nothing left behind.
    for (fs::recursive_directory_iterator it(store.audioDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            found.push_back(it->path());
        }
    }
    return found;
}

// Writes a library without meetings whose policy keeps audio. With no library document at all, the
// recording goes to a temporary file that is deleted after the transcription.
void keepAudio(MeetingStore const& store, Date now)
{
    store.writeLibrary({}, { std::nullopt, true, std::nullopt }, now);
}

// A folder with a file in it: what cannot be deleted as a file, whoever asks.
void blockWithFolder(fs::path const& path)
{
    // Makes way for the folder when a file has this name. The file put inside matters, because
    // std::filesystem::remove deletes an empty folder but fails on one with content; for the same
    // reason, path must not already be such a folder, or this line throws.
    fs::remove(path);
    fs::create_directories(path);
    std::ofstream(path / "keeps-it") << "x";
}

class MeetingRecorderTest : public testing::Test {
protected:
    // The rig takes the folder's path, so the folder has to be declared first. Members are
    // destroyed in reverse order, which lets the rig go before the folder does.
    test::TemporaryFolder folder;
    test::RecorderRig rig { folder.path() };
};

TEST_F(MeetingRecorderTest, TheStartRefusesInTheOrderOfItsChecksAndLeavesWhatEachCheckSays)
{
    // One refusal per row. machineAfter tells how far the start got: idle for a refusal before the
    // capture was under way, failed for one after that. indicatorShows does the same for the
    // indicator, so a check that moves to the other side of it is noticed here.
    struct Row {
        char const* name;
        std::function<void(test::RecorderRig&)> arrange;
        MeetingCapturePlan plan;
        MeetingConsentDraft draft;
        MeetingCaptureError expected;
        Kind machineAfter;
        int indicatorShows; // how often the indicator was shown
    };
    auto const both = meetingPlan(MeetingSource::microphoneAndSystemAudio);
    auto const system = meetingPlan(MeetingSource::systemAudio);
    auto const microphone = meetingPlan(MeetingSource::microphone);
    Row const rows[] = {
        { "a dictation runs", [](auto& r) { r.dictationActive = true; }, microphone, informed(),
            MeetingCaptureError::captureFailed("une dictée est en cours"), Kind::idle, 0 },
        { "a file of an earlier failure still cannot be deleted",
            [](auto& r) {
                // Stands for a leftover that still resists deletion: the start tries the pending
                // list again and refuses while an entry cannot be removed.
                blockWithFolder(r.store.folder() / "stuck.wav");
                r.recorder().pendingCleanupURLs = { r.store.folder() / "stuck.wav" };
            },
            microphone, informed(), MeetingCaptureError::captureFailed("erreur d'écriture inconnue."), Kind::idle, 0 },
        { "the audio folder cannot be repaired",
            [](auto& r) {
                // A plain file takes the name of the staged folder, so the folder cannot be made;
                // the expected message carries that name.
                fs::create_directories(r.store.audioDirectory());
                std::ofstream(r.store.stagedAudioDirectoryURL()) << "a file where a folder belongs";
            },
            microphone, informed(),
            MeetingCaptureError::captureFailed("nom de fichier ou de dossier invalide (« .staged »)."), Kind::idle, 0 },
        { "an imported recording", [](auto&) {}, meetingPlan(MeetingSource::importedRecording), informed(),
            MeetingCaptureError::notALiveSource(MeetingSource::importedRecording), Kind::idle, 0 },
        { "no screen recording", [](auto& r) { r.permissions->setScreenCaptureAccess(false); }, system, informed(),
            MeetingCaptureError::permissionDenied(MeetingCapturePermission::screenRecording), Kind::idle, 0 },
        { "neither permission",
            [](auto& r) {
                // With both permissions refused, the microphone is the one reported, which fixes
                // the order of the two checks.
                r.permissions->setScreenCaptureAccess(false);
                r.permissions->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
            },
            both, informed(), MeetingCaptureError::permissionDenied(MeetingCapturePermission::microphone), Kind::idle,
            0 },
        { "no room for the indicator", [](auto& r) { r.bar.setRoom(0); }, system, informed(),
            MeetingCaptureError::indicatorNotVisible(), Kind::idle, 1 },
        { "a library file that is empty", [](auto& r) { std::ofstream(r.store.fileURL()) << ""; }, system, informed(),
            MeetingCaptureError::captureFailed("Les réunions locales Orvalin sont illisibles."), Kind::idle, 1 },
        { "no consent basis", [](auto&) {}, microphone, { std::nullopt, 3 }, MeetingCaptureError::consentIncomplete(),
            Kind::idle, 0 },
        { "nobody informed of a recording of others", [](auto&) {}, both, informed(0),
            MeetingCaptureError::consentIncomplete(), Kind::idle, 1 },
        { "the indicator vanishes before the consent",
            [](auto& r) {
                // The first answer lets the indicator pass when it is shown, the second makes it
                // gone at the later look. It was shown once, yet the start is still refused.
                r.indicator->answers = { true, false };
            },
            system, informed(), MeetingCaptureError::indicatorNotVisible(), Kind::idle, 1 },
        { "the clock goes back before the capture starts",
            [](auto& r) {
                // The first reading of the clock dates the consent and the later ones lie five
                // seconds before it, so the capture would start before its consent. This is found
                // late in the start, hence failed and not idle.
                auto const consentedAt = r.clock.now();
                auto calls = std::make_shared<int>(0);
                r.nowHook = [consentedAt, calls] {
                    return ++*calls == 1 ? consentedAt : consentedAt - std::chrono::seconds(5);
                };
            },
            system, informed(), MeetingCaptureError::consentPostdatesStart(), Kind::failed, 1 },
        { "the audio folder is taken when the file is made",
            [](auto& r) {
                auto const consentedAt = r.clock.now();
                auto calls = std::make_shared<int>(0);
                // Uses the second reading of the clock as a moment between the check of the
                // folders and the making of the audio file. Planted in arrange, the file would
                // already meet the earlier check. If the start comes to read the clock more or
                // less often, this count has to follow.
                r.nowHook = [&r, consentedAt, calls] {
                    if (++*calls == 2) {
                        std::ofstream(r.store.audioDirectory()) << "a file where the folder belongs";
                    }
                    return consentedAt;
                };
            },
            both, informed(),
            MeetingCaptureError::captureFailed("nom de fichier ou de dossier invalide (« MeetingAudio »)."),
            Kind::failed, 1 },
        { "the system audio does not open",
            [](auto& r) {
                // With audio kept and both sources asked for, a failed opening has the most to
                // take back: the microphone session, the recording and the capture record, which
                // the checks at the end of the loop look for.
                keepAudio(r.store, r.clock.now());
                r.system->failNextStart(audio::AudioError(audio::AudioError::Kind::engineStartFailed, "no stream"));
            },
            both, informed(), MeetingCaptureError::captureFailed(""), Kind::failed, 1 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Folder and rig are new for each row, since rows leave damage on the disk or in the rig
        // that would refuse the next start.
        test::TemporaryFolder rowFolder;
        test::RecorderRig rowRig(rowFolder.path());
        rowRig.recorder();
        row.arrange(rowRig);
        auto const error = startError(rowRig, row.plan, row.draft);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), row.expected.kind());
        // An empty expected text marks a message that belongs to the source: it has to be there,
        // but its wording is not fixed. The other rows compare the whole error.
        if (row.expected.kind() == MeetingCaptureError::Kind::captureFailed && row.expected.text().empty()) {
            EXPECT_NE(error->text(), "") << "the source's own text";
        } else {
            EXPECT_EQ(*error, row.expected) << error->what();
        }
        auto& recorder = rowRig.recorder();
        EXPECT_EQ(*recorder.lastError, *error);
        EXPECT_EQ(recorder.machine->stateKind(), row.machineAfter);
        EXPECT_EQ(rowRig.indicator->shows, row.indicatorShows);
        // Whichever check refused, nothing may stay open: the indicator is hidden, the sink is
        // gone, both sources are stopped, and neither a recording nor a capture record is left in
        // the audio folder.
        EXPECT_FALSE(rowRig.indicator->shown());
        EXPECT_FALSE(recorder.sink());
        EXPECT_FALSE(rowRig.session.isRunning());
        EXPECT_FALSE(rowRig.system->hasRunningStream());
        for (auto const& file : audioFolderFiles(rowRig.store)) {
            EXPECT_NE(file.extension(), ".wav") << file;
            EXPECT_NE(file.extension(), ".json") << file;
        }
    }
}

TEST_F(MeetingRecorderTest, ARunningCaptureRefusesASecondStartAndADictationCheckWithoutBeingTouched)
{
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphoneAndSystemAudio)));
    auto& recorder = rig.recorder();
    auto const sink = recorder.sink();
    // A copy of the machine's value and not a reference, so the comparison after the refused
    // starts can show a change.
    auto const machine = *recorder.machine;
    EXPECT_TRUE(recorder.hasActiveSession());

    auto const second = startError(rig, meetingPlan(MeetingSource::microphone));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, MeetingCaptureError::invalidTransition("capture", "capture"));
    // With a capture and a dictation both running, the invalid transition is reported, so the
    // check for a running capture comes before the one for a dictation.
    rig.dictationActive = true;
    EXPECT_EQ(
        startError(rig, meetingPlan(MeetingSource::microphone))->kind(), MeetingCaptureError::Kind::invalidTransition);

    EXPECT_EQ(*recorder.machine, machine);
    EXPECT_EQ(recorder.sink(), sink);
    EXPECT_TRUE(rig.system->hasRunningStream());
    EXPECT_TRUE(rig.indicator->shown());
    rig.dictationActive = false;
    auto const meeting = stopped(rig);
    EXPECT_EQ(meeting.source, MeetingSource::microphoneAndSystemAudio);
}

TEST_F(MeetingRecorderTest, WithoutALibraryTheTemporaryRecordingIsTranscribedThenDeleted)
{
    rig.transcriber->reply = { { { UUID::random(), std::nullopt, 0, 1, "Bonjour", std::nullopt } },
        { { UUID::random(), "Vous", std::nullopt, true } }, { "le second morceau n'a pas été reconnu" } };
    // A negative count of informed people does not stop a microphone meeting; it is stored as 0,
    // as checked below.
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone), informed(-2)));
    EXPECT_EQ(rig.indicator->shows, 0) << "a microphone meeting records nobody else";
    auto& recorder = rig.recorder();
    // Taken while the capture runs and its sink is there; the path is needed after the stop to
    // show that the file is gone.
    auto const recording = recorder.sink()->transcriptionWriter()->path();
    EXPECT_EQ(recording.parent_path(), rig.store.transcriptionArtifactsURL());
    EXPECT_TRUE(fs::exists(MeetingCaptureRecord::path(rig.store, *recorder.machine->meetingID())));

    auto const meeting = stopped(rig);

    ASSERT_EQ(rig.transcriber->calls.size(), 1u);
    EXPECT_EQ(rig.transcriber->calls[0].audio, recording);
    // The order matters here: the file was still there when the transcriber was called, and is
    // deleted by the time the stop has returned.
    EXPECT_TRUE(rig.transcriber->calls[0].fileExisted);
    EXPECT_EQ(rig.transcriber->calls[0].locale, "fr-FR");
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_EQ(meeting.audio, MeetingAudioRetention::neverRetained());
    EXPECT_EQ(meeting.consent.informedParticipantCount, 0);
    EXPECT_FALSE(meeting.consent.persistentIndicatorShown);
    EXPECT_EQ(meeting.segments, rig.transcriber->reply.segments);
    EXPECT_EQ(meeting.participants, rig.transcriber->reply.participants);
    EXPECT_EQ(*recorder.lastTranscriptionFailures, rig.transcriber->reply.failures);
    EXPECT_FALSE(recorder.lastError->has_value()) << "failures of the transcription are only listed";
    EXPECT_EQ(test::storedMeetings(rig.store), std::vector { meeting });
    EXPECT_EQ(*recorder.lastMeeting, meeting);
    EXPECT_EQ(recorder.machine->stateKind(), Kind::persisted);
    EXPECT_FALSE(*recorder.isFinalizing);
    EXPECT_TRUE(audioFolderFiles(rig.store).empty()) << "no recording and no record left";
}

TEST_F(MeetingRecorderTest, KeptAudioIsNamedByTheMeetingAndStoredWithTheSizeOfItsFile)
{
    keepAudio(rig.store, rig.clock.now());
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphoneAndSystemAudio)));
    auto& recorder = rig.recorder();
    auto const id = *recorder.machine->meetingID();
    EXPECT_TRUE(rig.indicator->shown());
    rig.system->play(std::vector<float>(4800, 0.25f));
    // Waits until the played samples have been delivered, so the stop cannot overtake them. The
    // three seconds added to the rig's clock then are the whole length of the meeting, which
    // endedAt is checked against.
    rig.system->waitUntilDelivered();
    rig.clock.advance(std::chrono::seconds(3));

    auto const meeting = stopped(rig);

    auto const file = rig.store.audioDirectory() / (id.uuidString() + ".wav");
    ASSERT_TRUE(fs::exists(file));
    auto const wav = test::WavContents::read(file);
    EXPECT_EQ(wav.channels, 2);
    // The header takes 44 bytes, so the data size it states plus 44 must equal the size on disk. A
    // header not brought up to date at the end of the recording would fail here.
    EXPECT_EQ(wav.dataSize + 44, wav.fileSize);
    auto const* retained = meeting.audio.retainedFile();
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->fileName, id.uuidString() + ".wav");
    EXPECT_EQ(retained->byteCount, std::int64_t(fs::file_size(file)));
    EXPECT_EQ(meeting.endedAt, meeting.startedAt + std::chrono::seconds(3));
    EXPECT_TRUE(meeting.consent.persistentIndicatorShown);
    ASSERT_EQ(rig.transcriber->calls.size(), 1u);
    EXPECT_EQ(rig.transcriber->calls[0].audio, file) << "the kept file itself is transcribed";
    EXPECT_FALSE(rig.indicator->shown());
    EXPECT_EQ(test::storedMeetings(rig.store), std::vector { meeting });
    EXPECT_FALSE(fs::exists(MeetingCaptureRecord::path(rig.store, id)));
}

TEST_F(MeetingRecorderTest, WithoutATranscriberTheMeetingIsStoredWithoutTranscript)
{
    rig.withTranscriber = false;
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    // A missing transcriber is no failure: the stop returns a meeting, the list of failures is
    // empty, and the temporary recording is deleted all the same.
    auto const meeting = stopped(rig);
    EXPECT_TRUE(meeting.segments.empty());
    EXPECT_TRUE(meeting.participants.empty());
    EXPECT_TRUE(rig.recorder().lastTranscriptionFailures->empty());
    EXPECT_EQ(test::storedMeetings(rig.store).size(), 1u);
    EXPECT_TRUE(audioFolderFiles(rig.store).empty());
}

TEST_F(MeetingRecorderTest, AStopWithNothingRecordingIsRefusedAndLeavesFinalisingAlone)
{
    // The refusal comes from the idle state and must not leave isFinalizing set, or the recorder
    // would seem busy with a meeting that was not there.
    auto const error = stopError(rig);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MeetingCaptureError::invalidTransition("inactif", "arrêt"));
    EXPECT_FALSE(*rig.recorder().isFinalizing);
    EXPECT_EQ(rig.recorder().machine->stateKind(), Kind::idle);
    rig.recorder().discard();
    EXPECT_EQ(rig.recorder().machine->stateKind(), Kind::idle) << "a discard with nothing under way does nothing";
}

TEST_F(MeetingRecorderTest, AWriteThatFailsLosesTheMeetingButOneWhoseCleanUpFailsKeepsIt)
{
    // The document is a folder when the stop writes it: the meeting cannot be stored, its audio goes.
    keepAudio(rig.store, rig.clock.now());
    // The hook runs within the transcription, after the stop was asked for and before the meeting
    // is written. Blocking the document earlier would make the start refuse, since it reads the
    // library too.
    rig.transcriber->whileHeld = [&](fs::path const&) {
        fs::remove(rig.store.fileURL());
        blockWithFolder(rig.store.fileURL());
    };
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    auto& recorder = rig.recorder();
    auto const id = *recorder.machine->meetingID();
    auto const lost = stopError(rig);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->kind(), MeetingCaptureError::Kind::persistenceFailed);
    EXPECT_EQ(*recorder.lastError, *lost);
    EXPECT_EQ(recorder.machine->stateKind(), Kind::failed);
    // The policy keeps audio, yet the file goes with the meeting that could not be stored, as no
    // document would refer to it.
    EXPECT_FALSE(fs::exists(rig.store.audioDirectory() / (id.uuidString() + ".wav")));
    EXPECT_FALSE(recorder.lastMeeting->has_value());
    EXPECT_FALSE(*recorder.isFinalizing);
    EXPECT_FALSE(fs::exists(MeetingCaptureRecord::path(rig.store, id)));

    // The policy lets an older meeting's audio go; that file cannot be deleted once the document is written.
    fs::remove_all(rig.store.fileURL());
    // A meeting of 30 days ago against the 7 in the policy written below, so its audio is due to
    // go at the next save. A folder stands in place of old.wav, so that deletion fails after the
    // document has been written.
    Meeting kept;
    kept.id = UUID::random();
    kept.title = "Ancienne";
    kept.startedAt = rig.clock.now() - std::chrono::hours(24 * 30);
    kept.endedAt = kept.startedAt + std::chrono::hours(1);
    kept.consent = { RecordingConsent::Basis::announcedInMeeting, kept.startedAt, 1, false };
    kept.audio = MeetingAudioRetention::retained("old.wav", 44);
    kept.createdAt = kept.startedAt;
    kept.updatedAt = *kept.endedAt;
    fs::create_directories(rig.store.audioDirectory());
    blockWithFolder(rig.store.audioDirectory() / "old.wav");
    files::atomicWrite(rig.store.fileURL(), MeetingStore::encodeLibrary({ kept }, { std::nullopt, true, 7 }));
    rig.transcriber->whileHeld = nullptr;
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    auto const meeting = stopped(rig);
    // The stop returns the meeting instead of throwing, because it is in the document; the failed
    // clean-up shows in lastError alone. The older entry already says deletedByPolicy although its
    // file could not be removed.
    ASSERT_TRUE(recorder.lastError->has_value());
    EXPECT_EQ(recorder.lastError->value().kind(), MeetingCaptureError::Kind::persistenceFailed);
    EXPECT_EQ(*recorder.lastMeeting, meeting);
    EXPECT_EQ(recorder.machine->stateKind(), Kind::persisted);
    auto const stored = test::storedMeetings(rig.store);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], meeting);
    EXPECT_EQ(stored[0].audio.state(), MeetingAudioRetention::State::deletedByPolicy);
}

TEST_F(MeetingRecorderTest, ATemporaryRecordingThatCannotBeDeletedIsListedAndRefusesTheNextStartUntilItGoes)
{
    fs::path recording;
    // Notes the path of the temporary recording, then puts a folder with content in its place: the
    // transcription is reached, but the deletion that follows it fails.
    rig.transcriber->whileHeld = [&](fs::path const& audio) {
        recording = audio;
        blockWithFolder(audio);
    };
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    auto& recorder = rig.recorder();
    auto const thrown = stopError(rig);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->kind(), MeetingCaptureError::Kind::persistenceFailed);
    ASSERT_TRUE(recorder.lastError->has_value());
    // The two errors differ on purpose of the check: the stop throws persistenceFailed, while
    // lastError speaks of the temporary file left behind. Searching backwards from position 0
    // tests for a prefix, as the rest of the text is not fixed here.
    auto const shown = recorder.lastError->value();
    EXPECT_EQ(shown.kind(), MeetingCaptureError::Kind::captureFailed);
    EXPECT_EQ(shown.text().rfind("le fichier audio temporaire n\u2019a pas pu être supprimé : ", 0), 0u)
        << shown.text();
    EXPECT_EQ(recorder.pendingCleanupURLs, std::vector { recording });
    EXPECT_TRUE(test::storedMeetings(rig.store).empty());
    EXPECT_EQ(recorder.machine->stateKind(), Kind::failed);

    // The start tries the listed file again, fails, and keeps it in the list. The machine goes
    // from failed to idle, so the refusal came before a new capture was under way.
    auto const refused = startError(rig, meetingPlan(MeetingSource::microphone));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, MeetingCaptureError::captureFailed(MeetingRecorder::unknownWriteFailureCause()));
    EXPECT_EQ(recorder.pendingCleanupURLs, std::vector { recording });
    EXPECT_EQ(recorder.machine->stateKind(), Kind::idle);

    // The path is now gone altogether, and the next start drops it from the list: a file that no
    // longer exists counts as cleaned up.
    fs::remove_all(recording);
    rig.transcriber->whileHeld = nullptr;
    EXPECT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    EXPECT_TRUE(recorder.pendingCleanupURLs.empty());
    EXPECT_EQ(stopped(rig).audio, MeetingAudioRetention::neverRetained());
}

TEST_F(MeetingRecorderTest, AStartWaitsForTheStopStillStoringADiscardedMeeting)
{
    // Holding the transcriber keeps the stop suspended half-way, with the machine in stopping,
    // until the release further down.
    rig.transcriber->hold = true;
    ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    auto& recorder = rig.recorder();
    auto const recording = recorder.sink()->transcriptionWriter()->path();
    std::exception_ptr stopOutcome;
    bool stopEnded = false;
    // The coroutine takes its variables as parameters and not as captures: the lambda is a
    // temporary that dies with this statement, while the coroutine goes on and would read captures
    // that no longer exist. The locals it refers to last until the test ends.
    auto const handle
        = spawn(rig.executor, [](MeetingRecorder& r, std::exception_ptr& outcome, bool& ended) -> Task<void> {
              try {
                  (void)co_await r.stop();
              } catch (...) {
                  outcome = std::current_exception();
              }
              ended = true;
          }(recorder, stopOutcome, stopEnded));
    rig.executor.runUntilIdle();
    ASSERT_TRUE(rig.transcriber->isHolding());
    EXPECT_TRUE(*recorder.isFinalizing);
    EXPECT_EQ(recorder.machine->stateKind(), Kind::stopping);

    // The discard moves the machine to failed at once, while the stop is still suspended. That
    // state alone does not prevent a start, as other tests here show, so the refusal below rests
    // on the unfinished stop.
    recorder.discard();
    EXPECT_EQ(recorder.machine->stateKind(), Kind::failed);
    auto const refused = startError(rig, meetingPlan(MeetingSource::microphone));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, MeetingCaptureError::captureFailed(MeetingRecorder::previousMeetingUnderWayCause()));
    EXPECT_FALSE(rig.session.isRunning()) << "nothing of a new capture was opened";

    // Once resumed, the stop finds its meeting discarded: it throws discardedByUser, deletes the
    // recording and stores nothing.
    rig.transcriber->release();
    rig.executor.runUntilIdle();
    ASSERT_TRUE(stopEnded);
    ASSERT_TRUE(stopOutcome);
    try {
        std::rethrow_exception(stopOutcome);
    } catch (MeetingCaptureError const& error) {
        EXPECT_EQ(error, MeetingCaptureError::discardedByUser());
    }
    EXPECT_EQ(*recorder.lastError, refused) << "the continuation leaves what is shown alone";
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_TRUE(test::storedMeetings(rig.store).empty());
    EXPECT_FALSE(*recorder.isFinalizing);

    rig.transcriber->reply = {};
    EXPECT_FALSE(startError(rig, meetingPlan(MeetingSource::microphone)));
    EXPECT_TRUE(rig.session.isRunning());
    EXPECT_EQ(stopped(rig).audio, MeetingAudioRetention::neverRetained());
}

TEST_F(MeetingRecorderTest, ASourceThatDiesFailsTheMeetingUnlessItsHopComesAfterTheMeetingEnded)
{
    keepAudio(rig.store, rig.clock.now());
    // Waits until the failure has been posted to the main actor but does not run it, which leaves
    // a gap for the row to act in. The count is read before the source dies, or the post could be
    // missed. A failed ASSERT_TRUE leaves this lambda, not the test.
    auto const die = [&] {
        auto const posts = rig.mainActor.posts();
        rig.system->die(audio::AudioError(audio::AudioError::Kind::serverUnreachable, "the server went away"));
        ASSERT_TRUE(rig.mainActor.waitForPostsBeyond(posts));
    };
    struct Row {
        char const* name;
        std::function<void()> beforeTheHop;
        Kind machineAfter;
        MeetingCaptureError::Kind lastError;
        std::size_t stored;
    };
    // The last row waits for the stop without handing over the executor, so the posted hop stays
    // queued until runUntilIdle. By then the meeting is stored and the late failure changes
    // nothing; after a discard, likewise, discardedByUser stays in place.
    Row const rows[] = {
        { "during the recording", [] {}, Kind::failed, MeetingCaptureError::Kind::captureFailed, 0 },
        { "after a discard", [&] { rig.recorder().discard(); }, Kind::failed,
            MeetingCaptureError::Kind::discardedByUser, 0 },
        { "after the meeting was stored", [&] { (void)syncWait(rig.recorder().stop()); }, Kind::persisted,
            MeetingCaptureError::Kind::captureFailed, 1 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one rig, so the library starts empty each time; a meeting stored by one
        // row would otherwise count in the next.
        fs::remove(rig.store.fileURL());
        keepAudio(rig.store, rig.clock.now());
        ASSERT_FALSE(startError(rig, meetingPlan(MeetingSource::systemAudio)));
        auto& recorder = rig.recorder();
        auto const id = *recorder.machine->meetingID();
        die();
        row.beforeTheHop();
        rig.executor.runUntilIdle();
        EXPECT_EQ(recorder.machine->stateKind(), row.machineAfter);
        EXPECT_EQ(test::storedMeetings(rig.store).size(), row.stored);
        EXPECT_FALSE(rig.indicator->shown());
        EXPECT_FALSE(rig.system->hasRunningStream());
        if (row.machineAfter == Kind::failed) {
            ASSERT_TRUE(recorder.lastError->has_value());
            EXPECT_EQ(recorder.lastError->value().kind(), row.lastError) << recorder.lastError->value().what();
            EXPECT_FALSE(fs::exists(rig.store.audioDirectory() / (id.uuidString() + ".wav")));
        } else {
            EXPECT_FALSE(recorder.lastError->has_value());
        }
        EXPECT_FALSE(fs::exists(MeetingCaptureRecord::path(rig.store, id)));
    }
}

TEST_F(MeetingRecorderTest, AFullRecordingStopsTheMeetingAsTheUsersStopWould)
{
    test::TemporaryFolder limitedFolder;
    test::RecorderRig limited(limitedFolder.path(), 2.0);
    limited.audioDataByteLimit = 16000; // half a second of mono
    keepAudio(limited.store, limited.clock.now());
    // Read before the start, because the limit may be reached while the start is still being
    // waited for; a count read afterwards could already include the post.
    auto const posts = limited.mainActor.posts();
    ASSERT_FALSE(startError(limited, meetingPlan(MeetingSource::microphone)));
    ASSERT_TRUE(limited.mainActor.waitForPostsBeyond(posts));
    // The test calls no stop of its own: running the posted work is what stops and stores the
    // meeting.
    limited.executor.runUntilIdle();

    auto& recorder = limited.recorder();
    ASSERT_EQ(recorder.machine->stateKind(), Kind::persisted);
    ASSERT_TRUE(recorder.lastMeeting->has_value());
    auto const* retained = recorder.lastMeeting->value().audio.retainedFile();
    ASSERT_TRUE(retained);
    // The limit counts audio data alone: 16000 bytes plus the 44 of the header give 16044.
    // Reaching it ends in a stored meeting with its audio, not in a failure.
    EXPECT_EQ(retained->byteCount, 16044);
    EXPECT_EQ(test::storedMeetings(limited.store).size(), 1u);
    EXPECT_FALSE(limited.session.isRunning());
}

} // namespace
} // namespace lumora
