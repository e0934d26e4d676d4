/*
 * Runs the recogniser against a fake runtime whose behaviour is set by directives written into the
 * model file, and which logs its launches and requests to a record file. A test installs such a
 * runtime, starts a session, feeds it PCM and then drives the main actor by hand until the
 * expected record, text or ending appears. Timers follow the main actor's own clock, while the
 * child processes run in real time, so the helpers move the first and wait on the second. The same
 * fixture serves the sessions, the recording transcriptions and the cases where the runtime hangs.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recognizers/local/FakeRuntimeFolder.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperRecognizer.hpp"
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"
#include "recognizers/local/WhisperBuildFixture.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Kind = LocalWhisperError::Kind;

// A missing error gives nullopt. An exception of another type is reported as runtimeUnavailable,
// so that kind does not prove a LocalWhisperError was thrown.
std::optional<Kind> whisperKindOf(std::exception_ptr const& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (LocalWhisperError const& whisper) {
        return whisper.kind();
    } catch (...) {
        return Kind::runtimeUnavailable;
    }
}

// What one session's handlers received.
struct HeardSession {
    // Each entry is the whole text so far, not an addition, so back() is what the user would see
    // last.
    std::vector<std::string> texts;
    // A list rather than a single value, so that a session ending twice shows up as a second
    // entry.
    std::vector<RecognitionOutcome> ends;
};

class WhisperRecognizer : public test::WhisperBuildFixture {
protected:
    // The manager is fetched through a lambda when it is asked for, while the main actor, pool and
    // support are handed over as pointers and must outlive the recogniser.
    LocalWhisperRecognizer::Services services()
    {
        return { [this] { return manager; }, &main, &pool, [this] { ++releases; }, &support, {} };
    }

    // Installs a build whose runtime follows `directives` and makes it the recogniser's.
    void installRuntime(std::vector<std::string> directives)
    {
        // The record directive goes first, and its file is the same for each build, so records
        // keep adding up across reinstalls in one test.
        directives.insert(directives.begin(), "record " + recordFile.string());
        writeModel(directives);
        publish(manifest());
        recognizer.adoptInstallation(install());
    }

    std::shared_ptr<HeardSession> start(std::string locale = "fr-FR", std::vector<std::string> context = {})
    {
        // The handlers share ownership of the result, so a late call stays valid even if the test
        // has dropped its own pointer.
        auto heard = std::make_shared<HeardSession>();
        recognizer.start(
            locale, context, [heard](std::string const& text) { heard->texts.push_back(text); },
            [heard](RecognitionOutcome outcome) { heard->ends.push_back(std::move(outcome)); });
        return heard;
    }

    void speak(double seconds) { recognizer.appendPCM16(test::runtimeAudio(seconds)); }
    // Feeds an exact number of bytes. One second more than needed is generated at 32,000 bytes a
    // second and then cut: for 24,000 bytes that is 1.75 s, or 56,000 bytes, trimmed to 24,000.
    // The spare second keeps rounding from leaving the buffer short.
    void speakBytes(std::size_t count)
    {
        auto bytes = test::runtimeAudio(static_cast<double>(count) / 32000.0 + 1);
        bytes.resize(count);
        recognizer.appendPCM16(bytes);
    }

    // Runs the main actor until `done`, as results arrive from the runs on the pool; with `cadence`, moves the clock
    // by one partial cadence each time, so the partial loop checks again once a run is back.
    template <class Predicate>
    void runUntil(Predicate done, std::chrono::nanoseconds cadence = 0s)
    {
        // The limit is in real time, apart from the actor's clock. On a timeout the assertion
        // returns from this helper only, and the test goes on with its failure recorded.
        auto const limit = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            main.advance(cadence);
            main.runUntilIdle();
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "timed out";
            std::this_thread::sleep_for(1ms);
        }
    }
    // For waits that need a partial run. A wait for a final run uses runUntil() with the clock
    // standing still, so no timer falls due meanwhile.
    template <class Predicate>
    void tickUntil(Predicate done)
    {
        runUntil(done, LocalWhisperRecognizer::partialCadence);
    }

    // Reads the file afresh on each call, since other processes append to it; a file not yet
    // created gives no records. Fields are separated by tabs: the kind, then the process ID, and
    // for a request the language after that.
    std::vector<std::vector<std::string>> records(std::string const& kind) const
    {
        std::vector<std::vector<std::string>> found;
        std::ifstream in(recordFile);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');) {
                fields.push_back(field);
            }
            if (!fields.empty() && fields[0] == kind) {
                found.push_back(fields);
            }
        }
        return found;
    }

    std::filesystem::path recordFile = home.path() / "record.txt";
    LocalWhisperRuntimeSupport support { 2, std::nullopt };
    int releases = 0;
    // Declared last: services() takes the address of support, and members are destroyed in reverse
    // order, so the recogniser goes before what it points to.
    LocalWhisperRecognizer recognizer { services() };
};

TEST_F(WhisperRecognizer, WithoutAnInstallationNothingStarts)
{
    EXPECT_FALSE(recognizer.isAvailable("fr-FR"));
    EXPECT_FALSE(recognizer.verifiedInstallation.has_value());
    try {
        start();
        FAIL() << "started";
    } catch (LocalWhisperError const& error) {
        EXPECT_EQ(error.kind(), Kind::notInstalled);
    }
    EXPECT_THROW(syncWait(main, recognizer.transcribe(test::runtimeAudio(1), "fr-FR")), LocalWhisperError);

    // A recogniser built without services must refuse with an error before it touches the null
    // handlers.
    LocalWhisperRecognizer unconfigured;
    EXPECT_FALSE(unconfigured.isAvailable("fr-FR"));
    EXPECT_THROW(unconfigured.start("fr-FR", {}, nullptr, nullptr), LocalWhisperError);
}

TEST_F(WhisperRecognizer, AStartAfterTheFilesChangedForgetsTheInstallation)
{
    installRuntime({});
    EXPECT_TRUE(recognizer.isAvailable("fr-FR"));
    // An equal copy has another file identity, which is enough for the check at start to refuse it
    // and clear the adopted installation.
    std::filesystem::copy_file(root / "current" / "model.bin", root / "copy");
    std::filesystem::rename(root / "copy", root / "current" / "model.bin");
    EXPECT_THROW(start(), LocalWhisperError);
    EXPECT_FALSE(recognizer.verifiedInstallation.has_value());
}

TEST_F(WhisperRecognizer, StopsEndOnceWithoutAudio)
{
    installRuntime({});
    auto const first = start();
    // Starting again drops the first session without calling its end handler, but still releases
    // the microphone once.
    auto const second = start();
    EXPECT_TRUE(first->ends.empty()) << "ended without delivery";
    EXPECT_EQ(releases, 1);

    // Of these three calls only the first may end the session; the others find nothing left to
    // end.
    recognizer.stop();
    recognizer.stop();
    recognizer.cancel();
    main.runUntilIdle();
    ASSERT_EQ(second->ends.size(), 1u);
    EXPECT_EQ(whisperKindOf(second->ends[0].error), Kind::noAudioCaptured);
    EXPECT_TRUE(second->texts.empty());
    EXPECT_TRUE(records("request").empty()) << "no run";
}

TEST_F(WhisperRecognizer, TwoEqualPartialsCommitAndAShortTailNeedsNoFinalRun)
{
    installRuntime({ "reply-text Bonjour tout le monde." });
    auto const heard = start();
    // One second is 32,000 bytes, the least audio for a first partial run.
    speak(1.0);
    tickUntil([&] { return records("request").size() == 1; });
    // A further 24,000 bytes is the least new audio for a second partial run. Its text equals the
    // first one's, which commits it.
    speakBytes(24'000);
    tickUntil([&] { return !heard->texts.empty(); });
    EXPECT_EQ(heard->texts.back(), "Bonjour tout le monde.");

    speakBytes(7'999); // with the 16,000 bytes kept after the commit: 23,999
    recognizer.stop();
    main.runUntilIdle();
    ASSERT_EQ(heard->ends.size(), 1u);
    EXPECT_TRUE(heard->ends[0].succeeded());
    // Both requests are the partial runs: 23,999 bytes of tail is one byte short of what a final
    // run needs.
    EXPECT_EQ(records("request").size(), 2u) << "no final run";
}

TEST_F(WhisperRecognizer, AFinalRunAddsToTheCommittedText)
{
    installRuntime({ "reply-text Bonjour." });
    auto const heard = start();
    speak(1.0);
    tickUntil([&] { return records("request").size() == 1; });
    speakBytes(24'000);
    tickUntil([&] { return !heard->texts.empty(); });
    // With the 16,000 bytes kept after the commit this makes 24,000, just enough for a final run.
    speakBytes(8'000);
    recognizer.stop();
    EXPECT_EQ(releases, 1) << "the microphone goes at once";
    runUntil([&] { return !heard->ends.empty(); });
    EXPECT_TRUE(heard->ends[0].succeeded());
    // The committed text and the final run's reply, joined with a space; the fake runtime gives
    // the same reply for each run.
    EXPECT_EQ(heard->texts.back(), "Bonjour. Bonjour.");
    EXPECT_EQ(records("request").size(), 3u);
}

// The partial runs' beam and the final run's differ, and the runtime takes its beam at launch: each keeps its own
// process, so a dictation after the prewarm starts no runtime, however many follow.
TEST_F(WhisperRecognizer, DictationsAfterThePrewarmLaunchNoRuntime)
{
    installRuntime({ "reply-text Bonjour." });
    recognizer.prewarm();
    // One launch for the partial runs' process and one for the final run's.
    runUntil([&] { return records("launch").size() == 2; });
    std::vector<std::size_t> launchesPerDictation;
    for (int dictation = 0; dictation < 3; ++dictation) {
        // The record file grows over the whole test, so each dictation is measured against the
        // counts at its start.
        auto const before = records("launch").size();
        auto const requests = records("request").size();
        auto const heard = start();
        speak(1.0);
        tickUntil([&] { return records("request").size() == requests + 1; }); // a partial run
        speakBytes(24'000);
        tickUntil([&] { return !heard->texts.empty(); });
        speakBytes(8'000);
        recognizer.stop();
        runUntil([&] { return !heard->ends.empty(); });
        ASSERT_TRUE(heard->ends[0].succeeded());
        EXPECT_EQ(heard->texts.back(), "Bonjour. Bonjour.");
        EXPECT_EQ(records("request").size(), requests + 3) << "two partial runs and the final one";
        launchesPerDictation.push_back(records("launch").size() - before);
    }
    EXPECT_EQ(launchesPerDictation, (std::vector<std::size_t> { 0, 0, 0 }));
}

TEST_F(WhisperRecognizer, AnAutomaticLanguageIsPinnedByTheFirstDetection)
{
    installRuntime({ "detect de" });
    start("auto");
    speak(1.0);
    tickUntil([&] { return recognizer.pinnedLanguage().has_value(); });
    EXPECT_EQ(recognizer.pinnedLanguage(), std::optional<std::string>("de"));
    EXPECT_EQ(recognizer.runLanguage(), "de");
    // The request that brought the detection was itself sent as "auto"; only the ones after it
    // carry the pinned language.
    EXPECT_EQ(records("request").back().at(2), "auto");

    speak(1.0);
    tickUntil([&] { return records("request").size() == 2; });
    EXPECT_EQ(records("request").back().at(2), "de");
    recognizer.cancel();
    // The pin belongs to one session, so a new one detects again.
    start("auto");
    EXPECT_FALSE(recognizer.pinnedLanguage().has_value());
}

TEST_F(WhisperRecognizer, TheSessionEndsItselfAfter900Seconds)
{
    installRuntime({});
    auto const heard = start();
    // One second short of the limit nothing ends. The next second reaches 900 s and ends the
    // session as a stop without audio would.
    main.advance(899s);
    EXPECT_TRUE(heard->ends.empty());
    main.advance(1s);
    ASSERT_EQ(heard->ends.size(), 1u);
    EXPECT_EQ(whisperKindOf(heard->ends[0].error), Kind::noAudioCaptured);

    auto const cancelled = start();
    recognizer.cancel();
    // Passes the cancelled session's limit, to show that its timer no longer ends anything.
    main.advance(901s);
    EXPECT_TRUE(cancelled->ends.empty());
}

TEST_F(WhisperRecognizer, CancelWhileFinalisingKillsTheOneShotAndDropsItsResult)
{
    // The long-running runtime and the first steps are refused; the last one-shot step hangs.
    support.markModernAudioUnsupported();
    installRuntime({ "refuse --beam-size", "hang-after-read" });
    auto const heard = start();
    speak(1.0);
    recognizer.stop();
    // Launches with --beam-size are refused, so the first launch without it is the last step, the
    // one that hangs.
    runUntil([&] {
        auto const launches = records("launch");
        return !launches.empty()
            && std::find(launches.back().begin(), launches.back().end(), "--beam-size") == launches.back().end();
    });
    auto const pid = std::stoi(records("launch").back().at(1));
    auto const next = start(); // cancels the first without delivery
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that has not
    // been reaped still counts as existing, so this waits for both.
    runUntil([&] { return ::kill(pid, 0) != 0; });
    pool.post([] {}); // the failure of the killed run reaches the main actor after this
    std::this_thread::sleep_for(50ms);
    main.runUntilIdle();
    EXPECT_TRUE(heard->ends.empty());
    EXPECT_TRUE(heard->texts.empty());
    EXPECT_TRUE(next->ends.empty()) << "a late result never finishes the next dictation";
}

TEST_F(WhisperRecognizer, RecordingRunsTellSilenceFromFailure)
{
    installRuntime({});
    auto const speech = test::runtimeAudio(1.0);
    EXPECT_EQ(syncWait(main, recognizer.transcribe(speech, "fr-FR")), test::heardText(speech));
    // One second of zero samples is silence and gives an empty text without an error.
    EXPECT_EQ(syncWait(main, recognizer.transcribe(std::vector<std::uint8_t>(32'000, 0), "fr-FR")), "");

    // The runtime now exits with status 3 at launch. This has to surface as an error, because an
    // empty text would pass for silence.
    installRuntime({ "exit-at-launch 3 modèle illisible" });
    try {
        syncWait(main, recognizer.transcribe(speech, "fr-FR"));
        FAIL() << "a failing chunk looked like silence";
    } catch (LocalWhisperError const& error) {
        EXPECT_EQ(error.kind(), Kind::transcriptionFailed);
    }
}

TEST_F(WhisperRecognizer, AReinstallRestartsTheRuntime)
{
    installRuntime({});
    auto const speech = test::runtimeAudio(1.0);
    syncWait(main, recognizer.transcribe(speech, "fr-FR"));
    syncWait(main, recognizer.transcribe(speech, "fr-FR"));
    // The second transcription reuses the process started by the first.
    EXPECT_EQ(records("launch").size(), 1u);

    installRuntime({ "message réinstallé" });
    syncWait(main, recognizer.transcribe(speech, "fr-FR"));
    auto const launches = records("launch");
    ASSERT_EQ(launches.size(), 2u);
    // Field 1 is the process ID: the new build is served by a new process, not by the one still
    // holding the old model.
    EXPECT_NE(launches[0].at(1), launches[1].at(1));
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

// The long-running runtime hangs in the first dictation's final request; what follows ends that request at once, and
// the next dictation is transcribed by a new process instead of waiting out the request's two-minute limit.
enum class AfterHang { cancel, nextDictation, reinstall };

struct HungCase {
    char const* name;
    AfterHang then;
};

class WhisperHungRuntime : public WhisperRecognizer, public testing::WithParamInterface<HungCase> {
protected:
    // Handed to the hang-once directive. The reinstalled build gets the same path, so the hang of
    // the first process counts for it too and its own process answers.
    std::filesystem::path hungMark = home.path() / "hung";
};

TEST_P(WhisperHungRuntime, FreesTheRuntimeForTheNextDictation)
{
    installRuntime({ "hang-once " + hungMark.string() });
    auto const first = start();
    speak(1.0);
    recognizer.stop();
    runUntil([&] { return records("request").size() == 1; });
    auto const hungPid = std::stoi(records("request").at(0).at(1));

    std::shared_ptr<HeardSession> next;
    switch (GetParam().then) {
    case AfterHang::cancel:
        recognizer.cancel();
        break;
    case AfterHang::nextDictation:
        next = start(); // ends the first without delivery
        break;
    case AfterHang::reinstall:
        installRuntime({ "hang-once " + hungMark.string() });
        break;
    }
    runUntil([&] { return ::kill(hungPid, 0) != 0; }); // killed, and reaped
    // After a cancel or a reinstall no session is waiting yet; in the second-dictation case it was
    // started above, while the old process still hung.
    if (!next) {
        next = start();
    }
    auto const speech = test::runtimeAudio(1.0);
    recognizer.appendPCM16(speech);
    recognizer.stop();
    // Well within the hung request's two-minute limit.
    runUntil([&] { return !next->ends.empty(); });
    ASSERT_EQ(next->ends.size(), 1u);
    EXPECT_TRUE(next->ends[0].succeeded());
    ASSERT_FALSE(next->texts.empty());
    EXPECT_EQ(next->texts.back(), test::heardText(speech));
    // A reinstall is left out because the test makes no claim about how the first session ends
    // there.
    if (GetParam().then != AfterHang::reinstall) {
        EXPECT_TRUE(first->ends.empty()) << "ended without delivery";
    }
    EXPECT_EQ(records("launch").size(), 2u) << "the hung process and the one after it";
}

INSTANTIATE_TEST_SUITE_P(Hung, WhisperHungRuntime,
    testing::Values(HungCase { "Cancel", AfterHang::cancel }, HungCase { "ASecondDictation", AfterHang::nextDictation },
        HungCase { "AReinstall", AfterHang::reinstall }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(WhisperRecognizer, QuitWithAHungRuntimeEndsAtOnce)
{
    // A pool of its own, so that the test can end it together with the recogniser while the
    // fixture's pool stays in use.
    auto ownPool = std::make_unique<ThreadPool>(2);
    auto ownServices = services();
    ownServices.background = ownPool.get();
    auto quitting = std::make_unique<LocalWhisperRecognizer>(ownServices);
    // The steps of installRuntime() are spelled out, because that helper would give the build to
    // the fixture's recogniser instead.
    writeModel({ "record " + recordFile.string(), "hang-after-read" });
    publish(manifest());
    quitting->adoptInstallation(install());
    quitting->start(
        "fr-FR", {}, [](std::string const&) {}, [](RecognitionOutcome) {});
    quitting->appendPCM16(test::runtimeAudio(1.0));
    quitting->stop();
    runUntil([&] { return records("request").size() == 1; });
    // The recogniser, then its pool, as the application ends: the pool's end waits for its runs.
    auto ended = std::async(std::launch::async, [&] {
        // Done on another thread so the test can put a time limit on it. The future from
        // std::async waits for that thread when destroyed, so the captured references stay valid
        // even after a timeout.
        quitting.reset();
        ownPool.reset();
    });
    // A hang guard only: the event is the end itself, well before the request's two-minute limit.
    EXPECT_EQ(ended.wait_for(20s), std::future_status::ready);
}

} // namespace
} // namespace lumora
