/*
 * Checks the flag that tells whether the newer speech interface has its assets for the current
 * language, and the recogniser that runs on that interface. Changing the language mode queues a
 * refresh on the executor; the refresh asks the injected framework about the locale and publishes
 * the answer once the executor runs. Tests therefore change the mode, run the executor until idle
 * and then read the flag. The framework is handed to makeModel, so one fixture covers a scripted
 * framework, the platform's own and none at all.
 */
#include <gtest/gtest.h>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "audio/SpeechRecognitionError.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/speech/ScriptedModernSpeechFramework.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using speech::AssetStatus;

class ModernSpeechModelTest : public testing::Test {
protected:
    // French starts out installed and German supported but not installed. Japanese is left out on
    // purpose, so it stands for an unsupported language.
    ModernSpeechModelTest()
    {
        modern->setSupportedLocale("fr-FR", "fr-FR");
        modern->setSupportedLocale("de-DE", "de-DE");
        modern->setAssetStatus("fr-FR", AssetStatus::installed);
        modern->setAssetStatus("de-DE", AssetStatus::supported);
    }

    std::unique_ptr<LumoraModel> makeModel(std::shared_ptr<speech::ModernSpeechFramework> framework)
    {
        // The engine factory yields null, so no test here has an audio engine to capture with. A
        // null framework means that the newer interface does not exist.
        AudioPlatform platform { hardware, hardware, [] { return nullptr; }, speech, std::move(framework) };
        return std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, executor, [] { return false; }, std::move(platform) }, nullptr, nullptr,
            LocalUsageStore(defaults), nullptr);
    }

    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::ScriptedSpeechFramework> speech = std::make_shared<speech::ScriptedSpeechFramework>();
    std::shared_ptr<speech::ScriptedModernSpeechFramework> modern
        = std::make_shared<speech::ScriptedModernSpeechFramework>();
};

TEST_F(ModernSpeechModelTest, AssetsFlagFollowsTheLanguageModeAndTheLastRefreshDecides)
{
    auto const model = makeModel(modern);
    // Declared before the connection, whose callback writes to it, so that it is destroyed after
    // it.
    std::vector<bool> published;
    auto const connection
        = model->engines().modernSpeechAssetsReady.changed().connect([&](bool ready) { published.push_back(ready); });

    model->library().setLanguageMode(LanguageMode::french);
    EXPECT_FALSE(*model->engines().modernSpeechAssetsReady) << "answered in a task, not at once";
    executor.runUntilIdle();
    EXPECT_TRUE(*model->engines().modernSpeechAssetsReady);

    // Supported but not installed, then unsupported: never installs, never ready.
    model->library().setLanguageMode(LanguageMode::german);
    executor.runUntilIdle();
    EXPECT_FALSE(*model->engines().modernSpeechAssetsReady);
    model->library().setLanguageMode(LanguageMode::japanese);
    executor.runUntilIdle();
    EXPECT_FALSE(*model->engines().modernSpeechAssetsReady);
    // A refresh only asks for the status. Had it begun an installation for German, the scripted
    // framework would have recorded it.
    EXPECT_EQ(modern->lastInstallation(), nullptr);

    // An installed locale is ready whatever its module reports; two refreshes at once publish in turn.
    modern->setInstalledLocales({ "de-DE" });
    modern->setAssetStatus("fr-FR", AssetStatus::supported);
    // Both refreshes are queued before either runs. German then publishes true, being in the
    // installed list although its status is still supported, and French publishes false, so the
    // later choice decides the final value.
    model->library().setLanguageMode(LanguageMode::german);
    model->library().setLanguageMode(LanguageMode::french);
    executor.runUntilIdle();
    EXPECT_FALSE(*model->engines().modernSpeechAssetsReady);
    // Only changes are signalled. French gives true and German false; Japanese is false again and
    // adds nothing; the last pair adds true and false.
    EXPECT_EQ(published, (std::vector<bool> { true, false, true, false }));
}

TEST_F(ModernSpeechModelTest, WithoutTheNewerInterfaceTheFlagIsFalseAtOnceAndNoBackendServes)
{
    auto const model = makeModel(nullptr);
    // Set by hand so that the refresh has something to undo. The executor is not run before the
    // check, which shows that without a framework the answer does not wait for a task.
    model->engines().modernSpeechAssetsReady = true;
    model->engines().refreshModernSpeechAssets();
    EXPECT_FALSE(*model->engines().modernSpeechAssetsReady);

    // Caught by hand because the kind of the error is checked as well as its type.
    try {
        model->capture().modernRecognizer.start(
            "fr-FR", {}, [](std::string const&) {}, [](RecognitionOutcome) {});
        FAIL() << "started without a backend";
    } catch (SpeechRecognitionError const& error) {
        EXPECT_EQ(error.kind(), SpeechRecognitionError::Kind::unavailable);
    }
}

TEST_F(ModernSpeechModelTest, ThisPlatformsNewerInterfaceNeverHasItsAssets)
{
    auto const model = makeModel(AudioPlatform::standard().modernSpeechFramework);
    model->library().setLanguageMode(LanguageMode::english);
    executor.runUntilIdle();
    EXPECT_FALSE(*model->engines().modernSpeechAssetsReady);
}

TEST_F(ModernSpeechModelTest, RefreshPendingWhenTheModelGoesAwayTouchesNothing)
{
    // Not const, because the model is destroyed while its refresh is still queued. The executor
    // belongs to the fixture and outlives it.
    auto model = makeModel(modern);
    model->library().setLanguageMode(LanguageMode::french);
    model.reset();
    // Under the sanitizers, a refresh that reached the destroyed model fails here.
    executor.runUntilIdle();
}

TEST_F(ModernSpeechModelTest, RecognizerMakesItsBackendOverTheInjectedFrameworkForTheLocale)
{
    auto const model = makeModel(modern);
    EXPECT_EQ(model->capture().modernRecognizer.identifier(), "modernAppleSpeech");

    model->capture().modernRecognizer.start(
        "fr-FR", {}, [](std::string const&) {}, [](RecognitionOutcome) {});
    // The analyzer is waited for rather than read at once, and null would mean that none appeared.
    auto const analyzer = modern->waitForAnalyzer();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(analyzer->module().localeIdentifier(), "fr-FR");
    model->capture().modernRecognizer.cancel();
    // Lets work left by the cancel finish while the model still exists.
    executor.runUntilIdle();
}

} // namespace
} // namespace lumora
