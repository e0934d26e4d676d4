/*
 * Runs a complete dictation in the served application with generated sound and a scripted
 * recognizer, and checks it from the browser. SetUp replaces microphone, permissions, recognizer
 * and desktop with controllable ones before the loop starts. The test presses the trigger,
 * delivers text and its end on the loop, then moves the clock by hand so that delayed work can
 * finish. The page is looked at on two surfaces in turn: panels for the overlay, desktop for the
 * text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountState.hpp"
#include "app/ApplicationTestParts.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/ScriptedRecognizer.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A dictation in the running application with its served page: the overlay shows while it listens and goes when it
// ends, and the dictated text shows in the simulated editor's field on the desktop page.

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Matches a part of the attribute's value, so other content around overlayPanel does not matter.
std::string const dictationOverlaySelector = "[data-drag*=\"overlayPanel\"]";
std::string const dictatedEditorField = "[aria-label=\"Éditeur : champ 1\"]";

class DictationPage : public ::testing::Test, protected test::ApplicationTestParts {
protected:
    void SetUp() override
    {
        auto chromium = ui::testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // The device's id 1 is the one named as default input just below; the two must stay equal
        // for a microphone to be found.
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        // The factory builds a new engine at each call. Its sound is a generated tone, read as
        // fast as it is consumed, so no real time passes for it; the words come from the scripted
        // recognizer, not from this signal.
        AudioPlatform const platform { hardware, hardware,
            [] {
                audio::AudioFormat const format { 16000, 1, audio::SampleType::float32, true };
                return std::make_unique<audio::SourceAudioEngine>(
                    audio::GeneratedAudioSource::sine(format, 0.5, 440.0, 0.0),
                    audio::SourceAudioEngine::Pacing::asFastAsConsumed);
            },
            std::make_shared<speech::ScriptedSpeechFramework>() };
        model = OrvalinRootScene::buildModel(
            { defaults, main, desktop.trustProvider(), platform, &pasteboard, nullptr }, applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::served);
        app->attachDesktop(desktop);
        editor = desktop.workspace().launch({ "com.example.editor", "Éditeur" });
        // The field starts without text and with its caret at 0, so what it shows later comes from
        // the dictation.
        field = desktop.accessibility().addElement(
            editor->processIdentifier(), accessibility::SimulatedElementSpec::textField("", { 0, 0 }));
        desktop.clickInto(field);

        auto permissions = std::make_shared<permissions::ScriptedSystemPermissions>();
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
        permissions->setSpeechRecognitionStatus(permissions::AuthorizationStatus::authorized);
        // These settings are written straight into the model, which is possible because the loop
        // has not started yet; later changes go through onMain.
        model->onboarding().systemPermissions = permissions;
        model->account().accountEmail = std::string("ada@example.com");
        model->dictation().recognizerOverride = &recognizer;
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->engines().cloudTranscriptionConsent = false;
        model->engines().localWhisperAvailable = true; // routed on the device: no speech permission is asked
        model->dictationSoundsEnabled = false;
        model->library().languageMode = LanguageMode::french;

        app->launch();
        main.start();
        page = std::make_unique<ui::testing::BrowserPage>(*chromium, profile.path().string(), surfaceAddress("panels"));
        ASSERT_TRUE(page->ready());
    }
    void TearDown() override
    {
        page.reset();
        main.stop();
        // SetUp returns before building the model when Chromium is absent, and TearDown runs all
        // the same, hence the check. The audio session is stopped after the loop, so no task can
        // start it again, and before the application goes.
        if (model) {
            model->capture().dictationAudioSession.stop();
        }
        app.reset();
    }

    std::string surfaceAddress(std::string const& surface) const { return test::surfaceAddress(*app, surface); }
    // Reuses the open tab. The address is part of the wait because the document being left is
    // marked ready as well.
    void showSurface(std::string const& surface)
    {
        page->browser().call("Page.navigate", { { "url", surfaceAddress(surface) } }, page->session());
        ASSERT_TRUE(
            page->waitFor("location.search.includes('surface=" + surface + "') && document.body.dataset.ready"));
    }

    test::TemporaryFolder profile;
    appkit::SimulatedDesktop desktop { main };
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    // The model holds this one's address, so it is declared before the model and outlives the
    // fixture's hold on it.
    test::ScriptedRecognizer recognizer;
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
    std::shared_ptr<appkit::SimulatedApplication> editor;
    accessibility::Element field;
    std::unique_ptr<ui::testing::BrowserPage> page;
};

TEST_F(DictationPage, TheOverlayListensThenGoesAndTheTextShowsInTheField)
{
    // The state is read in the same task as the trigger, so recording must have begun by the time
    // the call returns.
    bool const recording = test::onMain(main, [this] {
        model->dictation().handleDictationTrigger(true);
        return *model->dictation().isRecording;
    });
    ASSERT_TRUE(recording);
    EXPECT_TRUE(page->waitFor("lumora.node('" + dictationOverlaySelector + "') !== null"))
        << "the overlay shows while listening";

    // The text arrives as a partial and no final version follows, so what is inserted has to come
    // from that partial. The order matters: text, second press, then the recognizer's end.
    bool const finished = test::onMain(main, [this] {
        recognizer.deliverPartial("bonjour tout le monde");
        model->dictation().handleDictationTrigger(true); // pressed again: stop
        recognizer.deliverEnd();
        return true;
    });
    ASSERT_TRUE(finished);
    // The end reaches the model in a task of its own; the overlay then fades out on the clock.
    bool idle = false;
    // Time moves when the test moves it: at most 100 rounds of 100 ms, ten simulated seconds. The
    // call on the loop after each advance lets due work run before the status is compared with its
    // default, the idle one.
    for (int i = 0; i < 100 && !idle; ++i) {
        clock.advance(100ms);
        idle = test::onMain(main, [this] { return *model->dictation().dictationStatus == DictationStatus {}; });
    }
    ASSERT_TRUE(idle);
    // Another simulated second for the fade, in small steps so that a timer set by an earlier one
    // also gets its turn.
    for (int i = 0; i < 10; ++i) {
        clock.advance(100ms);
        test::onMain(main, [] { return 0; }); // the loop looks at its timers again
    }
    EXPECT_TRUE(page->waitFor("lumora.node('" + dictationOverlaySelector + "') === null"))
        << "the overlay goes when the dictation ends";

    showSurface("desktop");
    // A node that is not there yet counts as empty text, so the wait goes on instead of failing in
    // the script. Checking the end of the sentence leaves room for changes at its beginning.
    EXPECT_TRUE(page->waitFor("(lumora.node('" + dictatedEditorField + "')?.value ?? '').includes('tout le monde')"));
}

} // namespace
} // namespace lumora
