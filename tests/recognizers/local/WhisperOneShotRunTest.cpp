/*
 * Tests a single run of the local recognizer and the helpers around it: the WAV bytes, the thread
 * count, the count of physical cores and the search for the VAD model. The helpers are called
 * directly, some on temporary folders. The WhisperOneShot fixture installs a fake runtime scripted
 * by directives, launches it, waits until the launch is recorded and only then hands the audio to
 * runOneShot. A run ends in a result or a LocalWhisperError, and the process stays in the fixture
 * so that the timeout tests can read how it ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/ChildProcess.hpp"
#include "recognizers/local/FakeRuntimeFolder.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"
#include "recognizers/local/WhisperOneShotRun.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Kind = LocalWhisperError::Kind;
using test::FakeRuntimeFolder;

// Reads four bytes, lowest first, so 36, 0, 0, 0 gives 36. The caller makes sure that at + 3 is
// inside the buffer. The last byte is widened before its shift because 0x80 or more moved up by 24
// bits does not fit a signed int.
std::uint32_t wavField(std::vector<std::uint8_t> const& wav, std::size_t at)
{
    return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) | (std::uint32_t(wav[at + 3]) << 24);
}

TEST(WavFile, EmptyAudioGivesTheBareHeader)
{
    auto const wav = wavFile({});
    ASSERT_EQ(wav.size(), 44u);
    // The RIFF size leaves out the first eight bytes of the file: 44 - 8 = 36, plus the sample
    // bytes, of which there are none here.
    EXPECT_EQ(wavField(wav, 4), 36u);
    EXPECT_EQ(wavField(wav, 40), 0u);
}

TEST(WavFile, HeaderDescribes16kHzMono16BitAndTheSamplesFollow)
{
    std::vector<std::uint8_t> const pcm { 1, 2, 3, 4 };
    auto const wav = wavFile(pcm);
    // Numbers are stored lowest byte first: 40 is 36 plus the 4 sample bytes, 0x80 0x3E is 16000
    // samples a second, and 0x00 0x7D is 32000 bytes a second, at 2 bytes per sample.
    std::vector<std::uint8_t> const header { 'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0 };
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin(), wav.begin() + 44), header);
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()), pcm);
}

struct ThreadCase {
    char const* name;
    // 0 stands for an unknown count, which is also what physicalCoreCount returns when it finds no
    // core.
    int physicalCores;
    int activeProcessors;
    int expected;
};

class WhisperThreadCount : public ::testing::TestWithParam<ThreadCase> { };

TEST_P(WhisperThreadCount, PrefersPhysicalCoresWithin1To32)
{
    EXPECT_EQ(whisperThreadCount(GetParam().physicalCores, GetParam().activeProcessors), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperThreadCount,
    ::testing::Values(ThreadCase { "UnknownCoresFallBackToProcessors", 0, 6, 6 },
        ThreadCase { "PhysicalCoresWin", 4, 8, 4 }, ThreadCase { "FortyEightCoresGive32", 48, 48, 32 },
        ThreadCase { "OneProcessor", 0, 1, 1 }, ThreadCase { "NothingKnownGives1", 0, 0, 1 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(WhisperThreadCount, CountsCoresOnceAcrossTheirHardwareThreads)
{
    test::TemporaryFolder cpus;
    auto const addCpu = [&](std::string const& name, int package, int core) {
        auto const topology = cpus.path() / name / "topology";
        std::filesystem::create_directories(topology);
        std::ofstream(topology / "physical_package_id") << package << "\n";
        std::ofstream(topology / "core_id") << core << "\n";
    };
    EXPECT_EQ(physicalCoreCount(cpus.path()), 0);
    // A core is the pair of package and core id, as core ids repeat between packages. cpu0 and
    // cpu1 share (0, 0) and count once; with (0, 1) and (1, 0) that makes 3.
    addCpu("cpu0", 0, 0);
    addCpu("cpu1", 0, 0);
    addCpu("cpu2", 0, 1);
    addCpu("cpu3", 1, 0);
    // This folder has a topology but no id files, so it must not add a fourth core.
    std::filesystem::create_directories(cpus.path() / "cpufreq" / "topology");
    EXPECT_EQ(physicalCoreCount(cpus.path()), 3);
    EXPECT_EQ(physicalCoreCount(cpus.path() / "missing"), 0);
}

TEST(WhisperVadModel, FoundInTheFirstResourceFolderThatHasIt)
{
    test::TemporaryFolder resources;
    std::filesystem::create_directories(resources.path() / "b");
    EXPECT_EQ(findVadModel({ resources.path() / "a", resources.path() / "b" }), std::nullopt);
    // Folder "a" is never created, so the search also has to pass over a missing folder to reach
    // "b".
    std::ofstream(resources.path() / "b" / "silero-vad.bin") << "weights";
    EXPECT_EQ(
        findVadModel({ resources.path() / "a", resources.path() / "b" }), resources.path() / "b" / "silero-vad.bin");
}

class WhisperOneShot : public ::testing::Test {
protected:
    LocalWhisperTranscriptionResult run(std::vector<std::string> const& directives,
        std::vector<std::uint8_t> const& audio, std::chrono::nanoseconds timeout = 20s,
        std::chrono::nanoseconds grace = 2s)
    {
        auto const installation = runtimes.install(directives);
        // Counted before the launch, so that one more record can only come from the process
        // started below.
        auto const launches = runtimes.recordsOf("launch").size();
        // Kept in the fixture rather than in a local, so that it outlives an exception from
        // runOneShot and its exit can still be examined.
        process = process::ChildProcess::launch(installation.runtimeURL,
            { "--model", installation.modelURL.string(), "--language", "fr", "--input", "stdin", "--output", "text" });
        // The limit then measures the run, not a slow start on a loaded machine.
        EXPECT_TRUE(runtimes.waitForLaunches(launches + 1));
        return runOneShot(audio, *process, timeout, grace);
    }

    // Turns the expected exception into a value to compare. Only LocalWhisperError is caught;
    // another exception leaves this method and fails the test by itself.
    LocalWhisperError failure(std::vector<std::string> const& directives, std::chrono::nanoseconds timeout = 20s,
        std::chrono::nanoseconds grace = 2s)
    {
        try {
            run(directives, audio, timeout, grace);
        } catch (LocalWhisperError const& error) {
            return error;
        }
        ADD_FAILURE() << "the run succeeded";
        // ADD_FAILURE records the failure without leaving the method, so a value is still needed;
        // no case here expects this kind.
        return LocalWhisperError(Kind::notInstalled);
    }

    // Members are destroyed in reverse order, so the process object goes before the folder its
    // runtime was installed in.
    FakeRuntimeFolder runtimes;
    std::unique_ptr<process::ChildProcess> process;
    std::vector<std::uint8_t> const audio = test::runtimeAudio(1.0);
};

TEST_F(WhisperOneShot, AnswersTheCleanedTextAndItsLanguage)
{
    auto const result = run({ "annotate" }, audio);
    EXPECT_EQ(result, (LocalWhisperTranscriptionResult { test::heardText(audio), "fr" }));
}

struct OneShotFailureCase {
    char const* name;
    std::vector<std::string> directives;
    LocalWhisperError expected;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class WhisperOneShotFailures : public WhisperOneShot, public ::testing::WithParamInterface<OneShotFailureCase> { };

TEST_P(WhisperOneShotFailures, NameWhatWentWrong)
{
    auto const error = failure(GetParam().directives);
    EXPECT_EQ(error, GetParam().expected) << error.what();
}

// The bytes 20 20 0a are two spaces and a line break, and c3 28 is invalid UTF-8 because 28 cannot
// continue a sequence; both count as no text. A message on standard error takes precedence over
// the exit code, even after 300000 bytes of flood.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperOneShotFailures,
    ::testing::Values(OneShotFailureCase { "BlankOutput", { "reply-hex 20200a" },
                          LocalWhisperError(Kind::transcriptionFailed, "le moteur local n’a produit aucun texte") },
        OneShotFailureCase { "OutputNotUtf8", { "reply-hex c328" },
            LocalWhisperError(Kind::transcriptionFailed, "le moteur local n’a produit aucun texte") },
        OneShotFailureCase { "SubtitlePhrase", { "reply-text Sous-titres réalisés par la communauté d'amara.org" },
            LocalWhisperError(Kind::noAudioCaptured) },
        OneShotFailureCase { "ExitStatusWithItsMessage", { "exit-status 3", "message model file missing" },
            LocalWhisperError(Kind::transcriptionFailed, "model file missing") },
        OneShotFailureCase { "ExitStatusAlone", { "exit-status 3" },
            LocalWhisperError(Kind::transcriptionFailed, "le moteur local s’est arrêté avec le code 3") },
        OneShotFailureCase { "MessageAfterAFloodOfStandardError",
            { "stderr-flood 300000", "exit-status 1", "message out of memory" },
            LocalWhisperError(Kind::transcriptionFailed, "out of memory") }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(WhisperOneShot, StandardOutputKeepsItsNewestMebibyte)
{
    auto const result = run({ "stdout-flood 3000000" }, audio);
    // The heard text comes after the flood, so it survives only if the oldest output is what gets
    // dropped. The lower bound below also rules out keeping just a short tail.
    EXPECT_TRUE(result.text.ends_with(test::heardText(audio)));
    EXPECT_LE(result.text.size(), 1'048'576u);
    EXPECT_GT(result.text.size(), 1'000'000u);
}

// 30 s of audio is far more than a pipe holds: the write itself must count against the limit.
TEST_F(WhisperOneShot, ARuntimeThatNeverReadsIsTerminated)
{
    // Calls run directly because failure() passes the fixture's one second of audio, and this case
    // needs thirty.
    auto const error = [&] {
        try {
            run({ "hang-before-read" }, test::runtimeAudio(30.0), 300ms, 5s);
        } catch (LocalWhisperError const& error) {
            return error;
        }
        return LocalWhisperError(Kind::notInstalled);
    }();
    EXPECT_EQ(error, LocalWhisperError(Kind::runtimeTimedOut));
    // Ending by SIGTERM shows that the runtime stopped within the 5 s grace, without being killed.
    EXPECT_EQ(process->exit(), (process::ProcessExit { SIGTERM, process::TerminationReason::uncaughtSignal }));
}

TEST_F(WhisperOneShot, ARuntimeThatIgnoresTerminationIsKilledAfterTheGrace)
{
    // The runtime reads its audio and then hangs, so the 300 ms limit expires while waiting for
    // the answer. SIGTERM has no effect, and SIGKILL follows after another 300 ms; the error stays
    // the same as for a runtime that obeys.
    EXPECT_EQ(failure({ "ignore-sigterm", "hang-after-read" }, 300ms, 300ms), LocalWhisperError(Kind::runtimeTimedOut));
    EXPECT_EQ(process->exit(), (process::ProcessExit { SIGKILL, process::TerminationReason::uncaughtSignal }));
}

} // namespace
} // namespace lumora
