/*
 * Runs a DictationTranscriberBackend against a scripted speech framework and checks the audio that
 * reaches the analyzer, the text that comes back and how the session ends. Starting resolves the
 * locale, installs its assets if needed, then starts the analyzer. Audio appended before that
 * waits in a queue and is handed over first. Results flow back through callbacks as cumulative
 * text, followed by one outcome. The session works on its own thread, so tests wait for states
 * with `eventually` and the fixture guards what the callbacks collect with a mutex.
 */
#include "audio/DictationTranscriberBackend.hpp"

#include "Eventually.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/speech/ScriptedModernSpeechFramework.hpp"
#include "platform/speech/SpeechError.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumora {
namespace {

using speech::AssetStatus;
using speech::ScriptedModernSpeechFramework;
using test::eventually;

// The two formats differ in rate, channels and sample type, so a default buffer has to be
// converted before the analyzer can take it.
audio::AudioFormat const captureFormat { 48000, 2, audio::SampleType::float32 };
audio::AudioFormat const analyzerFormat { 16000, 1, audio::SampleType::int16 };

std::shared_ptr<audio::AudioPCMBuffer const> buffer(
    audio::AudioFormat format = captureFormat, std::uint32_t frames = 2048)
{
    auto made = audio::AudioPCMBuffer::make(format, frames);
    // Marks all the requested frames as filled, so the buffer counts as real audio of that length.
    made->setFrameLength(frames);
    return made;
}

class DictationTranscriberBackendTest : public ::testing::Test {
protected:
    // Comes before the scoped sink that is built from it, and is kept here so that tests can read
    // the messages back.
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    ScopedLogSink scopedLog { log };
    ScriptedModernSpeechFramework framework;
    std::mutex mutex;
    std::vector<std::string> texts; // guarded by mutex
    std::vector<RecognitionOutcome> ends; // guarded by mutex

    void SetUp() override
    {
        // The default is the shortest path: the locale is supported and installed, so a session
        // reaches its analyzer without a download. Tests override these before calling started(),
        // because the session reads them once it runs.
        framework.setSupportedLocale("fr-FR", "fr-FR");
        framework.setAssetStatus("fr-FR", AssetStatus::installed);
        framework.setBestAudioFormat(analyzerFormat);
    }

    // The callbacks capture the fixture. The backend is returned to the test body, where it is a
    // local and so is destroyed before the members the callbacks write to.
    std::unique_ptr<DictationTranscriberBackend> started(std::string const& locale = "fr-FR")
    {
        auto backend = std::make_unique<DictationTranscriberBackend>(framework, locale);
        backend->start(
            { "Orvalin" },
            [this](std::string const& text) {
                std::lock_guard lock(mutex);
                texts.push_back(text);
            },
            [this](RecognitionOutcome outcome) {
                std::lock_guard lock(mutex);
                ends.push_back(outcome);
            });
        return backend;
    }
    // The session thread logs the analyzer's start last, after the analyzer receives its input.
    std::shared_ptr<ScriptedModernSpeechFramework::Analyzer> startedAnalyzer()
    {
        std::shared_ptr<ScriptedModernSpeechFramework::Analyzer> analyzer;
        EXPECT_TRUE(eventually([&] {
            analyzer = framework.lastAnalyzer();
            // The order of the checks matters: the input is asked for only once an analyzer
            // exists. Waiting for the log line as well lets a test compare the full message list
            // without racing the session thread.
            return analyzer && analyzer->input() && logged("asr:modern-analyzer-start");
        }));
        return analyzer;
    }
    bool ended()
    {
        return eventually([this] {
            // The lock is taken anew at each look and released between looks, so the callback can
            // get in to record the outcome.
            std::lock_guard lock(mutex);
            return !ends.empty();
        });
    }
    std::vector<std::string> messages() const { return log->messages(); }
    bool logged(std::string const& prefix) const
    {
        auto const all = messages();
        // Matches a prefix, so a test can ignore the values that follow the event name.
        return std::any_of(all.begin(), all.end(), [&](std::string const& m) { return m.starts_with(prefix); });
    }
};

TEST_F(DictationTranscriberBackendTest, InstallsAssetsThenStreamsConvertedAudioAndCumulativeText)
{
    framework.setSupportedLocale("fr_CA", "fr-FR");
    // Supported but not yet installed, which forces the session to wait for an installation and
    // gives the test time to queue audio.
    framework.setAssetStatus("fr-FR", AssetStatus::supported);
    auto backend = started("fr_CA");
    // Waits for the session thread to ask for the assets. Appending after this point is sure to
    // happen before any analyzer exists.
    auto installation = framework.waitForInstallation();
    ASSERT_TRUE(installation);
    backend->append(buffer());
    backend->append(buffer());
    EXPECT_FALSE(backend->hasDeliveredAudio());
    installation->complete();

    auto analyzer = startedAnalyzer();
    ASSERT_TRUE(analyzer);
    EXPECT_EQ(analyzer->module().localeIdentifier(), "fr-FR");
    EXPECT_TRUE(analyzer->module().preset().volatileResults);
    EXPECT_TRUE(analyzer->module().preset().punctuation);
    EXPECT_EQ(framework.reservedLocales(), std::vector<std::string> { "fr-FR" });
    EXPECT_FALSE(backend->hasDeliveredAudio()) << "queued audio reached the analyzer but is not transcribed yet";
    auto const inAnalyzerFormat = buffer(analyzerFormat, 100);
    backend->append(inAnalyzerFormat);
    // A third format in the same session: the backend must convert by each buffer's own format,
    // not by that of the first one it met.
    backend->append(buffer({ 44100, 1, audio::SampleType::float32 }, 4410));
    auto const input = analyzer->input()->received();
    // Two queued buffers plus two sent directly. The index used below also relies on the queued
    // ones coming first.
    ASSERT_EQ(input.size(), 4U);
    for (auto const& received : input) {
        EXPECT_EQ(received->format(), analyzerFormat);
    }
    // Compares pointers, so a converted or copied buffer with equal content would fail.
    EXPECT_EQ(input[2], inAnalyzerFormat) << "a buffer already in the analyzer's format passes through";

    // A volatile result replaces the one before it, while a final one is kept and later text is
    // added after it. So "comment" arrives as "Bonjour à tous. comment", but "bonjour à" does not
    // follow a second "bonjour".
    for (auto [text, isFinal] : std::vector<std::pair<char const*, bool>> {
             { "bonjour", false }, { "bonjour à", false }, { "Bonjour à tous.", true }, { "comment", false } }) {
        analyzer->module().publish({ text, isFinal });
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return texts.size() == 4;
    }));
    EXPECT_EQ(
        texts, (std::vector<std::string> { "bonjour", "bonjour à", "Bonjour à tous.", "Bonjour à tous. comment" }));
    EXPECT_TRUE(backend->hasDeliveredAudio());

    backend->finish();
    // With an analyzer already running, finish() closes the input and requests finalization before
    // it returns, so no wait is needed here.
    EXPECT_TRUE(analyzer->input()->isFinished());
    EXPECT_TRUE(analyzer->finalizeRequested());
    ASSERT_TRUE(ended());
    EXPECT_TRUE(ends[0].succeeded());
    // Compares the whole list, so an extra, missing or reordered message fails. The count
    // pending=0 confirms that the queue was emptied before finish.
    EXPECT_EQ(messages(),
        (std::vector<std::string> { "asr:modern-locale demande=fr_CA retenue=fr-FR", "asr:modern-asset-install",
            "asr:modern-analyzer-start format=true", "asr:modern-finish analyzer=true pending=0",
            "asr:modern-results-end" }));
    for (auto const& record : log->records()) {
        EXPECT_EQ(record.category, "Startup");
    }
}

TEST_F(DictationTranscriberBackendTest, InstalledLocaleWithoutPreferredFormatPassesBuffersUnconverted)
{
    // The framework offers no equivalent for this locale, so the session goes on with the
    // requested identifier unchanged.
    framework.setSupportedLocale("de-DE", std::nullopt);
    framework.setAssetStatus("de-DE", AssetStatus::installed);
    framework.setBestAudioFormat(std::nullopt);
    auto backend = started("de-DE");
    auto analyzer = startedAnalyzer();
    ASSERT_TRUE(analyzer);
    auto const captured = buffer();
    backend->append(captured);
    EXPECT_EQ(analyzer->input()->received(), std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> { captured });
    EXPECT_FALSE(framework.lastInstallation());
    EXPECT_FALSE(logged("asr:modern-asset-install"));
    EXPECT_TRUE(logged("asr:modern-locale demande=de-DE retenue=de-DE"));
    EXPECT_TRUE(logged("asr:modern-analyzer-start format=false"));
}

// Sends 300 buffers while the session is held at the installation. The first 256 are kept and the
// last 44 dropped, so the start of the dictation survives a long wait.
TEST_F(DictationTranscriberBackendTest, AtMost256BuffersWaitForTheFormatInArrivalOrder)
{
    framework.setAssetStatus("fr-FR", AssetStatus::supported);
    // Without a preferred format the buffers pass through as they are, which lets the test
    // recognise them by pointer.
    framework.setBestAudioFormat(std::nullopt);
    auto backend = started();
    auto installation = framework.waitForInstallation();
    ASSERT_TRUE(installation);
    std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> sent;
    for (int i = 0; i < 300; ++i) {
        sent.push_back(buffer(captureFormat, 16));
        backend->append(sent.back());
    }
    installation->complete();
    auto analyzer = startedAnalyzer();
    ASSERT_TRUE(analyzer);
    EXPECT_EQ(analyzer->input()->received(),
        std::vector<std::shared_ptr<audio::AudioPCMBuffer const>>(sent.begin(), sent.begin() + 256));
}

enum class FailingStep { installationRequest, download, analyzerStart, results };

class DictationTranscriberBackendFailureTest : public DictationTranscriberBackendTest,
                                               public ::testing::WithParamInterface<FailingStep> { };

// Each step injects the same error at a different stage, and the session must report it through
// its end callback. The comparison is between exception pointers, so wrapping or rethrowing a copy
// would fail.
TEST_P(DictationTranscriberBackendFailureTest, EndsTheSessionWithTheFrameworkErrorUnchanged)
{
    auto const error = std::make_exception_ptr(speech::SpeechError(speech::SpeechError::Kind::assetsUnavailable, "x"));
    FailingStep const step = GetParam();
    if (step == FailingStep::installationRequest) {
        // The locale is still marked installed from SetUp, so this also shows that the session
        // asks for an installation when the assets are already present.
        framework.setInstallationRequestError(error);
    } else if (step == FailingStep::download) {
        framework.setAssetStatus("fr-FR", AssetStatus::supported);
    } else if (step == FailingStep::analyzerStart) {
        framework.setAnalyzerStartError(error);
    }
    auto backend = started();
    // Download and result errors can only be raised after the start, because the installation and
    // the analyzer they act on are created by the running session.
    if (step == FailingStep::download) {
        auto installation = framework.waitForInstallation();
        ASSERT_TRUE(installation);
        installation->complete(error);
    } else if (step == FailingStep::results) {
        auto analyzer = startedAnalyzer();
        ASSERT_TRUE(analyzer);
        analyzer->module().publish({ "avant", false });
        analyzer->module().endResults(error);
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(ends[0].error, error);
    EXPECT_TRUE(logged("asr:modern-failure speech assets unavailable: x"));
    // A failed analyzer start still leaves an analyzer behind, since it is created before it is
    // started. The two earlier steps must end before one is made.
    bool const analyzerMade = step == FailingStep::analyzerStart || step == FailingStep::results;
    EXPECT_EQ(static_cast<bool>(framework.lastAnalyzer()), analyzerMade);
}

INSTANTIATE_TEST_SUITE_P(Steps, DictationTranscriberBackendFailureTest,
    ::testing::Values(
        FailingStep::installationRequest, FailingStep::download, FailingStep::analyzerStart, FailingStep::results));

TEST_F(DictationTranscriberBackendTest, CancelDuringTheDownloadReportsNothing)
{
    framework.setAssetStatus("fr-FR", AssetStatus::supported);
    auto backend = started();
    auto installation = framework.waitForInstallation();
    ASSERT_TRUE(installation);
    // Makes sure the session is blocked in the download, so that cancel has to interrupt a wait
    // and not just stop a session that has yet to reach it.
    ASSERT_TRUE(eventually([&] { return installation->isWaiting(); }));
    backend->cancel();
    EXPECT_TRUE(ends.empty());
    EXPECT_FALSE(logged("asr:modern-failure"));
    EXPECT_FALSE(framework.lastAnalyzer());
}

// The audio of a dictation stopped while the assets install is transcribed once they are ready, not lost.
TEST_F(DictationTranscriberBackendTest, FinishWhilePreparingKeepsTheQueuedAudio)
{
    framework.setAssetStatus("fr-FR", AssetStatus::supported);
    auto backend = started();
    auto installation = framework.waitForInstallation();
    ASSERT_TRUE(installation);
    backend->append(buffer());
    backend->append(buffer());
    backend->finish();
    // Logged at once, before the download completes: the two queued buffers are still held and no
    // analyzer exists.
    EXPECT_TRUE(logged("asr:modern-finish analyzer=false pending=2"));
    backend->append(buffer()); // after the end of audio: dropped
    installation->complete();

    auto analyzer = startedAnalyzer();
    ASSERT_TRUE(analyzer);
    EXPECT_EQ(analyzer->input()->received().size(), 2U);
    EXPECT_TRUE(analyzer->input()->isFinished());
    // Here the request comes from the session thread once the analyzer is up, some time after
    // finish() returned, so it has to be waited for.
    ASSERT_TRUE(eventually([&] { return analyzer->finalizeRequested(); }));
    ASSERT_TRUE(ended());
    EXPECT_TRUE(ends[0].succeeded());
}

} // namespace
} // namespace lumora
