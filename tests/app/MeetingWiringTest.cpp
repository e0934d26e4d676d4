/*
 * Builds an application model over in-memory audio hardware and defaults and a manual clock, then
 * checks what it hands to its meeting recorder. Tests reach the wiring through
 * meetingRecorder()->parts() and call its functions after changing the model, the defaults or the
 * clock, so an answer fixed at build time would fail. The fixture owns the folder, clock, executor
 * and defaults that a test shares with its model. Other tests cover the engine chosen for a
 * meeting, the store folder and the refusal of dictation during a meeting.
 */
#include <gtest/gtest.h>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "audio/MeetingAudioFileWriter.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "files/FileTranscriptionState.hpp"
#include "library/LibraryState.hpp"
#include "meetings/LocalMeetingTranscriber.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/files/FileError.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "platform/text/Locale.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/ParakeetError.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <cmath>
#include <fstream>

namespace lumora {
namespace {

using Strings = std::vector<std::string>;

// The cast yields null both for an empty transcriber pointer and for another type, so either case
// throws here. The returned reference owns nothing: the parts, and so the recorder, must outlive
// it.
LocalMeetingTranscriber const& localTranscriber(MeetingRecorder::Parts const& parts)
{
    auto const* transcriber = dynamic_cast<LocalMeetingTranscriber const*>(parts.transcriber.get());
    if (!transcriber) {
        throw std::logic_error("the model's recorder has no on-device transcriber");
    }
    return *transcriber;
}

class MeetingWiringTest : public testing::Test {
protected:
    std::unique_ptr<LumoraModel> makeModel(bool withStore)
    {
        auto const hardware = std::make_shared<audio::InMemoryAudioHardware>();
        AudioPlatform platform { hardware, hardware, [] { return nullptr; },
            std::make_shared<speech::ScriptedSpeechFramework>() };
        auto store = withStore ? std::make_shared<MeetingStore>(folder.path()) : nullptr;
        return std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, executor, [] { return false; }, std::move(platform) }, nullptr,
            std::move(store), LocalUsageStore(defaults), nullptr);
    }

    // Order matters here: the executor is initialised from the clock, so the clock must be
    // declared first, and reverse destruction then removes the executor before the clock it was
    // given.
    test::TemporaryFolder folder;
    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
};

TEST_F(MeetingWiringTest, WithoutAStoreThereIsNeverARecorderAndTheLibraryIsBuiltOnce)
{
    auto const model = makeModel(false);
    EXPECT_EQ(model->meetingRecorder(), nullptr);
    EXPECT_EQ(model->meetingRecorder(), nullptr);

    auto& library = model->meetingsLibrary();
    EXPECT_EQ(&model->meetingsLibrary(), &library);
    EXPECT_EQ(library.recorder(), nullptr);
    EXPECT_FALSE(library.store());
}

TEST_F(MeetingWiringTest, TheRecorderIsBuiltOnceWithItsPartsAndAnEmptyState)
{
    auto const model = makeModel(true);
    model->engines().cloudTranscriptionConsent = false;
    auto const recorder = model->meetingRecorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(model->meetingRecorder(), recorder);

    EXPECT_EQ(recorder->machine->stateKind(), MeetingCaptureMachine::StateKind::idle);
    EXPECT_FALSE(recorder->lastError->has_value());
    EXPECT_FALSE(*recorder->isFinalizing);
    EXPECT_TRUE(recorder->lastTranscriptionFailures->empty());
    EXPECT_TRUE(recorder->pendingCleanupURLs.empty());

    auto const& parts = recorder->parts();
    EXPECT_EQ(parts.store, MeetingStore(folder.path()));
    // The address check demands one session object shared by meetings and dictation; a second
    // session with equal settings would fail.
    EXPECT_EQ(&parts.capture->session(), &model->capture().dictationAudioSession);
    EXPECT_FALSE(parts.capture->microphoneOpen());
    EXPECT_FALSE(parts.capture->systemAudioOpen());
    ASSERT_TRUE(parts.transcriber);
    EXPECT_EQ(localTranscriber(parts).diarizer, VelquorMeetingDiarizer::shared());
    EXPECT_TRUE(localTranscriber(parts).engine);
    EXPECT_EQ(localTranscriber(parts).mainActor, &executor);
    EXPECT_EQ(parts.mainActor, &executor);

    // Moving the clock after the recorder exists shows that now() asks the clock at call time; a
    // time stored during wiring would lag by one hour.
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(parts.now(), clock.now());

    auto& library = model->meetingsLibrary();
    EXPECT_EQ(library.recorder(), recorder);
    EXPECT_EQ(library.store(), MeetingStore(folder.path()));
}

TEST_F(MeetingWiringTest, DictationIsActiveWhileRecordingOrWhileAFileIsTranscribed)
{
    auto const model = makeModel(true);
    auto const& dictationIsActive = model->meetingRecorder()->parts().dictationIsActive;
    EXPECT_FALSE(dictationIsActive());

    model->dictation().isRecording = true;
    EXPECT_TRUE(dictationIsActive());
    model->dictation().isRecording = false;

    // A default-constructed task in the optional is enough: its presence counts as activity, and
    // no transcription has to be started.
    model->fileTranscription().transcribeFileTask.emplace();
    EXPECT_TRUE(dictationIsActive());
    model->fileTranscription().transcribeFileTask.reset();
    EXPECT_FALSE(dictationIsActive());
}

TEST_F(MeetingWiringTest, MeetingsTakeTheEngineRuleOfTheInstalledEngines)
{
    // The model's function reads the model at each call (the rule's rows are the engine topic's).
    auto const model = makeModel(true);
    auto const& transcriber = localTranscriber(model->meetingRecorder()->parts());
    EXPECT_FALSE(transcriber.useParakeet());
    EXPECT_FALSE(transcriber.isAvailable());
    model->engines().localParakeetAvailable = true;
    EXPECT_TRUE(transcriber.useParakeet());
    EXPECT_TRUE(transcriber.isAvailable());
    model->engines().localWhisperModelVariant = LocalWhisperModelVariant::accurate;
    EXPECT_TRUE(transcriber.useParakeet()) << "accurate Whisper is not installed: Parakeet stays";
    // The accurate variant now has an engine behind it and wins, although Parakeet is still
    // installed. Removing Parakeet afterwards leaves Whisper to keep transcription available.
    model->engines().localWhisperAvailable = true;
    EXPECT_FALSE(transcriber.useParakeet());
    model->engines().localParakeetAvailable = false;
    EXPECT_TRUE(transcriber.isAvailable());
}

// One combination of settings with two separate expectations: where dictation is routed and which
// engine transcribes the meeting. They can differ, as in the row where dictation goes to the cloud
// and the meeting to Parakeet.
struct EngineChoiceRow {
    char const* name;
    bool cloudOnly; // with consent: dictation is routed to the cloud
    bool parakeet;
    bool whisper;
    LocalWhisperModelVariant variant;
    bool routedToParakeet;
    bool choosesParakeet;
};

class MeetingEngineChoice : public MeetingWiringTest, public testing::WithParamInterface<EngineChoiceRow> { };

TEST_P(MeetingEngineChoice, AStoppedMeetingIsTranscribedByTheChosenInstalledEngine)
{
    auto const& row = GetParam();
    auto const model = makeModel(true);
    model->engines().cloudTranscriptionConsent = row.cloudOnly;
    model->engines().asrProviderPreference
        = row.cloudOnly ? ASRProviderPreference::cloudOnly : ASRProviderPreference::automatic;
    model->engines().localParakeetAvailable = row.parakeet;
    model->engines().localWhisperAvailable = row.whisper;
    model->engines().localWhisperModelVariant = row.variant;
    auto const file = folder.path() / "meeting.wav";
    {
        // The inner scope destroys the writer, after finish(), before the transcriber is given the
        // path.
        MeetingAudioFileWriter writer(file, 1);
        PCMBytes tone;
        // Makes 16000 samples of a 440 Hz sine, one second at 16 kHz, as 16-bit values stored low
        // byte first. For i = 1 the sine gives about 1375.4, truncated to 1375 or 0x055F, so the
        // bytes are 0x5F then 0x05. The whole tone takes 32000 bytes.
        for (int i = 0; i < 16000; ++i) {
            auto const value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
            tone.push_back(static_cast<std::uint8_t>(value & 0xFF));
            tone.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
        writer.append(tone);
        writer.finish();
    }

    // Neither engine is on this machine: each refuses with its own text, which names the one the meeting went to.
    auto& transcriber = *model->meetingRecorder()->parts().transcriber;
    // The lambda captures nothing and takes what it needs as parameters, since a coroutine frame
    // keeps its parameters but not the lambda's captures. The path is held by value in the frame;
    // the two references must outlive the task, which syncWait ensures by finishing first.
    auto stopped = [](MeetingTranscribing& transcriber, std::filesystem::path file,
                       MainExecutor& main) -> Task<MeetingTranscribing::Result> {
        auto result = co_await transcriber.transcribe(std::move(file), MeetingSource::microphone, "fr-FR");
        co_await resumeOn(main); // as the recorder does
        co_return result;
    };
    auto const result = syncWait(executor, stopped(transcriber, file, executor));
    std::string const expected = row.choosesParakeet ? ParakeetError(ParakeetError::Kind::notInstalled).what()
                                                     : LocalWhisperError(LocalWhisperError::Kind::notInstalled).what();
    EXPECT_EQ(result.failures, Strings { expected });
    EXPECT_EQ(model->engines().asrRoutingDecision().provider == ASRRoutingDecision::Provider::localParakeet,
        row.routedToParakeet)
        << "the row's routing";
}

// The two rows with both engines installed differ in the variant alone: balanced keeps Parakeet,
// while accurate turns both Parakeet expectations to false. Row names become test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Meetings, MeetingEngineChoice,
    testing::Values(EngineChoiceRow { "CloudDictationParakeetAloneAndTheAccurateVariantOfAMissingWhisper", true, true,
                        false, LocalWhisperModelVariant::accurate, false, true },
        EngineChoiceRow {
            "BothWhereTheRoutingChoosesParakeet", false, true, true, LocalWhisperModelVariant::balanced, true, true },
        EngineChoiceRow {
            "BothWithTheAccurateWhisperVariant", false, true, true, LocalWhisperModelVariant::accurate, false, false },
        EngineChoiceRow { "WhisperAlone", false, false, true, LocalWhisperModelVariant::balanced, false, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(MeetingWiringTest, LocaleFollowsTheSpokenLanguage)
{
    auto const model = makeModel(true);
    auto const& parts = model->meetingRecorder()->parts();
    model->library().setLanguageMode(LanguageMode::french);
    EXPECT_EQ(parts.transcriptionLocaleIdentifier(), "fr-FR");
    EXPECT_EQ(localTranscriber(parts).localeIdentifier(), "fr-FR");
    model->library().setLanguageMode(LanguageMode::detect);
    EXPECT_EQ(parts.transcriptionLocaleIdentifier(), "auto");
}

TEST_F(MeetingWiringTest, TheFunctionsDoNotKeepTheModelAndAnswerSafelyOnceItIsGone)
{
    auto model = makeModel(true);
    // These three settings would give true, true and a German locale while the model lives, so the
    // answers below cannot be mistaken for its ordinary state.
    model->dictation().isRecording = true;
    model->engines().localParakeetAvailable = true;
    model->library().setLanguageMode(LanguageMode::german);
    auto const recorder = model->meetingRecorder();
    // Take the recorder's parts out of the model's reach; the recorder itself stays alive with the test.
    model.reset();

    auto const& parts = recorder->parts();
    EXPECT_FALSE(parts.dictationIsActive());
    EXPECT_FALSE(localTranscriber(parts).useParakeet());
    EXPECT_FALSE(localTranscriber(parts).isAvailable());
    // With no model to ask, the locale falls back to the system's tag, or to en-US when the system
    // reports none.
    EXPECT_EQ(parts.transcriptionLocaleIdentifier(), text::currentLocaleTag().value_or("en-US"));
}

TEST_F(MeetingWiringTest, TheNextCaptureReadsTheMicrophoneOrderWhenItStarts)
{
    auto const model = makeModel(true);
    auto const& capture = *model->meetingRecorder()->parts().capture;
    EXPECT_EQ(capture.preferredInputDeviceUIDs(), Strings {});

    // Written after the capture exists, and in non-alphabetical order, so a cached list or a
    // sorted one would fail.
    defaults.set("orvalin.microphone-priority", Strings { "usb-b", "usb-a" });
    EXPECT_EQ(capture.preferredInputDeviceUIDs(), (Strings { "usb-b", "usb-a" }));
}

TEST_F(MeetingWiringTest, RemoveItemDeletesTheFileAndReportsAMissingOne)
{
    auto const model = makeModel(true);
    auto const& removeItem = model->meetingRecorder()->parts().removeItem;
    auto const file = folder.path() / "left-over.wav";
    std::ofstream(file) << "RIFF";

    removeItem(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    try {
        removeItem(file);
        FAIL() << "a missing file must be reported";
    } catch (files::FileError const& error) {
        EXPECT_EQ(error.kind(), files::FileError::Kind::notFound);
    }
}

TEST(MeetingStoreCreation, CreatesTheApplicationFolderOrThrows)
{
    test::TemporaryFolder root;
    files::ApplicationSupport const support(root.path() / "data", root.path() / "config");
    auto const store = MeetingStore::create(support);
    EXPECT_EQ(store.folder(), root.path() / "data" / "Lumora");
    EXPECT_TRUE(std::filesystem::is_directory(store.folder()));

    // A regular file at the data path makes it impossible to create a folder beneath it, so create
    // must throw instead of returning a store.
    std::ofstream(root.path() / "blocked") << "a file where the data folder should be";
    files::ApplicationSupport const blocked(root.path() / "blocked", root.path() / "config");
    EXPECT_THROW(MeetingStore::create(blocked), files::FileError);
}

TEST_F(MeetingWiringTest, ADictationWaitsWhileAMeetingIsUnderWay)
{
    auto const model = makeModel(true);
    auto& machine = model->meetingRecorder()->machine;
    // This local machine carries the meeting from step to step; its current state is assigned to
    // the recorder's machine in each row, before dictation is tried.
    auto capture = MeetingCaptureMachine {};
    capture.recordConsent({ UUID::random(), { "Revue", MeetingSource::microphone, std::nullopt }, {},
        { RecordingConsent::Basis::announcedInMeeting, clock.now(), 1, true } });
    struct Row {
        char const* name;
        std::function<void(MeetingCaptureMachine&)> step;
        bool refused;
    };
    // The rows depend on their order, since they take one meeting from consent to persistence. The
    // first step is empty because the consent was already recorded above.
    Row const rows[] = {
        { "consent recorded", [](auto&) {}, true },
        { "capturing", [&](auto& m) { m.start(clock.now(), true, std::nullopt); }, true },
        { "stopping", [&](auto& m) { m.stop(clock.now()); }, true },
        { "persisted", [](auto& m) { m.persist(std::nullopt, {}, {}); }, false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        row.step(capture);
        machine = capture;
        // Cleared so that a refusal left by the previous row cannot satisfy this one.
        model->operationMessage = std::nullopt;
        model->dictation().startDictation(false);
        // An empty optional does not equal a string, so having no message counts as not refused,
        // as the persisted row expects.
        EXPECT_EQ(*model->operationMessage == "Une réunion est en cours : arrêtez-la avant de dicter.", row.refused);
        model->dictation().cancelDictation();
    }
}

} // namespace
} // namespace lumora
