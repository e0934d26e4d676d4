/*
 * Checks the pieces a transcription run is made of, from the pure rules up to whole runs. The
 * first part covers prompt, language code, pacing of partial runs and run settings, with no
 * process involved. The second part launches the fake runtime and follows how a run drops options
 * the runtime refuses and tries again. Both parts meet in the runtime support object: a refusal is
 * marked there during a run, and settings made later leave that option out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "recognizers/local/FakeRuntimeFolder.hpp"
#include "recognizers/local/LocalWhisperDaemon.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperPartialPacing.hpp"
#include "recognizers/local/LocalWhisperPartialSession.hpp"
#include "recognizers/local/LocalWhisperRuns.hpp"
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Kind = LocalWhisperError::Kind;
using RunKind = LocalWhisperRunSettings::Kind;

// The strings are the context in order, and the prompt is the joined text expected from them.
struct WhisperPromptCase {
    char const* name;
    std::vector<std::string> strings;
    std::string prompt;
};

class WhisperPrompt : public ::testing::TestWithParam<WhisperPromptCase> { };

TEST_P(WhisperPrompt, JoinsTheContextWithinTheLimit)
{
    EXPECT_EQ(whisperPrompt(GetParam().strings), GetParam().prompt);
}

// The limit is 500 characters. A first string of 501 does not fit and also stops the join, so the
// short string after it is not taken and the prompt is empty. A string of exactly 500 fits, but ",
// b" would bring it to 503, so "b" is left out.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperPrompt,
    ::testing::Values(WhisperPromptCase { "SkipsEmptyStrings", { "", "alpha", "beta" }, "alpha, beta" },
        WhisperPromptCase { "StopsAtTheFirstTooLong", { std::string(501, 'a'), "short" }, "" },
        WhisperPromptCase { "CountsCharactersNotBytes", { std::string(250, 'a'), std::string(123, 'b') + "é" },
            [] { return std::string(250, 'a') + ", " + std::string(123, 'b') + "é"; }() },
        WhisperPromptCase { "ExactlyTheLimit", { std::string(500, 'a'), "b" }, std::string(500, 'a') }),
    [](auto const& info) { return std::string(info.param.name); });

struct WhisperLanguageCase {
    char const* name;
    std::string identifier;
    std::string code;
};

class WhisperLanguage : public ::testing::TestWithParam<WhisperLanguageCase> { };

TEST_P(WhisperLanguage, IsTheFirstPieceLowerCased)
{
    EXPECT_EQ(whisperLanguageCode(GetParam().identifier), GetParam().code);
}

// Only hyphens separate pieces, and empty pieces are skipped: "-fr" gives "fr", while "pt_BR"
// stays whole and is merely lower-cased. With no piece left, as for an empty string or "--", the
// code is "auto".
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperLanguage,
    ::testing::Values(WhisperLanguageCase { "Region", "fr-FR", "fr" }, WhisperLanguageCase { "Empty", "", "auto" },
        WhisperLanguageCase { "LeadingHyphen", "-fr", "fr" }, WhisperLanguageCase { "Underscore", "pt_BR", "pt_br" },
        WhisperLanguageCase { "OnlyHyphens", "--", "auto" }),
    [](auto const& info) { return std::string(info.param.name); });

struct WhisperPacingCase {
    char const* name;
    // Size of the audio at the previous run; size below is the amount at the moment of asking.
    std::size_t lastSize;
    std::chrono::nanoseconds runStart;
    std::chrono::nanoseconds runEnd;
    std::size_t size;
    std::chrono::nanoseconds now;
    bool allowed;
};

class WhisperPartialPacing : public ::testing::TestWithParam<WhisperPacingCase> { };

TEST_P(WhisperPartialPacing, WaitsForAudioAndBacksOff)
{
    auto const& row = GetParam();
    LocalWhisperPartialPacing pacing;
    // A row whose runEnd is zero describes a session without an earlier run, so nothing is
    // reported to the pacing.
    if (row.runEnd > 0s) {
        pacing.ran(row.lastSize, row.runStart, row.runEnd);
    }
    EXPECT_EQ(pacing.allows(row.size, row.now), row.allowed);
}

// A first run needs 32,000 bytes and a later one 24,000 new ones: 63,999 after 40,000 is 23,999
// new and refused. The pause after a run is as long as the run, up to eight seconds. A run from 10
// s to 13 s allows the next at 16 s, and one from 10 s to 30 s allows it at 38 s, not at 50 s.
INSTANTIATE_TEST_SUITE_P(Recognizers, WhisperPartialPacing,
    ::testing::Values(WhisperPacingCase { "Bytes31999", 0, 0s, 0s, 31'999, 10s, false },
        WhisperPacingCase { "Bytes32000", 0, 0s, 0s, 32'000, 10s, true },
        WhisperPacingCase { "LessThan24000New", 40'000, 1s, 1s, 63'999, 10s, false },
        WhisperPacingCase { "24000New", 40'000, 1s, 1s, 64'000, 10s, true },
        WhisperPacingCase { "JustBeforeAThreeSecondBackOff", 0, 10s, 13s, 64'000, 15'999ms, false },
        WhisperPacingCase { "AfterAThreeSecondBackOff", 0, 10s, 13s, 64'000, 16s, true },
        WhisperPacingCase { "TwentySecondRunWaitsEight", 0, 10s, 30s, 64'000, 37'999ms, false },
        WhisperPacingCase { "AfterEightSeconds", 0, 10s, 30s, 64'000, 38s, true }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(WhisperRunSettings, LeaveOutWhatTheRuntimeRefused)
{
    LocalWhisperRuntimeSupport support(6, std::nullopt);
    auto last = LocalWhisperRunSettings::make(RunKind::final, "fr", "p", true, support);
    // Nothing is refused yet, so the final run gets all options, and its thread count is the one
    // given to the support object.
    EXPECT_EQ(std::tie(last.singing, last.modernAudio, last.beamSize, last.threads), std::tuple(true, true, 5, 6));
    auto recording = LocalWhisperRunSettings::make(RunKind::recording, "fr", "p", true, support);
    // A recording run drops the prompt and the singing option even though both were asked for, and
    // uses a beam of 1.
    EXPECT_EQ(std::tie(recording.prompt, recording.singing, recording.beamSize), std::tuple("", false, 1));

    support.markSingingUnsupported();
    support.markModernAudioUnsupported();
    auto partial = LocalWhisperRunSettings::make(RunKind::partial, "fr", "p", true, support);
    EXPECT_EQ(std::tie(partial.singing, partial.modernAudio, partial.threads), std::tuple(false, false, 6));

    // The widest refusal: from here on each kind of run falls back to the same plain settings,
    // with a beam of 1 and 0 threads, so that neither option is passed.
    support.markExtendedArgumentsUnsupported();
    for (auto kind : { RunKind::recording, RunKind::partial, RunKind::prewarm, RunKind::final }) {
        auto settings = LocalWhisperRunSettings::make(kind, "fr", "p", true, support);
        EXPECT_EQ(std::tie(settings.singing, settings.modernAudio, settings.beamSize, settings.threads,
                      settings.extendedArguments),
            std::tuple(false, false, 1, 0, false));
    }
}

// --- Runs on the fake runtime ---------------------------------------------------------------------------------

class WhisperRuns : public ::testing::Test {
protected:
    std::vector<std::vector<std::string>> launches() const { return runtimes.recordsOf("launch"); }

    // Compares whole arguments, so an option is found by its name alone and not by its value or a
    // part of it.
    static bool has(std::vector<std::string> const& launch, std::string const& argument)
    {
        return std::find(launch.begin(), launch.end(), argument) != launch.end();
    }

    LocalWhisperTranscriptionResult finalRun(
        LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings)
    {
        return runFinalTranscription(daemon, audio, installation, settings, support, processes, 20s, 2s);
    }

    test::FakeRuntimeFolder runtimes;
    // Declared before the daemon, whose initialiser uses it. The runs mark refusals on this same
    // object, which is how the tests see them.
    LocalWhisperRuntimeSupport support { 4, std::nullopt };
    LocalWhisperDaemon daemon { support, LocalWhisperDaemon::Timing {} };
    LocalWhisperPartialSession processes;
    std::vector<std::uint8_t> audio = test::runtimeAudio(1.0);
};

TEST_F(WhisperRuns, AFinalRunRefusedSingingAndModernAudioStepsDownInOrder)
{
    // Two options are refused, so one step down is not enough: without --flash-attn the runtime
    // still fails on --no-speech-thold, and only the step after that gets a reply.
    auto const installation
        = runtimes.install({ "refuse --flash-attn", "refuse --no-speech-thold", "reply-text Refrain chanté" });
    auto const settings = LocalWhisperRunSettings::make(RunKind::final, "fr", "", true, support);
    EXPECT_EQ(finalRun(installation, settings).text, "Refrain chanté");

    auto const all = launches();
    // Earlier attempts with the full options may come before the two steps, so these are counted
    // from the end.
    ASSERT_GE(all.size(), 2u);
    auto const stepOne = all[all.size() - 2];
    auto const stepTwo = all.back();
    EXPECT_TRUE(has(stepOne, "--no-speech-thold") && !has(stepOne, "--flash-attn")) << "step 1: no modern audio";
    EXPECT_TRUE(!has(stepTwo, "--no-speech-thold") && has(stepTwo, "--beam-size")) << "step 2: no singing";
    EXPECT_TRUE(support.modernAudioUnsupported());
    EXPECT_TRUE(support.singingUnsupported());
    // Giving up the two options was enough; the beam size was still passed and accepted, so the
    // wider refusal must not be marked.
    EXPECT_FALSE(support.extendedArgumentsUnsupported());
}

TEST_F(WhisperRuns, AFinalRunWithNeitherOptionHasOnlyTheLastStep)
{
    // With modern audio already refused and singing not asked for, there is nothing to drop one by
    // one, and the run goes straight to leaving out the extended arguments.
    support.markModernAudioUnsupported();
    auto const installation = runtimes.install({ "refuse --threads", "reply-text Bonjour" });
    auto const settings = LocalWhisperRunSettings::make(RunKind::final, "fr", "", false, support);
    EXPECT_EQ(finalRun(installation, settings).text, "Bonjour");
    auto const last = launches().back();
    EXPECT_FALSE(has(last, "--threads") || has(last, "--beam-size"));
    EXPECT_TRUE(support.extendedArgumentsUnsupported());
    // Singing was not part of this run, so its failure says nothing about that option.
    EXPECT_FALSE(support.singingUnsupported());

    // Singing is asked for here, but the support object now rules out the extended arguments, so
    // the settings come out plain and the first launch succeeds.
    auto const later = LocalWhisperRunSettings::make(RunKind::final, "fr", "", true, support);
    auto const before = launches().size();
    EXPECT_EQ(finalRun(installation, later).text, "Bonjour");
    EXPECT_EQ(launches().size(), before + 1) << "the refusal is remembered: one launch, no retry";
}

TEST_F(WhisperRuns, AFinalRunDeliversOtherFailuresAsTheyAre)
{
    // An exit for a reason other than a refused option must not start the steps down. The error
    // reaches the caller with the runtime's detail, and no option is marked as refused.
    auto const installation = runtimes.install({ "exit-at-launch 3 fichier du modèle introuvable" });
    auto const settings = LocalWhisperRunSettings::make(RunKind::final, "fr", "", true, support);
    try {
        finalRun(installation, settings);
        FAIL() << "no failure";
    } catch (LocalWhisperError const& error) {
        EXPECT_EQ(error.kind(), Kind::transcriptionFailed);
        EXPECT_TRUE(error.detail().has_value());
    }
    EXPECT_FALSE(support.extendedArgumentsUnsupported());
}

TEST_F(WhisperRuns, APartialRunStepsDownOnTheLongRunningRuntime)
{
    auto const installation = runtimes.install({ "refuse --no-speech-thold", "reply-text Bonjour" });
    auto const settings = LocalWhisperRunSettings::make(RunKind::partial, "fr", "", true, support);
    // Goes through the daemon and not through the one-shot steps of a final run. The retry has to
    // start the runtime again, since its options are fixed at launch, so the last launch shows the
    // option gone.
    EXPECT_EQ(runWithRetries(daemon, audio, installation, settings, support, true).text, "Bonjour");
    EXPECT_TRUE(support.singingUnsupported());
    EXPECT_FALSE(has(launches().back(), "--no-speech-thold"));
}

} // namespace
} // namespace lumora
