/*
 * Drives the queue of files to transcribe, from adding files to saving their text. The fixture
 * gives the model a scripted file reader, scripted panels and a recogniser that records each
 * chunk, then calls a hook and an answer function the test may replace. Tests use the hook to add,
 * cancel, remove or start files in the middle of a run. The work is driven through the fixture's
 * executor, so a test must run it before looking at results. What the tests compare is the state
 * of the items, the recorded chunks and the message shown to the user.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/EngineState.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "files/FileTranscriptionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TranscribeFilePrinting.hpp"

// The queue of imported files over the real model: files read by the scripted media reader (the same suite as
// FFmpeg's), chunks recognised by a scripted recogniser that notes what it was given.

namespace lumora::test {
namespace {

namespace fs = std::filesystem;
using Item = TranscribeFileItem;
using audio::ScriptedMediaFileReader;

// Loud and quiet 16 kHz frames in turn: the silence finder never hears a pause in it.
std::vector<std::int16_t> unbrokenSound(std::int64_t frames)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        // Blocks of 2048 samples, 128 ms each, alternate between 8000 and 2000. Even the quiet
        // ones are well above zero, so a plan for this sound can cut only at the window ends.
        samples[static_cast<std::size_t>(i)] = (i / 2048) % 2 ? 2000 : 8000;
    }
    return samples;
}

// Written at the moment a chunk reaches the recogniser. The file is the one the queue shows as
// running just then, and the size is in bytes, two per sample.
struct ChunkCall {
    fs::path file;
    bool parakeet = false;
    std::size_t bytes = 0;
    std::string locale;
};

// The model is driven whole; only its edges are scripted. A test that replaces the model also
// loses what the constructor sets on it here.
class FileQueue : public LibraryModelFixture {
protected:
    FileQueue()
    {
        // The expected messages are in French, so the language is fixed whatever the machine uses.
        // The setting is shared by the whole process, which is why the destructor takes it back.
        LanguageOverrideBox::shared().setStored("fr");
        model->setFilePanels(&panels);
        files().mediaReader = reader;
        files().scratchFolder = scratch.path();
        files().chunkRecognizerForTesting
            = [this](bool parakeet, PCMBytes chunk, std::string locale) -> Task<std::string> {
            // Taken before the call is recorded, so the first chunk is number 0 and the same
            // number goes to the hook, to the answer and into calls.
            auto const index = calls.size();
            calls.push_back({ running(), parakeet, chunk.size(), locale });
            // The hook runs before the answer, so a cancellation made in it comes before the
            // chunk's text or error.
            if (onChunk) {
                onChunk(index);
            }
            co_return answer(index);
        };
        // Without a local engine a run is refused before it starts.
        model->engines().localParakeetAvailable = true;
    }
    ~FileQueue() override
    {
        // Members are destroyed in reverse order, and the model is declared first, so it would go
        // last. Resetting it here ends it while the panels it points to and the members the
        // recogniser uses still exist.
        model.reset();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    FileTranscriptionState& files() { return model->fileTranscription(); }
    std::vector<Item> const& items() { return files().transcribeQueue->éléments; }
    // Refers to the live item, not to a copy. Ask only for a file that is in the queue, since the
    // result of the search is used unchecked.
    Item::État const& state(fs::path const& url) { return files().transcribeQueue->item(url)->état; }
    // The first item marked as running, or an empty path if there is none.
    fs::path running()
    {
        for (auto const& item : items()) {
            if (std::holds_alternative<Item::enCours>(item.état)) {
                return item.url;
            }
        }
        return {};
    }

    // A scripted file of `frames` frames of sound.
    fs::path file(std::string const& name, std::int64_t frames = 16000)
    {
        // The returned path exists only for the scripted reader; nothing is written to disk. The
        // default of 16,000 frames is one second.
        ScriptedMediaFileReader::File made;
        made.samples = unbrokenSound(frames);
        reader->add("/media/" + name, std::move(made));
        return "/media/" + name;
    }

    // Starts the run and drives the main actor until it ends, however it ends.
    void runQueue()
    {
        files().startFileTranscription();
        // A refused start leaves no task, and the message to the user then says why. The assertion
        // leaves this helper only; the calling test goes on.
        ASSERT_TRUE(files().transcribeFileTask.has_value()) << model->operationMessage->value_or("");
        waitForTheRun();
    }
    // Drives the main actor until the run under way ends, however it ends.
    void waitForTheRun()
    {
        // The awaiter is taken before the executor runs, because a run clears its handle when it
        // ends and another run may replace it.
        auto ended = files().transcribeFileTask->join();
        try {
            // The awaiter is moved into a parameter, which the coroutine keeps, and not into a
            // capture, which would vanish with the temporary lambda.
            syncWait(executor_, [](TaskHandle::JoinAwaiter end) -> Task<void> { co_await end; }(std::move(ended)));
        } catch (CancelledError const&) {
        }
        // Lets work still waiting on the executor finish before the test looks at the queue.
        executor_.runUntilIdle();
    }

    std::unique_ptr<LumoraModel> model = loadedModel();
    std::shared_ptr<ScriptedMediaFileReader> reader = std::make_shared<ScriptedMediaFileReader>();
    appkit::ScriptedFilePanels panels;
    TemporaryFolder scratch { "file-scratch" };
    std::vector<ChunkCall> calls;
    std::function<void(std::size_t)> onChunk;
    // The space and the line break around the text are there to be trimmed: the expected
    // transcript is "texte 0".
    std::function<std::string(std::size_t)> answer
        = [](std::size_t index) { return " texte " + std::to_string(index) + "\n"; };
};

TEST_F(FileQueue, DuplicatesAreNamedAndTheOtherFilesStillJoin)
{
    files().enqueueTranscriptionFiles({ "/media/a.mp3", "/media/b.wav" });
    // A marker text: if it is still there afterwards, adding new files wrote no message.
    model->operationMessage = std::string("avant");
    files().enqueueTranscriptionFiles({ "/media/c.m4a" });
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("avant")) << "only new files: the line stays";

    files().enqueueTranscriptionFiles({ "/media/b.wav" });
    // A single duplicate gets a sentence of its own; several are listed after a colon, in the
    // order they were picked.
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("« b.wav » est déjà dans la file."));

    // Two of the three are already queued, so only d.mp4 joins and the count goes from three to
    // four.
    panels.answerOpen({ "/media/c.m4a", "/media/d.mp4", "/media/a.mp3" });
    files().enqueueTranscriptionFiles();
    // The panel's answer is handled on the executor, so nothing has been added until it has run.
    executor_.runUntilIdle();
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Déjà dans la file : c.m4a, a.mp3."));
    ASSERT_EQ(items().size(), 4U);
    EXPECT_EQ(items().back().nom, "d.mp4");
    EXPECT_EQ(items().back().état, Item::État(Item::enAttente {}));

    ASSERT_EQ(panels.openRequests().size(), 1U);
    auto const& request = panels.openRequests().front();
    EXPECT_EQ(request.prompt, "Ajouter à la file");
    EXPECT_TRUE(request.allowsMultipleSelection);
    EXPECT_EQ(request.allowedContentTypes, std::vector<appkit::ContentType> { appkit::ContentType::wav })
        << "the scripted reader reads wave files only";
}

TEST_F(FileQueue, AMeetingBeingRecordedIsToldBeforeMissingEngines)
{
    TemporaryFolder meetings { "meetings" };
    // The new model has none of the constructor's settings, and so no engine. While a meeting is
    // on, both reasons to refuse hold at once, which is what shows their order.
    model = makeModel(true, std::make_shared<MeetingStore>(meetings.path()));
    files().enqueueTranscriptionFiles({ file("a.wav") });
    auto capture = MeetingCaptureMachine {};
    capture.recordConsent({ UUID::random(), { "Revue", MeetingSource::microphone, std::nullopt }, {},
        { RecordingConsent::Basis::announcedInMeeting, clock_.now(), 1, true } });
    struct Row {
        char const* name;
        std::function<void(MeetingCaptureMachine&)> step;
        char const* message;
    };
    // The rows keep pointers into these two strings, which must therefore outlive them.
    std::string const meeting = "Une réunion est en cours : la transcription de fichier attendra sa fin.";
    std::string const engines = "Installez Parakeet ou Whisper local pour transcrire un fichier.";
    // Each step carries on from the one before, on the same machine, so the rows cannot be
    // reordered. Once the meeting is persisted, the missing engine is the reason given.
    Row const rows[] = {
        { "consent recorded", [](auto&) {}, meeting.c_str() },
        { "capturing", [&](auto& m) { m.start(clock_.now(), true, std::nullopt); }, meeting.c_str() },
        { "stopping", [&](auto& m) { m.stop(clock_.now()); }, meeting.c_str() },
        { "persisted", [](auto& m) { m.persist(std::nullopt, {}, {}); }, engines.c_str() },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        row.step(capture);
        // The recorder gets a copy, and the local machine goes on to the next step.
        model->meetingRecorder()->machine = capture;
        files().startFileTranscription();
        EXPECT_EQ(model->operationMessage->value_or(""), row.message);
        EXPECT_FALSE(files().transcribeFileTask.has_value());
        EXPECT_EQ(items().front().état, Item::État(Item::enAttente {})) << "the queue is unchanged";
    }
}

TEST_F(FileQueue, FilesRunInOrderIncludingOneAddedWhileRunning)
{
    auto const a = file("a.wav");
    auto const b = file("b.wav");
    auto const c = file("c.wav");
    files().enqueueTranscriptionFiles({ a, b });
    // Runs in the middle of the first file, which makes it possible to add a file and ask for a
    // second start while a run is under way.
    onChunk = [&](std::size_t index) {
        if (index == 0) {
            EXPECT_EQ(state(b), Item::État(Item::enAttente {})) << "the second waits for the first";
            files().enqueueTranscriptionFiles({ c });
            files().startFileTranscription(); // under way: nothing, no message
        }
        if (index == 1) {
            // The first transcript must be stored before the second file's chunk is recognised.
            EXPECT_TRUE(std::holds_alternative<Item::terminé>(state(a)));
        }
    };
    // Cleared so that the check at the end can show that neither the second start nor the run left
    // a message.
    model->operationMessage = std::nullopt;
    runQueue();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].file, a);
    EXPECT_EQ(calls[1].file, b);
    EXPECT_EQ(calls[2].file, c);
    // One second: 16,000 samples of two bytes.
    EXPECT_EQ(calls[0].bytes, 32000U);
    EXPECT_EQ(calls[0].locale, localeIdentifier(*model->library().languageMode));
    EXPECT_EQ(state(a), Item::État(Item::terminé { "texte 0" }));
    EXPECT_EQ(state(c), Item::État(Item::terminé { "texte 2" }));
    EXPECT_EQ(*model->operationMessage, std::nullopt);
    EXPECT_FALSE(files().transcribeFileTask.has_value()) << "the run cleared its own handle";
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "every scratch file is gone";
}

TEST_F(FileQueue, AThirtyMinuteFileWithoutSilenceGoesInThreeChunks)
{
    // 28,800,000 samples at 16 kHz are 1800 seconds. Windows of 840 seconds cut them at 13,440,000
    // and 26,880,000.
    auto const long30 = file("long.wav", 28'800'000);
    files().enqueueTranscriptionFiles({ long30 });
    std::vector<long> percents;
    auto const watch = files().transcribeQueue.changed().connect([&](TranscribeFileQueue const& queue) {
        // Changes after the file has left the running state are passed over, so the final
        // transcript adds no entry.
        if (auto const* running = std::get_if<Item::enCours>(&queue.éléments.front().état)) {
            // Kept as whole hundredths of a percent to compare without rounding trouble:
            // 13,440,000 / 28,800,000 = 0.46667 becomes 4667.
            percents.push_back(std::lround(running->progression * 10000));
        }
    });
    runQueue();
    EXPECT_EQ(percents, (std::vector<long> { 0, 4667, 9333, 10000 }));
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].bytes, 26'880'000U);
    EXPECT_EQ(calls[2].bytes, (28'800'000U - 26'880'000U) * 2);
    EXPECT_EQ(state(long30), Item::État(Item::terminé { "texte 0 texte 1 texte 2" }));
}

TEST_F(FileQueue, FailuresEndTheirFileAndTheRunGoesOn)
{
    // A known file with no samples, in contrast to missing.wav, which the reader has never heard
    // of.
    ScriptedMediaFileReader::File empty;
    reader->add("/media/empty.wav", empty);
    ScriptedMediaFileReader::File broken;
    broken.samples = unbrokenSound(40000);
    // The reader breaks off halfway through, after some sound has been delivered, so a partly read
    // file must still end as a failure and be cleaned up.
    broken.failAfterFrames = 20000;
    broken.failure = "Invalid data found when processing input";
    reader->add("/media/broken.wav", broken);
    auto const refused = file("refused.wav");
    auto const fine = file("fine.wav");
    files().enqueueTranscriptionFiles({ "/media/empty.wav", "/media/missing.wav", "/media/broken.wav", refused, fine });
    // The first three files fail before any chunk is recognised, so call 0 belongs to refused.wav
    // and call 1 to fine.wav.
    answer = [](std::size_t index) -> std::string {
        if (index == 0) {
            throw AudioFileDecodingError::unreadableFile(); // an error of our own, told as it is
        }
        return "bien";
    };
    runQueue();
    EXPECT_EQ(state("/media/empty.wav"), Item::État(Item::échec { AudioFileDecodingError::emptyAudio().what() }));
    EXPECT_EQ(state("/media/missing.wav"), Item::État(Item::échec { AudioFileDecodingError::unreadableFile().what() }));
    EXPECT_EQ(state("/media/broken.wav"),
        Item::État(
            Item::échec { AudioFileDecodingError::decodingFailed("Invalid data found when processing input").what() }));
    EXPECT_EQ(state(refused), Item::État(Item::échec { AudioFileDecodingError::unreadableFile().what() }));
    EXPECT_EQ(state(fine), Item::État(Item::terminé { "bien" }));
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "failed files leave no scratch file";
}

TEST_F(FileQueue, AFileDeletedAfterPickingIsUnreadable)
{
    // The real reader is needed here, as the scripted one does not look at the disk.
    files().mediaReader = std::make_shared<audio::FFmpegMediaFileReader>();
    TemporaryFolder picked { "picked" };
    auto const wav = picked.path() / "note.wav";
    writeWav(wav, unbrokenSound(8000));
    files().enqueueTranscriptionFiles({ wav });
    // The file existed when it was queued. Only the run opens it, so the loss shows up as that
    // item's failure.
    fs::remove(wav);
    runQueue();
    EXPECT_EQ(state(wav), Item::État(Item::échec { AudioFileDecodingError::unreadableFile().what() }));
}

TEST_F(FileQueue, ScratchAndMemoryGiveTheSameTranscript)
{
    // Speech, then silences the plan cuts at, over more than two windows.
    std::vector<std::int16_t> samples;
    for (int part = 0; part < 3; ++part) {
        auto const sound = unbrokenSound(10'000'000);
        samples.insert(samples.end(), sound.begin(), sound.end());
        // Four seconds of silence after each part. The first cut falls around 10,032,000, the
        // middle of the first silence, and the second around 20,096,000; the rest fits in one
        // window.
        samples.insert(samples.end(), 64'000, 0);
    }
    ScriptedMediaFileReader::File made;
    made.samples = samples;
    reader->add("/media/parts.wav", made);
    files().enqueueTranscriptionFiles({ "/media/parts.wav" });
    // The answer is the size of the chunk, so the transcript spells out where the cuts fell.
    answer = [this](std::size_t index) { return std::to_string(calls[index].bytes); };
    runQueue();
    auto const fromScratch = std::get<Item::terminé>(state("/media/parts.wav")).texte;
    EXPECT_EQ(calls.size(), 3U);

    PCMBytes pcm;
    for (auto const sample : samples) {
        // Low byte first, the layout the decoder gives, so that both routes start from the same
        // bytes.
        pcm.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
    }
    // The same sound passed directly, without a reader. Its calls are added after the first three,
    // and the answer still finds its own entry by index.
    auto const inMemory = syncWait(executor_, files().transcribeDecodedAudio(std::move(pcm), "/media/parts.wav"));
    EXPECT_EQ(inMemory, fromScratch);
    // Cuts at the window ends would give 26880000, 26880000 and 6624000 bytes.
    EXPECT_NE(fromScratch, "26880000 26880000 " + std::to_string(samples.size() * 2 - 53'760'000))
        << "the cuts fall at the silences, not at the windows' ends";

    EXPECT_EQ(syncWait(executor_, files().transcribeDecodedAudio(PCMBytes { 0x01 }, "/media/one-byte.wav")), "")
        << "one byte holds no sample: an empty transcript";
}

TEST_F(FileQueue, CancellingWithoutARunFailsTheWaitingFilesOnly)
{
    auto const done = file("done.wav");
    files().enqueueTranscriptionFiles({ done });
    runQueue();
    // These paths are unknown to the reader, which does not matter: with no run, nobody opens
    // them.
    files().enqueueTranscriptionFiles({ "/media/a.wav", "/media/b.wav" });
    files().cancelFileTranscription();
    EXPECT_EQ(state("/media/a.wav"), Item::État(Item::échec { "Annulé" }));
    EXPECT_EQ(state("/media/b.wav"), Item::État(Item::échec { "Annulé" }));
    // A finished item keeps its transcript; cancelling touches what is still waiting.
    EXPECT_TRUE(std::holds_alternative<Item::terminé>(state(done)));
}

struct LateCase {
    char const* name;
    std::int64_t frames; // one chunk, or two
    bool fails;
    friend void PrintTo(LateCase const& c, std::ostream* out) { *out << c.name; }
};

// Adds a parameter to the existing fixture through the interface class, since the fixture already
// derives from a test class of its own.
class CancelDuringAChunk : public FileQueue, public testing::WithParamInterface<LateCase> { };

TEST_P(CancelDuringAChunk, LeavesTheFileCancelledWhateverTheChunkBringsBack)
{
    auto const first = file("first.wav", GetParam().frames);
    auto const second = file("second.wav");
    files().enqueueTranscriptionFiles({ first, second });
    // Cancels from inside the recogniser, before it returns. The text or the error thus arrives
    // for a file that is already cancelled.
    onChunk = [&](std::size_t) { files().cancelFileTranscription(); };
    answer = [](std::size_t) -> std::string {
        if (GetParam().fails) {
            throw AudioFileDecodingError::emptyAudio();
        }
        return "début";
    };
    runQueue();
    EXPECT_EQ(calls.size(), 1U) << "no chunk after the cancellation";
    // Neither "début" nor the error about empty sound may replace the cancelled state.
    EXPECT_EQ(state(first), Item::État(Item::échec { "Annulé" }));
    EXPECT_EQ(state(second), Item::État(Item::échec { "Annulé" }));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// 14,000,000 frames exceed one window of 13,440,000, so that row has a second chunk that must not
// be asked for. The other two rows are cancelled in their last chunk, when only the late result is
// left to ignore.
INSTANTIATE_TEST_SUITE_P(LateOutcomes, CancelDuringAChunk,
    testing::Values(LateCase { "TextOfTheLastChunk", 16000, false }, LateCase { "ErrorOfTheLastChunk", 16000, true },
        LateCase { "TextOfTheFirstOfTwoChunks", 14'000'000, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileQueue, ARunStartedWhileACancelledOneFinishesKeepsItsHandle)
{
    auto const first = file("first.wav");
    auto const later = file("later.wav");
    files().enqueueTranscriptionFiles({ first });
    // Noted inside the new run's chunk, where its handle must still be in place.
    bool handleKept = false;
    onChunk = [&](std::size_t index) {
        if (index == 0) {
            // Cancelling comes first: a start while a run is under way does nothing, so the new
            // run can begin only once the old one has been given up.
            files().cancelFileTranscription();
            files().enqueueTranscriptionFiles({ later });
            files().startFileTranscription();
        } else {
            handleKept = files().transcribeFileTask.has_value();
        }
    };
    files().startFileTranscription();
    // Waits for the first run, the one just started; the second is started from its chunk and
    // joined separately below.
    waitForTheRun();
    ASSERT_TRUE(files().transcribeFileTask.has_value()) << "the new run goes on";
    auto newer = files().transcribeFileTask->join();
    syncWait(executor_, [](TaskHandle::JoinAwaiter end) -> Task<void> { co_await end; }(std::move(newer)));
    executor_.runUntilIdle();
    EXPECT_TRUE(handleKept) << "the cancelled run, ending, left the new run's handle";
    EXPECT_EQ(state(later), Item::État(Item::terminé { "texte 1" }));
    EXPECT_FALSE(files().transcribeFileTask.has_value());
}

TEST_F(FileQueue, AFileRemovedWhileRunningStopsAtItsNextChunk)
{
    // Long enough for two chunks, so there is a next chunk at which the removal can be noticed.
    auto const removed = file("removed.wav", 14'000'000);
    auto const next = file("next.wav");
    files().enqueueTranscriptionFiles({ removed, next });
    onChunk = [&](std::size_t index) {
        if (index == 0) {
            files().removeTranscribeFileItem(items().front());
        }
    };
    runQueue();
    ASSERT_EQ(calls.size(), 2U) << "the removed file's second chunk is not transcribed";
    // Call 1 goes to the next file, so the removal ended one file and not the run.
    EXPECT_EQ(calls[1].file, next);
    ASSERT_EQ(items().size(), 1U);
    EXPECT_EQ(state(next), Item::État(Item::terminé { "texte 1" }));
}

TEST_F(FileQueue, WithOnlyParakeetTheAccurateWhisperChoiceStillTranscribes)
{
    // Dictation goes to the cloud, so routing names no local engine.
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    // Accurate would choose Whisper if it were installed; being the preferred engine is not
    // enough.
    model->engines().localWhisperModelVariant = LocalWhisperModelVariant::accurate;
    files().enqueueTranscriptionFiles({ file("a.wav") });
    runQueue();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_TRUE(calls[0].parakeet) << "Whisper is not installed";

    // The reverse case: the fast variant would favour Parakeet, but only Whisper is there.
    model->engines().localParakeetAvailable = false;
    model->engines().localWhisperAvailable = true;
    model->engines().localWhisperModelVariant = LocalWhisperModelVariant::fast;
    files().enqueueTranscriptionFiles({ file("b.wav") });
    runQueue();
    // The first file is finished and is not run again, so the second run adds a single call.
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_FALSE(calls[1].parakeet) << "Parakeet is not installed";
}

struct EngineCase {
    char const* name;
    bool routedToParakeet;
    bool parakeet;
    bool whisper;
    LocalWhisperModelVariant variant;
    bool expected;
    friend void PrintTo(EngineCase const& c, std::ostream* out) { *out << c.name; }
};

class EngineRule : public testing::TestWithParam<EngineCase> { };

TEST_P(EngineRule, ChoosesAmongTheInstalledEngines)
{
    auto const& c = GetParam();
    EXPECT_EQ(EngineState::prefersParakeet(c.routedToParakeet, c.parakeet, c.whisper, c.variant), c.expected);
}

// Routing to Parakeet decides first, even with the accurate variant. Otherwise, with both engines
// installed, only accurate gives the work to Whisper. With one engine installed the variant has no
// say, and with none the answer is false.
INSTANTIATE_TEST_SUITE_P(Rows, EngineRule,
    testing::Values(EngineCase { "RoutedToParakeet", true, true, true, LocalWhisperModelVariant::accurate, true },
        EngineCase { "BothFast", false, true, true, LocalWhisperModelVariant::fast, true },
        EngineCase { "BothBalanced", false, true, true, LocalWhisperModelVariant::balanced, true },
        EngineCase { "BothAccurate", false, true, true, LocalWhisperModelVariant::accurate, false },
        EngineCase { "OnlyParakeetAccurate", false, true, false, LocalWhisperModelVariant::accurate, true },
        EngineCase { "OnlyWhisperFast", false, false, true, LocalWhisperModelVariant::fast, false },
        EngineCase { "Neither", false, false, false, LocalWhisperModelVariant::fast, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(FileQueue, ATranscriptIsSavedAsUtf8TextUnderTheFilesName)
{
    TemporaryFolder saved { "saved" };
    auto const m4a = file("entretien.m4a");
    files().enqueueTranscriptionFiles({ m4a, "/media/waiting.wav" });
    // Accents, a curly apostrophe and a long dash take several bytes each in UTF-8, so a wrong
    // encoding would show in the file.
    answer = [](std::size_t) { return "Café à l’heure — très bien."; };
    // An empty list is accepted and adds nothing.
    files().enqueueTranscriptionFiles({});
    // A copy made before the run, so it still says the file is waiting after the real item has
    // moved on.
    auto const waiting = items().back();
    runQueue();

    files().saveFileTranscript(waiting);
    executor_.runUntilIdle();
    EXPECT_TRUE(panels.saveRequests().empty()) << "only a finished file saves";

    // The answer is prepared first, since the panel takes it when the save is asked for.
    panels.answerSave(saved.path() / "entretien.txt");
    files().saveFileTranscript(items().front());
    executor_.runUntilIdle();
    ASSERT_EQ(panels.saveRequests().size(), 1U);
    // The suggested name replaces the sound file's extension with txt.
    EXPECT_EQ(panels.saveRequests().front().nameFieldValue, "entretien.txt");
    EXPECT_EQ(panels.saveRequests().front().allowedContentTypes,
        std::vector<appkit::ContentType> { appkit::ContentType::plainText });
    // Read in binary so that the bytes are compared exactly as written.
    std::ifstream in(saved.path() / "entretien.txt", std::ios::binary);
    std::string const written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "Café à l’heure — très bien.") << "UTF-8 without a byte-order mark";
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Transcription enregistrée."));

    // The folder "absent" does not exist, so the file cannot be written. Only the start of the
    // message is checked, because the reason after it can differ between systems.
    panels.answerSave(saved.path() / "absent" / "entretien.txt");
    files().saveFileTranscript(items().front());
    executor_.runUntilIdle();
    EXPECT_TRUE(model->operationMessage->value_or("").starts_with("L’enregistrement a échoué : "));
}

} // namespace
} // namespace lumora::test
