/*
 * Runs the daemon against fake runtimes whose behaviour is set by the directives given to install,
 * and which record their launches and requests. The first cases compare command lines without
 * starting anything; the others send audio through real child processes and check the text, the
 * language, the error and whether the process is gone. One runtime in serve mode answers request
 * after request until a setting changes, it ends or it fails. The support object remembers a
 * refused serve mode, and from then on each request runs its own process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/ProcessError.hpp"
#include "recognizers/local/FakeRuntimeFolder.hpp"
#include "recognizers/local/LocalWhisperDaemon.hpp"
#include "recognizers/local/LocalWhisperError.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Kind = LocalWhisperError::Kind;
using Signature = LocalWhisperDaemon::Signature;
using test::FakeRuntimeFolder;

std::vector<std::string> words(std::initializer_list<char const*> list) { return { list.begin(), list.end() }; }

// One signature with the two command lines it must give: for the long-running process and for a
// single run.
struct CommandLineCase {
    char const* name;
    Signature signature;
    std::vector<std::string> serve;
    std::vector<std::string> oneShot;
};

class WhisperCommandLines : public ::testing::TestWithParam<CommandLineCase> { };

TEST_P(WhisperCommandLines, AskForTheChosenOptions)
{
    auto const& row = GetParam();
    // Given to every row, so a row without "--vad-model" shows that the options left it out, not
    // that the file was lacking.
    std::optional<std::filesystem::path> const vad("/r/silero-vad.bin");
    EXPECT_EQ(LocalWhisperDaemon::serveArguments(row.signature, "fr", vad), row.serve);
    EXPECT_EQ(LocalWhisperDaemon::oneShotArguments(row.signature, "fr", vad), row.oneShot);
}

// Puts the arguments that all rows share in front, so that each row lists only what its options
// add. The comparison is of whole lists, so order counts too.
std::vector<std::string> withBase(std::vector<std::string> rest)
{
    auto all = words({ "--model", "/m.bin", "--language", "fr", "--input", "stdin", "--output", "text" });
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// A beam size of 1, zero threads and an empty prompt add no arguments. Serve mode always brings
// "--no-context", and singing brings it to single runs as well, yet it appears once when both
// apply. The voice model is passed only with modern audio and without singing, whose own
// thresholds take its place.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperCommandLines,
    ::testing::Values(CommandLineCase { "Plain", { "/rt", "/m.bin", "", false, false, 1, 0 },
                          withBase(words({ "--no-context", "--serve" })), withBase({}) },
        CommandLineCase { "PromptBeamAndThreads", { "/rt", "/m.bin", "Zoë", false, false, 5, 8 },
            withBase(words({ "--prompt", "Zoë", "--beam-size", "5", "--threads", "8", "--no-context", "--serve" })),
            withBase(words({ "--prompt", "Zoë", "--beam-size", "5", "--threads", "8" })) },
        CommandLineCase { "SingingWithModernAudio", { "/rt", "/m.bin", "", true, true, 1, 0 },
            withBase(words({ "--no-context", "--no-speech-thold", "0.3", "--entropy-thold", "2.8", "--temperature-inc",
                "0.4", "--flash-attn", "--serve" })),
            withBase(words({ "--no-context", "--no-speech-thold", "0.3", "--entropy-thold", "2.8", "--temperature-inc",
                "0.4", "--flash-attn" })) },
        CommandLineCase { "ModernAudioWithTheVoiceModel", { "/rt", "/m.bin", "", false, true, 1, 0 },
            withBase(words({ "--no-context", "--vad-model", "/r/silero-vad.bin", "--flash-attn", "--serve" })),
            withBase(words({ "--vad-model", "/r/silero-vad.bin", "--flash-attn" })) }),
    [](auto const& info) { return std::string(info.param.name); });

class LocalWhisperDaemonTest : public ::testing::Test {
protected:
    // The first time is the settle after a launch. It is kept to 100 ms because nearly every case
    // here launches at least one runtime.
    LocalWhisperDaemonTest()
        : daemon(support, { 100ms, 20s, 2s, 2s })
    {
    }

    LocalWhisperTranscriptionResult transcribe(LocalWhisperModelManager::Installation const& installation,
        std::string const& language = "fr", std::string const& prompt = "")
    {
        return daemon.transcribe(audio, language, installation, prompt, false, false, 1, 4);
    }

    // Catches LocalWhisperError alone, so another exception type leaves the helper and fails the
    // test. The value returned after an unexpected success only completes the function; the
    // failure is already recorded.
    LocalWhisperError failure(LocalWhisperModelManager::Installation const& installation)
    {
        try {
            transcribe(installation);
        } catch (LocalWhisperError const& error) {
            return error;
        }
        ADD_FAILURE() << "the request succeeded";
        return LocalWhisperError(Kind::notInstalled);
    }

    // Declared before the daemon, which is constructed with it: members are initialized in the
    // order of their declaration. Tests that build a second daemon pass it the same object.
    LocalWhisperRuntimeSupport support { 4, std::nullopt };
    LocalWhisperDaemon daemon;
    FakeRuntimeFolder runtimes;
    std::vector<std::uint8_t> const audio = test::runtimeAudio(1.0);
};

// Signal 0 delivers nothing and only asks whether the process exists. One that has ended but was
// not yet reaped still exists, so true means that it was reaped as well.
bool processGone(std::string const& pid) { return ::kill(std::stoi(pid), 0) != 0 && errno == ESRCH; }

// A runtime that ended on its own is reaped by its waiter thread, soon but not at once.
bool waitUntilGone(std::string const& pid)
{
    // Gives up after 500 waits of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !processGone(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return processGone(pid);
}

TEST_F(LocalWhisperDaemonTest, OneProcessServesRequestsInDifferentLanguages)
{
    auto const installation = runtimes.install({});
    EXPECT_EQ(transcribe(installation, "fr"), (LocalWhisperTranscriptionResult { test::heardText(audio), "fr" }));
    EXPECT_EQ(transcribe(installation, "en"), (LocalWhisperTranscriptionResult { test::heardText(audio), "en" }));
    EXPECT_EQ(runtimes.recordsOf("launch").size(), 1u);
    // Counts distinct processes, not requests: both requests were answered by the same one.
    EXPECT_EQ(runtimes.requestPids().size(), 1u);
}

TEST_F(LocalWhisperDaemonTest, ANewPromptStartsANewProcess)
{
    auto const installation = runtimes.install({});
    transcribe(installation, "fr", "Zoë");
    transcribe(installation, "fr", "Zoë");
    // Prompts are passed on the command line, so a running process cannot take a new one. The
    // repeated "Zoë" reuses the first process and "Anaïs" needs a second: three requests, two
    // launches.
    transcribe(installation, "fr", "Anaïs");
    auto const launches = runtimes.recordsOf("launch");
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_NE(std::find(launches[1].begin(), launches[1].end(), "Anaïs"), launches[1].end());
    EXPECT_TRUE(waitUntilGone(launches[0][1])) << "the first process was ended";
}

TEST_F(LocalWhisperDaemonTest, ARuntimeThatDiedBetweenRequestsIsStartedAgain)
{
    // This runtime ends after one reply.
    auto const installation = runtimes.install({ "requests 1" });
    EXPECT_EQ(transcribe(installation).text, test::heardText(audio));
    // Without this wait, the second request could reach the process before it is gone and would
    // test a broken write instead of a restart.
    ASSERT_TRUE(waitUntilGone(runtimes.recordsOf("launch").at(0).at(1)));
    EXPECT_EQ(transcribe(installation).text, test::heardText(audio));
    EXPECT_EQ(runtimes.requestPids().size(), 2u);
}

TEST_F(LocalWhisperDaemonTest, ALanguageOver16BytesIsCut)
{
    auto const installation = runtimes.install({});
    // Seventeen letters; the runtime must see the first sixteen.
    transcribe(installation, "abcdefghijklmnopq");
    EXPECT_EQ(runtimes.recordsOf("request").at(0).at(2), "abcdefghijklmnop");
}

// Only what the runtime printed for this request names its language, not an earlier request's line.
TEST_F(LocalWhisperDaemonTest, ALanguageIsNeverInheritedFromAnEarlierRequest)
{
    auto const installation = runtimes.install({});
    EXPECT_EQ(transcribe(installation, "fr").detectedLanguage, "fr");
    EXPECT_EQ(transcribe(installation, "auto").detectedLanguage, std::nullopt);
}

TEST_F(LocalWhisperDaemonTest, AFloodOfStandardErrorNeitherBlocksNorHidesTheLanguage)
{
    // Far more than a pipe holds (64 KiB by default on Linux). Unless standard error is read while
    // the reply is awaited, the runtime blocks on it and never answers.
    auto const installation = runtimes.install({ "stderr-flood 400000" });
    EXPECT_EQ(transcribe(installation, "de").detectedLanguage, "de");
    EXPECT_EQ(transcribe(installation, "it").detectedLanguage, "it");
}

struct ReplyFaultCase {
    char const* name;
    std::vector<std::string> directives;
    LocalWhisperError expected;
};

// Uses the daemon fixture with a parameter added, which is why it takes WithParamInterface:
// TestWithParam would bring in a second Test base.
class WhisperReplyFaults : public LocalWhisperDaemonTest, public ::testing::WithParamInterface<ReplyFaultCase> { };

TEST_P(WhisperReplyFaults, FailTheRequestAndEndTheProcess)
{
    auto const error = failure(runtimes.install(GetParam().directives));
    EXPECT_EQ(error, GetParam().expected) << error.what();
    for (auto const& launch : runtimes.recordsOf("launch")) {
        // Checked without waiting: the process must be ended and reaped before the error reaches
        // the caller.
        EXPECT_TRUE(processGone(launch.at(1))) << "runtime " << launch.at(1) << " still runs";
    }
}

// A reply of blanks counts as empty, and the runtime's own message, when there is one, replaces
// the general text. A reply with nothing but a sound label is a different error, as nothing was
// said. The limit is 1 MiB inclusive: 1,048,577 is refused for its length, while 1,048,576 passes
// that check and fails only because the output ends early.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperReplyFaults,
    ::testing::Values(ReplyFaultCase { "EmptyReply", { "reply-hex" },
                          LocalWhisperError(Kind::transcriptionFailed, "le moteur local n’a produit aucun texte") },
        ReplyFaultCase { "BlankReply", { "reply-hex 20200a" },
            LocalWhisperError(Kind::transcriptionFailed, "le moteur local n’a produit aucun texte") },
        ReplyFaultCase { "EmptyReplyWithTheRuntimesMessage", { "reply-hex", "message model broke" },
            LocalWhisperError(Kind::transcriptionFailed, "model broke") },
        ReplyFaultCase { "MusicOnly", { "reply-text [Music]" }, LocalWhisperError(Kind::noAudioCaptured) },
        ReplyFaultCase { "ReplyOver1MiB", { "reply-length 1048577" },
            LocalWhisperError(Kind::transcriptionFailed, "la réponse du moteur local est trop grande") },
        ReplyFaultCase { "EndInTheMiddleOfA1MiBReply", { "reply-length 1048576" },
            LocalWhisperError(Kind::transcriptionFailed, "le moteur local a fermé sa sortie trop tôt") },
        ReplyFaultCase { "EndInTheMiddleOfTheText", { "truncate-reply" },
            LocalWhisperError(Kind::transcriptionFailed, "le moteur local a fermé sa sortie trop tôt") },
        ReplyFaultCase { "ReplyNotUtf8", { "reply-hex 6f6bc328" },
            LocalWhisperError(Kind::transcriptionFailed, "la réponse du moteur local n’est pas du texte") }),
    [](auto const& info) { return std::string(info.param.name); });

// The settle is long here: a loaded machine may take a while to start even a runtime that fails at once.
TEST_F(LocalWhisperDaemonTest, ARuntimeThatEndsAtLaunchSaysWhy)
{
    LocalWhisperDaemon patient(support, { 10s, 20s, 2s, 2s });
    try {
        patient.transcribe(
            audio, "fr", runtimes.install({ "exit-at-launch 3 model file missing" }), "", false, false, 1, 0);
        ADD_FAILURE() << "the request succeeded";
    } catch (LocalWhisperError const& error) {
        EXPECT_EQ(error, LocalWhisperError(Kind::transcriptionFailed, "model file missing")) << error.what();
    }
    // The end was noticed within the settle, before any audio was sent.
    EXPECT_TRUE(runtimes.recordsOf("request").empty()) << "nothing was written to it";
}

// Loading a large model outlasts the settle: a failure then breaks the request, and the runtime's exit still says why.
TEST_F(LocalWhisperDaemonTest, ARuntimeThatFailsWhileLoadingSaysWhy)
{
    // The load of 600 ms outlasts the fixture's settle of 100 ms, so the daemon takes the runtime
    // for started and goes on to the request.
    auto const error = failure(runtimes.install({ "load-ms 600", "exit-at-launch 3 model file missing" }));
    EXPECT_EQ(error, LocalWhisperError(Kind::transcriptionFailed, "model file missing")) << error.what();
}

TEST_F(LocalWhisperDaemonTest, AMissingRuntimeIsUnavailable)
{
    auto installation = runtimes.install({});
    // Names a file that does not exist, so the launch itself fails and the system's reason must
    // reach the error's detail.
    installation.runtimeURL = installation.modelURL.parent_path() / "lumora-whisper";
    auto const error = failure(installation);
    EXPECT_EQ(error.kind(), Kind::runtimeUnavailable);
    EXPECT_NE(error.detail().value_or("").find("No such file"), std::string::npos) << error.what();
}

TEST_F(LocalWhisperDaemonTest, RefusedServeModeFallsBackToOneShotRunsForGood)
{
    // This runtime ends when it finds "--serve" among its arguments, but works without it.
    auto const installation = runtimes.install({ "refuse --serve" });
    EXPECT_EQ(transcribe(installation), (LocalWhisperTranscriptionResult { test::heardText(audio), "fr" }));
    // Remembered in the support object, so the second request goes straight to a single run.
    // Forgetting it would cost one refused launch per request, making four launches instead of
    // three.
    EXPECT_TRUE(support.serveUnsupported());
    EXPECT_EQ(transcribe(installation, "en").detectedLanguage, "en");
    auto const launches = runtimes.recordsOf("launch");
    ASSERT_EQ(launches.size(), 3u) << "one refused launch, then one process per run";
    EXPECT_EQ(launches[0].back(), "--serve");
    EXPECT_NE(launches[1].back(), "--serve");
    EXPECT_NE(launches[2].back(), "--serve");
}

// A writer blocked on a full pipe whose reader dies gets EPIPE: the host must not die of SIGPIPE.
TEST_F(LocalWhisperDaemonTest, WritingToARuntimeThatEndedIsAnError)
{
    // The runtime goes away after 400 ms, while the long audio is still being written.
    auto const installation = runtimes.install({ "exit-after-ms 400" });
    std::vector<std::uint8_t> const longAudio = test::runtimeAudio(30.0);
    try {
        daemon.transcribe(longAudio, "fr", installation, "", false, false, 1, 0);
        ADD_FAILURE() << "the request succeeded";
    } catch (process::ProcessError const& error) {
        EXPECT_EQ(error.kind(), process::ProcessError::Kind::writeFailed) << error.what();
    }
}

class LocalWhisperDaemonLimit : public LocalWhisperDaemonTest {
protected:
    // A runtime launched and set up before the request, so that the short limit measures the request alone and not
    // a slow start on a loaded machine.
    LocalWhisperModelManager::Installation started(std::vector<std::string> directives)
    {
        auto const installation = runtimes.install(std::move(directives));
        {
            // ensureRunning takes the held lock as an argument, so the caller has to lock first.
            // The inner block releases it before the wait below.
            auto const held = overdue.lock();
            // These settings must match those of the later transcribe calls. A different prompt,
            // for one, would start another process, and its slow start would count against the 300
            // ms limit.
            overdue.ensureRunning(held, installation, "fr", "", false, false, 1, 0);
        }
        // Waits until the runtime has recorded its launch, which also makes its process number
        // available to the checks that follow.
        EXPECT_TRUE(runtimes.waitForLaunches(1));
        return installation;
    }

    LocalWhisperDaemon overdue { support, { 100ms, 300ms, 300ms, 300ms } };
};

TEST_F(LocalWhisperDaemonLimit, ASilentRuntimeIsTerminatedAtTheLimit)
{
    // Reads the request and then never answers, so only the time limit can end the wait.
    auto const installation = started({ "hang-after-read" });
    // EXPECT_THROW checks only the type, so the inner handler compares the value first and then
    // throws the same error on.
    EXPECT_THROW(
        try { overdue.transcribe(audio, "fr", installation, "", false, false, 1, 0); } catch (
            LocalWhisperError const& error) {
            EXPECT_EQ(error, LocalWhisperError(Kind::runtimeTimedOut));
            throw;
        },
        LocalWhisperError);
    // No waiting here either: when the timeout is reported, the process must already be reaped.
    EXPECT_TRUE(processGone(runtimes.recordsOf("launch").at(0).at(1)));
}

TEST_F(LocalWhisperDaemonLimit, ARuntimeThatIgnoresTerminationIsKilled)
{
    // With SIGTERM ignored, only the SIGKILL that follows the grace period can end this runtime.
    auto const installation = started({ "ignore-sigterm", "hang-after-read" });
    EXPECT_THROW(
        try { overdue.transcribe(audio, "fr", installation, "", false, false, 1, 0); } catch (
            LocalWhisperError const& error) {
            EXPECT_EQ(error, LocalWhisperError(Kind::runtimeTimedOut));
            throw;
        },
        LocalWhisperError);
    EXPECT_TRUE(processGone(runtimes.recordsOf("launch").at(0).at(1)));
}

// Thirty seconds of audio through the long-running runtime and back, cleaned, with its language; then the same
// through one-shot runs once the runtime refuses "--serve".
TEST_F(LocalWhisperDaemonTest, ThirtySecondsOfAudioComeBackCleanedWithTheirLanguage)
{
    auto const thirtySeconds = test::runtimeAudio(30.0);
    // Serves for both runs, so a single run has to give exactly the text and language of the
    // long-running one. The "annotate" directive makes the runtime add marks to its reply, which
    // cleaning has to remove.
    LocalWhisperTranscriptionResult const expected { test::heardText(thirtySeconds), "fr" };
    EXPECT_EQ(
        daemon.transcribe(thirtySeconds, "fr", runtimes.install({ "annotate" }), "", false, false, 1, 4), expected);
    EXPECT_FALSE(support.serveUnsupported());
    // A second installation with the same daemon and support: serve mode worked a moment ago, and
    // the refusal must still be noticed and the request answered.
    EXPECT_EQ(daemon.transcribe(
                  thirtySeconds, "fr", runtimes.install({ "annotate", "refuse --serve" }), "", false, false, 1, 4),
        expected);
    EXPECT_TRUE(support.serveUnsupported());
}

} // namespace
} // namespace lumora
