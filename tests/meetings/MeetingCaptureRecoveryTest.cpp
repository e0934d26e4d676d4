// A meeting whose process died while it recorded: what its record and its unfinished file give at the next start or
// launch, a record that cannot be used, and a real child killed in the middle of a meeting.
#include "app/LumoraModel.hpp"
#include "meetings/MeetingCaptureRecord.hpp"
#include "meetings/MeetingStoreError.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "runtime/SyncWait.hpp"
#include "support/ChildProcess.hpp"
#include "support/MeetingRecorderRig.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <fstream>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A whole second, so a stored end can be checked as this date plus the whole seconds of audio.
Date const startedAt { std::chrono::seconds(1'750'000'000) };

// Builds the state of a running capture directly, without a machine. The kept file is named after
// the meeting id; with keepAudio false there is no name, which is how the helper below knows the
// audio is temporary.
MeetingCaptureMachine::Active activeCapture(MeetingSource source, bool keepAudio)
{
    auto const id = UUID::random();
    return { id, { "Comité", source, "fr" }, { std::nullopt, keepAudio, 30 },
        { RecordingConsent::Basis::announcedInMeeting, startedAt, 2, source != MeetingSource::microphone }, startedAt,
        keepAudio ? std::optional(id.uuidString() + ".wav") : std::nullopt };
}

// What a process that died leaves: the record, and `bytes` of audio in a file whose header was last refreshed at
// its last whole second.
fs::path leaveCapture(MeetingStore const& store, MeetingCaptureMachine::Active const& active, std::size_t bytes)
{
    // Kept audio and temporary audio live in different folders, and the file name being present or
    // not selects between them.
    auto const folder
        = active.audioFileName ? store.prepareAudioDirectory() : store.prepareTranscriptionArtifactsDirectory();
    auto const path = folder / (active.audioFileName ? *active.audioFileName : UUID::random().uuidString() + ".wav");
    // Two channels only when both sources are recorded; this makes a frame 4 bytes instead of 2,
    // and a second 64000 bytes instead of 32000.
    int const channels = active.plan.source == MeetingSource::microphoneAndSystemAudio ? 2 : 1;
    {
        MeetingAudioFileWriter writer(path, channels);
        std::vector<std::uint8_t> audio(bytes);
        for (std::size_t i = 0; i < audio.size(); ++i) {
            // Varied bytes rather than silence; the product wraps at 256.
            audio[i] = static_cast<std::uint8_t>(i * 31);
        }
        writer.append(audio);
    } // closed, never finished
    // The record carries the path of the file because a temporary file has a random name that the
    // meeting data does not hold.
    MeetingCaptureRecord { active, path }.write(store);
    return path;
}

class MeetingCaptureRecoveryTest : public testing::Test {
protected:
#ifdef LUMORA_MEETING_CHILD
    // The child receives the store's folder and the seconds of audio to record, as text. Its
    // output must be piped, since the tests learn the file's path from a line it prints.
    test::ChildProcess::Options childOptions(std::string const& seconds) const
    {
        test::ChildProcess::Options options;
        options.arguments = { LUMORA_MEETING_CHILD, folder.path().string(), seconds };
        options.pipeOutput = true;
        return options;
    }
#endif

    test::TemporaryFolder folder;
    // Declared after the folder because its initialiser uses the folder's path.
    test::RecorderRig rig { folder.path() };
};

// Recovery has to give what a normal stop would: whole frames, an end derived from the audio, a
// transcript, and the file kept or deleted by policy.
TEST_F(MeetingCaptureRecoveryTest, ARecordLeftIsStoredAsItsStopWouldHaveStoredIt)
{
    struct Row {
        char const* name;
        MeetingSource source;
        bool keepAudio;
        std::size_t bytes; // written before the crash; a partial frame at the end
        bool fileVanished;
        MeetingAudioRetention::State audio;
        std::optional<std::int64_t> byteCount;
        std::int64_t seconds;
        bool transcribed;
    };
    // At 16000 samples a second and 2 bytes each, 80001 mono bytes lose the odd one: 80000 + 44 of
    // header is 80044, and 2.5 seconds are floored to 2. In stereo, the 6 bytes past three seconds
    // hold one 4-byte frame and 2 bytes to drop. A vanished file leaves a meeting of zero seconds
    // without a transcript, so the meeting itself is not lost.
    Row const rows[] = {
        { "kept mono", MeetingSource::microphone, true, 80001, false, MeetingAudioRetention::State::retained, 80044, 2,
            true },
        { "kept stereo", MeetingSource::microphoneAndSystemAudio, true, 3 * 64000 + 6, false,
            MeetingAudioRetention::State::retained, 3 * 64000 + 4 + 44, 3, true },
        { "kept but vanished", MeetingSource::microphone, true, 32000, true, MeetingAudioRetention::State::missing,
            std::nullopt, 0, false },
        { "temporary", MeetingSource::systemAudio, false, 48000, false, MeetingAudioRetention::State::neverRetained,
            std::nullopt, 1, true },
        { "temporary vanished", MeetingSource::microphone, false, 48000, true,
            MeetingAudioRetention::State::neverRetained, std::nullopt, 0, false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own store, so the count of one stored meeting is not disturbed by the
        // rows before.
        test::TemporaryFolder rowFolder;
        test::RecorderRig rowRig(rowFolder.path());
        rowRig.transcriber->reply = { { { UUID::random(), std::nullopt, 0, 1, "Bonjour", std::nullopt } }, {}, {} };
        auto const active = activeCapture(row.source, row.keepAudio);
        rowRig.store.writeLibrary({}, active.policy, startedAt);
        auto const path = leaveCapture(rowRig.store, active, row.bytes);
        if (row.fileVanished) {
            fs::remove(path);
        }
        auto& recorder = rowRig.recorder();
        ASSERT_TRUE(recorder.hasCaptureRecords());

        syncWait(rowRig.executor, recorder.recoverCaptureRecords());

        auto const stored = test::storedMeetings(rowRig.store);
        ASSERT_EQ(stored.size(), 1u);
        auto const& meeting = stored.front();
        EXPECT_EQ(meeting.id, active.id);
        EXPECT_EQ(meeting.title, "Comité");
        EXPECT_EQ(meeting.consent, active.consent);
        EXPECT_EQ(meeting.startedAt, startedAt);
        // The end comes from the audio found in the file, not from the time of the recovery.
        EXPECT_EQ(meeting.endedAt, startedAt + std::chrono::seconds(row.seconds));
        EXPECT_EQ(meeting.audio.state(), row.audio);
        if (auto const* retained = meeting.audio.retainedFile()) {
            EXPECT_EQ(retained->byteCount, row.byteCount);
            // The file on disk must shrink too: the partial frame is cut off, not merely left out
            // of the stored count.
            EXPECT_EQ(std::int64_t(fs::file_size(path)), row.byteCount);
            auto const wav = test::WavContents::read(path);
            EXPECT_EQ(wav.dataSize + 44, wav.fileSize) << "the header describes the whole file";
        }
        // The transcriber is called only if there is a file to read.
        EXPECT_EQ(rowRig.transcriber->calls.size(), row.transcribed ? 1u : 0u);
        EXPECT_EQ(meeting.segments.size(), row.transcribed ? 1u : 0u);
        // A temporary file is gone once its meeting is stored, while a kept one stays where it
        // was.
        EXPECT_EQ(fs::exists(path), row.keepAudio && !row.fileVanished);
        // The record is used up, so the next launch does not recover the same meeting again.
        EXPECT_FALSE(recorder.hasCaptureRecords());
        EXPECT_FALSE(*recorder.isFinalizing);
    }
}

// Order is the point here. Starting a capture also purges audio that no stored meeting names, so
// the crashed meeting has to enter the library first, or its file would be deleted as an orphan.
TEST_F(MeetingCaptureRecoveryTest, AStartStoresWhatACrashLeftBeforeItsRepairCouldDeleteIt)
{
    auto const active = activeCapture(MeetingSource::microphone, true);
    rig.store.writeLibrary({}, active.policy, startedAt);
    auto const path = leaveCapture(rig.store, active, 40000);

    // The lambda turns a capture error into true, which makes the assertion end the test at once.
    // Any other exception passes through and fails the test as well.
    ASSERT_FALSE([&] {
        try {
            syncWait(
                rig.executor, rig.recorder().start(test::meetingPlan(MeetingSource::microphone), test::informed()));
            return false;
        } catch (MeetingCaptureError const&) {
            return true;
        }
    }());

    EXPECT_TRUE(fs::exists(path)) << "the purge found the recovered meeting naming it";
    auto const stored = test::storedMeetings(rig.store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, active.id);
    // The old record goes away while the new capture writes its own, so the two must be told apart
    // by meeting id.
    EXPECT_FALSE(fs::exists(MeetingCaptureRecord::path(rig.store, active.id)));
    EXPECT_TRUE(fs::exists(MeetingCaptureRecord::path(rig.store, *rig.recorder().machine->meetingID())))
        << "the new capture has its own record";
    auto const meeting = syncWait(rig.executor, rig.recorder().stop());
    EXPECT_EQ(test::storedMeetings(rig.store).size(), 2u);
    // The new meeting comes after the recovered one in the library.
    EXPECT_EQ(test::storedMeetings(rig.store).back(), meeting);
}

// Three records, three outcomes: text that is not JSON and a path outside the store are set aside
// under a new name, and a meeting already in the library only loses its record.
TEST_F(MeetingCaptureRecoveryTest, ARecordThatCannotBeUsedIsSetAsideAndLoggedAndOneAlreadyStoredIsDropped)
{
    auto const logs = std::make_shared<CapturingLogSink>();
    // Sends the log to the capturing sink for the length of the test, so the messages can be
    // counted at the end.
    ScopedLogSink const scoped(logs);
    auto const stray = activeCapture(MeetingSource::microphone, true);
    // Made by hand because the broken record is written with a plain stream, before any real
    // record has been written.
    fs::create_directories(MeetingCaptureRecord::folder(rig.store));
    std::ofstream(MeetingCaptureRecord::folder(rig.store) / "garbage.json") << "{ not json";
    // A record naming a file outside its folders: nothing is read from or deleted there.
    auto const outside = folder.path() / "elsewhere.wav";
    std::ofstream(outside) << "RIFF";
    MeetingCaptureRecord { stray, outside }.write(rig.store);
    // A record whose meeting was stored before its process died.
    auto const done = activeCapture(MeetingSource::microphone, false);
    leaveCapture(rig.store, done, 32000);
    Meeting already;
    already.id = done.id;
    // Differs from the title in the record, so a recovery that replaced the stored meeting would
    // show in the comparison.
    already.title = "Déjà là";
    already.startedAt = startedAt;
    already.endedAt = startedAt;
    already.consent = done.consent;
    already.createdAt = startedAt;
    already.updatedAt = startedAt;
    rig.store.writeLibrary({ already }, {}, startedAt);

    syncWait(rig.executor, rig.recorder().recoverCaptureRecords());

    EXPECT_EQ(test::storedMeetings(rig.store), std::vector { already });
    EXPECT_TRUE(fs::exists(outside));
    // The four bytes of "RIFF" are unchanged: the file was neither repaired nor cut.
    EXPECT_EQ(fs::file_size(outside), 4u);
    auto const records = MeetingCaptureRecord::folder(rig.store);
    EXPECT_TRUE(fs::exists(records / "garbage.json.damaged"));
    // The suffix is added to the full name, so the content stays on disk but no longer counts as a
    // record to recover.
    EXPECT_TRUE(fs::exists(MeetingCaptureRecord::path(rig.store, stray.id).string() + ".damaged"));
    EXPECT_FALSE(rig.recorder().hasCaptureRecords());
    auto const logged = logs->messages();
    // One message for each record set aside; the one already stored does not add a third.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                  [](auto const& line) { return line.find("mis de côté") != std::string::npos; }),
        2);
}

// If the old meeting cannot be stored, starting a new one is refused and both the audio and the
// record remain, leaving the recovery possible later.
TEST_F(MeetingCaptureRecoveryTest, ARecordWhoseMeetingCannotBeStoredStaysAndRefusesTheStart)
{
    auto const active = activeCapture(MeetingSource::microphone, true);
    auto const path = leaveCapture(rig.store, active, 40000);
    // Opening the stream leaves an empty library file, which is unreadable, unlike a library that
    // is absent.
    std::ofstream(rig.store.fileURL()) << "";
    try {
        syncWait(rig.executor, rig.recorder().start(test::meetingPlan(MeetingSource::microphone), test::informed()));
        FAIL() << "started over a meeting that could not be stored";
    } catch (MeetingCaptureError const& error) {
        // The store's own message becomes the reason inside the capture error, so the user reads
        // why the start was refused.
        EXPECT_EQ(error, MeetingCaptureError::captureFailed("Les réunions locales Orvalin sont illisibles."));
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(MeetingCaptureRecord::path(rig.store, active.id)));
    // The flag must fall on this path too, not only after a successful recovery.
    EXPECT_FALSE(*rig.recorder().isFinalizing);
}

#ifdef LUMORA_MEETING_CHILD

// The meeting child started over `store`, until it has all its audio in its file; that file.
fs::path recordInChild(test::ChildProcess& child)
{
    // The child prints "recording " followed by the path once its audio is written. The wait is
    // limited, so a child that hangs fails the test instead of blocking it.
    auto const line = child.readLine(60s);
    if (!line || line->rfind("recording ", 0) != 0) {
        // Thrown because the function returns a value, and the fatal assertions of GoogleTest work
        // only in functions returning void.
        throw std::runtime_error("the meeting child did not start recording");
    }
    return line->substr(std::string("recording ").size());
}

// The application launched again over the store an hour after the meeting began, its launch work run.
struct NextLaunch {
    // Shares nothing with the first run but the folder: the defaults, hardware and model are new,
    // so whatever is recovered came from disk.
    explicit NextLaunch(fs::path const& storeFolder)
    {
        // Set before the model exists. Being an hour ahead, the clock would give a plainly wrong
        // duration if recovery used the current time as the end.
        clock.setNow(startedAt + 1h);
        auto const hardware = std::make_shared<audio::InMemoryAudioHardware>();
        AudioPlatform platform { hardware, hardware, [] { return nullptr; },
            std::make_shared<speech::ScriptedSpeechFramework>() };
        model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, executor, [] { return false; }, std::move(platform) }, nullptr,
            std::make_shared<MeetingStore>(storeFolder), LocalUsageStore(defaults), nullptr);
        model->maintainMeetingLibrary();
        // The launch work is queued on the executor, so it has to be drained before the tests look
        // at the store.
        executor.runUntilIdle();
    }

    // The order of the members matters: the executor uses the clock and the model uses the
    // executor and the defaults, so the model is last to be built and first to be destroyed.
    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model;
};

TEST_F(MeetingCaptureRecoveryTest, AMeetingChildKilledMidRecordingIsStoredAtTheNextLaunch)
{
    // Stores a policy that keeps audio, with no limit in days, before the child opens the same
    // folder.
    rig.store.writeLibrary({}, { std::nullopt, true, std::nullopt }, startedAt);
    test::ChildProcess child(childOptions("2.5"));
    auto const path = recordInChild(child);
    // What is on disk past the 44 bytes of header. The header itself may count less, as it is
    // refreshed only now and then.
    auto const written = fs::file_size(path) - 44;
    // SIGKILL cannot be caught, so no handler or destructor in the child gets to finish the file.
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    ASSERT_TRUE(child.wait(20s));

    // The header as the last refresh left it: libsndfile reads exactly the samples it counts, which are the file's.
    auto const raw = test::WavContents::read(path);
    // Of the 2.5 seconds recorded, the header must cover at least two, which is 64000 bytes, and
    // never more than the file holds.
    EXPECT_GE(raw.dataSize, 64000u);
    EXPECT_LE(raw.dataSize, written);
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The 16 spare places leave room for more samples than the header counts, so a longer read
    // would show in the result.
    std::vector<std::int16_t> samples(std::size_t(info.frames) + 16);
    auto const read = sf_readf_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 16000);
    ASSERT_EQ(read, sf_count_t(raw.dataSize / 2));
    samples.resize(std::size_t(read));
    EXPECT_EQ(samples, std::vector<std::int16_t>(raw.samples.begin(), raw.samples.begin() + read));

    // Before the next launch the library is still empty; only the record knows of the meeting.
    auto const library = MeetingStore(folder.path()).readLibrary();
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->meetings.empty());

    NextLaunch const launch(folder.path());
    auto const& model = launch.model;

    auto const stored = test::storedMeetings(rig.store);
    ASSERT_EQ(stored.size(), 1u);
    auto const* retained = stored.front().audio.retainedFile();
    ASSERT_TRUE(retained);
    EXPECT_EQ(path.filename(), retained->fileName);
    EXPECT_EQ(retained->byteCount, std::int64_t(fs::file_size(path)));
    // Rounds down to whole 2-byte samples: 80001 would give 80000. The samples after the last
    // header refresh are thus recovered as well.
    EXPECT_EQ(std::uint64_t(*retained->byteCount), 44 + written / 2 * 2);
    ASSERT_TRUE(stored.front().endedAt);
    // Integer division floors to whole seconds at 32000 bytes each, so 80000 bytes give 2.
    EXPECT_EQ(*stored.front().endedAt - stored.front().startedAt, std::chrono::seconds(written / 32000));
    EXPECT_EQ(test::WavContents::read(path).dataSize, written / 2 * 2);
    EXPECT_FALSE(model->meetingRecorder()->hasCaptureRecords());
    // A successful recovery at launch leaves no message for the user.
    EXPECT_FALSE(model->operationMessage->has_value());
}

// No library is written first, so the child runs without a stored policy and its audio goes to the
// temporary folder, as the path check confirms.
TEST_F(MeetingCaptureRecoveryTest, AMeetingChildKilledWithATemporaryRecordingLeavesOnlyItsMeeting)
{
    test::ChildProcess child(childOptions("1.5"));
    auto const path = recordInChild(child);
    EXPECT_EQ(path.parent_path(), rig.store.transcriptionArtifactsURL());
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    ASSERT_TRUE(child.wait(20s));

    NextLaunch const launch(folder.path());
    auto const& model = launch.model;

    auto const stored = test::storedMeetings(rig.store);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().audio, MeetingAudioRetention::neverRetained());
    EXPECT_FALSE(fs::exists(path));
    // The folder itself goes, not just the file, so nothing of the recording remains beside the
    // meeting.
    EXPECT_FALSE(fs::exists(rig.store.transcriptionArtifactsURL()));
    EXPECT_FALSE(model->meetingRecorder()->hasCaptureRecords());
}

#endif

} // namespace
} // namespace lumora
