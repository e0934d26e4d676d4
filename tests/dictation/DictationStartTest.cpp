/*
 * Drives dictation starts through a fully wired model and checks what the user and the recogniser
 * see: a refusal message, a running session, a warning or a live-insertion choice. A test first
 * changes the desktop, the engines, the account or the microphone that the fixture set up, then
 * calls startDictation, which reads those settings, so the order matters. Parameterised suites
 * keep their conditions in tables of rows, and the test body turns a row into settings and
 * expectations. Model, overlay, executor and recogniser are shared through the fixture, and timed
 * effects show up once the executor is advanced or run until idle.
 */
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/ConfiguredCloudService.hpp"
#include "dictation/DictationStartFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/RefusalAdvice.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "overlay/DictationOverlayStatus.hpp"
#include "platform/appkit/SystemSound.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "system/CommandModeEscapeMonitor.hpp"
#include "system/FocusedTextTarget.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Adds two ways of changing the simulated surroundings after the fixture's constructor has built
// the model. Both act on the desktop or the hardware and leave the model alone, so a test sees the
// effect at the next call that reads them.
class DictationBeginning : public test::DictationStartFixture {
protected:
    // A new focused field in the editor, as the user would click into it.
    void focusField(accessibility::SimulatedElementSpec spec)
    {
        // The element has to belong to the editor's process, because focus is set per process and
        // the next line names the same one. The spec is moved in, so a caller who needs it again
        // must pass a copy.
        auto const field = desk.fields.addElement(desk.editor->processIdentifier(), std::move(spec));
        desk.fields.focus(desk.editor->processIdentifier(), field);
    }

    // Changes the volume by replacing the device. Its number, identifier and name stay the same,
    // so the model takes it for the microphone it already knew, which the once-per-spell warning
    // relies on. The default input is named again after the swap so that it refers to the new
    // device.
    void setInputVolume(float volume)
    {
        hardware->removeDevice(1);
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, volume } }));
        hardware->setDefaultInput(1);
    }
};

// One row of deny lists tried against the same editor and the same page address. An empty expected
// value means that dictation starts and no message is left.
struct DenyCase {
    // Ends up in the name of the generated test, so it has to be unique within its list and made
    // of letters, digits or underscores, as GoogleTest requires.
    std::string name;
    std::vector<std::string> applications;
    std::vector<std::string> pages;
    std::optional<std::string> expected;
};

class DictationDenyList : public DictationBeginning, public testing::WithParamInterface<DenyCase> { };

// With both lists matching, as in the prefixEntry row, the message is the one about the
// application. The target application is recorded even when the start is refused, so the last two
// checks hold for refused and accepted rows alike.
TEST_P(DictationDenyList, RefusesTheApplicationBeforeThePage)
{
    auto const& deny = GetParam();
    auto spec = accessibility::SimulatedElementSpec::textField("");
    // The capital in the host and the path with its query are deliberate: the pageHost row must
    // still match by host alone, while the otherHost row, which names another path on that host,
    // must not.
    spec.attributes[accessibility::attribute::url] = std::string("https://Intranet.example.com/paie?mois=3");
    focusField(spec);
    TeamPolicy policy;
    policy.applicationDenylist = deny.applications;
    policy.browserURLDenylist = deny.pages;
    model->account().teamPolicy = policy;

    model->dictation().startDictation(false);
    EXPECT_EQ(*model->authorizationMessage, deny.expected);
    // A refusal has to come before the recogniser is started; a message shown over a session that
    // runs anyway would fail here.
    EXPECT_EQ(recognizer.starts, deny.expected ? 0 : 1);
    ASSERT_TRUE(model->dictation().targetApplication->has_value());
    EXPECT_EQ((*model->dictation().targetApplication)->bundleIdentifier, "com.example.editor");
}

std::string const applicationRefusal = "La politique de votre organisation interdit la dictée dans cette application.";
std::string const pageRefusal = "La politique de votre organisation interdit la dictée sur cette page.";

// The rows fix the matching rules. " COM.Example.Editor " matches com.example.editor, so case and
// outer spaces don't count. "com.example.*" covers it by prefix, but "com.example.editor.*"
// doesn't, because the identifier has nothing after "editor".
INSTANTIATE_TEST_SUITE_P(Lists, DictationDenyList,
    testing::Values(DenyCase { "exactIdentifier", { " COM.Example.Editor " }, {}, applicationRefusal },
        DenyCase { "prefixEntry", { "com.example.*" }, { "intranet.example.com" }, applicationRefusal },
        DenyCase { "otherApplication", { "com.example.mail", "com.example.editor.*" }, {}, std::nullopt },
        DenyCase { "pageHost", {}, { "intranet.example.com" }, pageRefusal },
        DenyCase { "otherHost", {}, { "example.org", "https://intranet.example.com/conges" }, std::nullopt }),
    [](testing::TestParamInfo<DenyCase> const& info) { return info.param.name; });

// A recogniser whose session, like every real one, takes only the frames that come once it has started; it starts
// slowly, after the microphone has delivered everything it has.
class SlowStartingRecognizer final : public SpeechRecognitionProvider {
public:
    // The callback runs inside start, before the session opens, which lets a test decide what
    // happens during the slow start.
    explicit SlowStartingRecognizer(std::function<void()> whileStarting)
        : whileStarting_(std::move(whileStarting))
    {
    }
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return false; }
    DictationAudioFormats const& requiredAudioFormats() const override { return formats_; }
    std::exception_ptr audioUnavailableError() const override
    {
        // A text of its own, so that a failure caused by missing audio can be told apart from
        // other failures.
        return std::make_exception_ptr(std::runtime_error("microphone unavailable (slow recogniser)"));
    }
    // Frames that arrive before start has finished are dropped and not counted. The total
    // therefore shows what the session received, not what the microphone delivered.
    void append(DictationAudioFrame const& frame) override
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            sessionBytes_ += frame.pcm16k.size();
        }
    }
    // Left empty so that the count rests on the frames given to append alone.
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler) override
    {
        // Called before the lock is taken. If the mutex were held while waiting for the source to
        // drain, an append from the capture side would block on it and the wait could never end.
        whileStarting_();
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    void stop() override { }
    void cancel() override { }

    std::size_t sessionBytes()
    {
        std::lock_guard lock(mutex_);
        return sessionBytes_;
    }

private:
    std::string identifier_ = "slow";
    DictationAudioFormats formats_;
    std::function<void()> whileStarting_;
    std::mutex mutex_;
    bool started_ = false; // guarded by mutex_
    std::size_t sessionBytes_ = 0; // guarded by mutex_
};

// The source yields 8,000 mono samples of 2 bytes, 16,000 bytes in all, and is drained before the
// session opens. Since the recogniser drops early frames, the full count is reached only if the
// model holds them back and hands them over after the start.
TEST_F(DictationBeginning, WhatTheMicrophoneHearsBeforeTheRecognizerHasStartedReachesItsSession)
{
    // The fixture's engine pointer is still null here; it is set when capture is created during
    // startDictation. The lambda captures the fixture and reads the pointer when called, so it
    // finds the engine of this session.
    SlowStartingRecognizer slow([this] { engine->waitUntilSourceDrained(); });
    model->dictation().recognizerOverride = &slow;
    model->dictation().startDictation(false);
    ASSERT_TRUE(*model->dictation().isRecording);
    // Half a second at 16 kHz, 16-bit: all of it was captured before the session started.
    EXPECT_EQ(slow.sessionBytes(), 16'000u);
    // Ends the session while the local recogniser still exists; the fixture's own teardown runs
    // after this object is gone.
    model->dictation().cancelDictation();
    executor_.runUntilIdle();
}

// Cloud consent is on but no service is configured, so automatic routing must pass over the cloud
// without asking for consent and settle on the system recogniser, which is set up here to know
// English.
TEST_F(DictationBeginning, AFreshInstallWithoutACloudServiceDictatesWithTheSystemRecognizer)
{
    // A fresh install: automatic routing with the cloud consent on, nothing local, no cloud service.
    model->dictation().recognizerOverride = nullptr;
    model->engines().asrProviderPreference = ASRProviderPreference::automatic;
    model->engines().cloudTranscriptionConsent = true;
    model->engines().localWhisperAvailable = false;
    model->library().languageMode = LanguageMode::english;
    speechFramework->setLocale(localeIdentifier(LanguageMode::english), { true, true });
    model->onboarding().speechGranted = true;

    model->dictation().startDictation(false);

    EXPECT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "appleSpeech");
    EXPECT_FALSE(*model->engines().cloudConsentPromptPresented);
    model->dictation().cancelDictation();
}

// One reason for a start to be refused. The arrangement is a function because the fixture it
// changes doesn't exist until the test runs, and the message is one too, so that error texts come
// from the error types themselves and not from copies.
struct RefusedStartCase {
    std::string name;
    std::function<void(test::DictationStartFixture&)> arrange;
    std::function<std::string()> message;
};

class DictationRefusedStart : public DictationBeginning, public testing::WithParamInterface<RefusedStartCase> { };

// The same text must reach both the model's message and the overlay, and the overlay must then
// clear itself once its delay has passed.
TEST_P(DictationRefusedStart, IsToldOnTheOverlayAndTheMenuBarPage)
{
    auto const& row = GetParam();
    // Without an override the model has to find a recogniser by its own routing, which is what
    // most of these rows make fail.
    model->dictation().recognizerOverride = nullptr;
    row.arrange(*this);
    auto const expected = row.message();

    model->dictation().startDictation(false);

    EXPECT_FALSE(*model->dictation().isRecording);
    EXPECT_EQ(*model->authorizationMessage, expected) << "the menu-bar page shows this message";
    EXPECT_EQ(expected.find("Réglages"), std::string::npos) << "no advice to open a page that does not exist";
    test::expectAdviceNamesOnlyOfferedChoices(expected);
    ASSERT_TRUE(overlay.panel());
    EXPECT_TRUE(overlay.panel()->isVisible());
    EXPECT_EQ(*overlay.state().phase, DictationOverlayPhase::failed);
    EXPECT_EQ(*overlay.state().message, expected);
    // Moves simulated time by exactly the overlay's own delay, so the check follows that constant
    // if it changes.
    executor_.advance(DictationOverlayController::failureDismissalDelay);
    executor_.runUntilIdle();
    EXPECT_EQ(*overlay.state().phase, DictationOverlayPhase::listening) << "the failure dismisses itself";
}

// Puts the engines in the state of a new installation, with the given language. The last argument
// decides whether the system recogniser can serve it: false leaves French with no engine at all.
// It overwrites the preference and the consent, so a row that wants other values must set them
// after this call.
void freshInstallIn(test::DictationStartFixture& fixture, LanguageMode language, bool recognised)
{
    fixture.model->engines().asrProviderPreference = ASRProviderPreference::automatic;
    fixture.model->engines().cloudTranscriptionConsent = true;
    fixture.model->engines().localWhisperAvailable = false;
    fixture.model->library().languageMode = language;
    fixture.speechFramework->setLocale(localeIdentifier(language), { true, recognised });
}

INSTANTIATE_TEST_SUITE_P(Refusals, DictationRefusedStart,
    testing::Values(
        RefusedStartCase { "signedOut", [](auto& f) { f.model->account().accountEmail = std::nullopt; },
            [] { return std::string("Connectez-vous à votre compte Orvalin pour commencer une dictée."); } },
        RefusedStartCase { "noEngineForTheLanguage", [](auto& f) { freshInstallIn(f, LanguageMode::french, false); },
            [] { return std::string(LocalWhisperError(LocalWhisperError::Kind::notInstalled).what()); } },
        RefusedStartCase { "cloudOnlyWithoutAService",
            [](auto& f) {
                // English is available from the system recogniser here, yet the start must be
                // refused: a cloud-only preference doesn't fall back to it.
                freshInstallIn(f, LanguageMode::english, true);
                f.model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
            },
            [] {
                return std::string(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unavailable).what());
            } },
        RefusedStartCase { "cloudOnlyWithoutAServiceNorConsent",
            [](auto& f) {
                freshInstallIn(f, LanguageMode::english, true);
                f.model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
                // With both the service and the consent missing, the message is still the one
                // about the service, since giving consent wouldn't make dictation possible.
                f.model->engines().cloudTranscriptionConsent = false;
            },
            [] {
                return std::string(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unavailable).what());
            } }),
    [](testing::TestParamInfo<RefusedStartCase> const& info) { return info.param.name; });

// No time is advanced between the two starts, so the overlay leaves its failed phase because of
// the second start and not because the dismissal delay ran out.
TEST_F(DictationBeginning, AStartThatSucceedsTakesTheLastRefusalBack)
{
    model->account().accountEmail = std::nullopt;
    model->dictation().startDictation(false);
    ASSERT_TRUE(model->authorizationMessage->has_value());

    model->account().accountEmail = std::string("ada@example.com");
    model->dictation().startDictation(false);

    EXPECT_TRUE(*model->dictation().isRecording);
    EXPECT_EQ(*model->authorizationMessage, std::nullopt);
    EXPECT_EQ(*overlay.state().phase, DictationOverlayPhase::listening);
}

// Follows one microphone through 20 %, 20 % again, 30 % and 20 %. Resetting the session clears the
// warning shown but not the memory of having warned, so the second check stays silent. 30 % counts
// as good and empties that memory, which lets the last drop warn again.
TEST_F(DictationBeginning, LowVolumeWarnsOncePerLowSpellOfADevice)
{
    setInputVolume(0.20f);
    model->dictation().checkInputVolume();
    EXPECT_EQ(*model->dictation().inputSignalWarning,
        "Volume d'entrée à 20 % — remontez-le dans Réglages Système > Son > Entrée.");

    model->dictation().resetDictationSession();
    model->dictation().checkInputVolume();
    EXPECT_FALSE(model->dictation().inputSignalWarning->has_value()) << "warned before: nothing new";

    setInputVolume(0.30f);
    model->dictation().checkInputVolume();
    EXPECT_TRUE(model->dictation().warnedLowVolumeDevices.empty());
    setInputVolume(0.20f);
    model->dictation().checkInputVolume();
    EXPECT_TRUE(model->dictation().inputSignalWarning->has_value()) << "low again after a good spell: warned again";
}

// One focused field with the translation setting, and what the start must decide from them:
// whether live writing is ruled out, by which method it would write, and the notice shown, if
// there is one.
struct LiveInsertionCase {
    std::string name;
    accessibility::SimulatedElementSpec field;
    bool translation;
    bool unavailable;
    LiveInsertionMethod method;
    std::optional<std::string> notice;
};

class DictationLiveInsertion : public DictationBeginning, public testing::WithParamInterface<LiveInsertionCase> { };

TEST_P(DictationLiveInsertion, DecidesHowTextIsWrittenWhileRecording)
{
    auto const& expected = GetParam();
    focusField(expected.field);
    model->insertion().translationEnabled = expected.translation;
    model->dictation().startDictation(false);
    ASSERT_TRUE(*model->dictation().isRecording);
    EXPECT_EQ(model->insertion().liveInsertionUnavailable, expected.unavailable);
    EXPECT_EQ(model->insertion().liveInsertionMethod, expected.method);
    EXPECT_EQ(*model->dictation().commandMessage, expected.notice);
}

// Holds a plain caret after the eight characters of "Bonjour ", but neither the selected text nor
// the selected range can be set. Live writing stays possible and moves to the keyboard method.
accessibility::SimulatedElementSpec fieldWithoutSettableSelection()
{
    auto spec = accessibility::SimulatedElementSpec::textField("Bonjour ", { 8, 0 });
    spec.selectedTextSettable = false;
    spec.selectedRangeSettable = false;
    return spec;
}

std::string const noProgressiveWriting
    = "Ce champ ne permet pas l’écriture progressive. Orvalin insérera le texte complet à la fin.";

// In { 8, 0 } the length is zero, a caret at the end; in { 0, 3 } the letters "Bon" are selected.
// That selection rules out live writing and brings the notice, but with translation on the same
// field gives neither.
INSTANTIATE_TEST_SUITE_P(Fields, DictationLiveInsertion,
    testing::Values(
        LiveInsertionCase { "settableCaret", accessibility::SimulatedElementSpec::textField("Bonjour ", { 8, 0 }),
            false, false, LiveInsertionMethod::accessibility, std::nullopt },
        LiveInsertionCase { "caretWithoutSettableAttributes", fieldWithoutSettableSelection(), false, false,
            LiveInsertionMethod::keyboard, std::nullopt },
        LiveInsertionCase { "selectionCaptured", accessibility::SimulatedElementSpec::textField("Bonjour", { 0, 3 }),
            false, true, LiveInsertionMethod::accessibility, noProgressiveWriting },
        LiveInsertionCase { "translationOn", accessibility::SimulatedElementSpec::textField("Bonjour", { 0, 3 }), true,
            false, LiveInsertionMethod::accessibility, std::nullopt }),
    [](testing::TestParamInfo<LiveInsertionCase> const& info) { return info.param.name; });

// Brings the application itself to the front, so there is no outside field to write into. The
// executor runs before the start so that the activation has been handled by then. The notice
// differs from the one for a field that exists but can't be written progressively.
TEST_F(DictationBeginning, NoFieldMeansTheWholeTextAtTheEnd)
{
    desk.workspace.activate(desk.own());
    executor_.runUntilIdle();
    model->dictation().startDictation(false);
    EXPECT_TRUE(model->insertion().liveInsertionUnavailable);
    EXPECT_EQ(*model->dictation().commandMessage,
        "L’application active n’expose pas de champ de texte à Orvalin. Le texte complet sera inséré à la fin.");
}

// One combination of routing preference, cloud consent and local engine, with whether the audio is
// kept for a local engine to take over.
struct TakeoverBufferCase {
    std::string name;
    ASRProviderPreference preference;
    bool consent;
    bool localEngine;
    bool kept;
};

class DictationTakeoverBuffer : public DictationBeginning, public testing::WithParamInterface<TakeoverBufferCase> { };

// The scripted recogniser still runs the session, so the buffer depends on the route chosen and
// not on the recogniser in use. Buffer and watchdog must be present or absent together.
TEST_P(DictationTakeoverBuffer, KeptOnlyForAnAutomaticCloudRouteWithALocalFallback)
{
    auto const& expected = GetParam();
    test::configureCloudService(*model); // a cloud service to route to
    model->engines().asrProviderPreference = expected.preference;
    model->engines().cloudTranscriptionConsent = expected.consent;
    model->engines().localWhisperAvailable = expected.localEngine;
    model->library().languageMode = LanguageMode::french;
    speechFramework->setLocale(localeIdentifier(LanguageMode::french), { true, false });
    model->dictation().startDictation(false);
    ASSERT_TRUE(*model->dictation().isRecording);
    EXPECT_EQ(model->dictation().takeoverBuffer != nullptr, expected.kept);
    EXPECT_EQ(model->dictation().takeoverWatchdog.has_value(), expected.kept);
}

// Each later row changes one condition of the first and loses the buffer: cloud only allows no
// takeover, a missing local engine leaves nothing to take over, and without consent the route is
// already local.
INSTANTIATE_TEST_SUITE_P(Conditions, DictationTakeoverBuffer,
    testing::Values(
        TakeoverBufferCase { "automaticCloudWithLocal", ASRProviderPreference::automatic, true, true, true },
        TakeoverBufferCase { "cloudOnly", ASRProviderPreference::cloudOnly, true, true, false },
        TakeoverBufferCase { "automaticCloudWithoutLocal", ASRProviderPreference::automatic, true, false, false },
        TakeoverBufferCase { "automaticLocalRoute", ASRProviderPreference::automatic, false, true, false }),
    [](testing::TestParamInfo<TakeoverBufferCase> const& info) { return info.param.name; });

// Text handlers belong to the session that was started with them. A late result from a cancelled
// session must not write into the transcript of the next one.
TEST_F(DictationBeginning, EachSessionHasItsGenerationAndAnOldHandlerChangesNothing)
{
    auto const before = model->dictation().dictationGeneration;
    model->dictation().startDictation(false);
    EXPECT_EQ(model->dictation().dictationGeneration, before + 1);
    EXPECT_EQ(recognizer.startedLocale, model->dictation().activeLocaleIdentifier);
    // Taken before the second start, while the recogniser still holds the first session's handler.
    auto const firstSession = recognizer.textHandler();
    model->dictation().cancelDictation();
    model->dictation().startDictation(false);
    EXPECT_GT(model->dictation().dictationGeneration, before + 1) << "the second session carries a higher generation";

    firstSession("du passé");
    EXPECT_EQ(*model->dictation().transcript, "");
    // The current handler does change the transcript, so the empty text above comes from the old
    // handler being ignored and not from a session that takes no text.
    recognizer.deliverPartial("bonjour");
    EXPECT_NE(*model->dictation().transcript, "");
}

// Leftovers from an earlier dictation are planted first, so that the empty transcript and the
// default gate prove a reset and not merely an untouched model.
TEST_F(DictationBeginning, RecordingStateTickerAndResetSession)
{
    model->dictation().transcript = std::string("ancienne dictée");
    model->dictation().commandGate.pendingText = "supprime ça";
    model->dictation().startDictation(false);

    EXPECT_TRUE(*model->dictation().isRecording);
    EXPECT_FALSE(*model->dictation().commandModeArmed);
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(DictationStatus::Phase::recording));
    EXPECT_EQ(*model->dictation().transcript, "");
    EXPECT_EQ(model->dictation().commandGate, VoiceCommandStabilityGate {});
    EXPECT_EQ(model->dictation().recognitionStartedAt, clock_.now());
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "scripted");
    EXPECT_EQ(model->dictation().activeRecognizer, &recognizer);
    EXPECT_EQ(*model->capture().activeMicrophoneName, "Micro");
    EXPECT_EQ(*model->dictation().elapsed, 0);
    ASSERT_TRUE(model->dictation().ticker);
    executor_.advance(3s);
    EXPECT_EQ(*model->dictation().elapsed, 3) << "the ticker counts the dictation's seconds";
}

TEST_F(DictationBeginning, RecordingPlaysTheStartCueAndShowsTheOverlayWhoseButtonsCancelAndStop)
{
    model->dictationSoundsEnabled = true;
    auto const& played = appkit::SystemSounds::shared().played();
    // The list of played sounds is shared by the process and may already hold entries from other
    // tests. Its size beforehand is the index of the first sound this start adds.
    auto const before = played.size();
    model->dictation().startDictation(false);
    executor_.runUntilIdle();
    ASSERT_GT(played.size(), before);
    EXPECT_EQ(played[before], "Tink");
    ASSERT_TRUE(overlay.panel());
    EXPECT_TRUE(overlay.panel()->isVisible());

    // Calls the overlay's button handler directly, as a click would. Cancelling ends the first
    // session, so a second start is needed before the stop button can be tried.
    overlay.state().onCancel();
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(DictationStatus::Phase::cancelled));
    model->dictation().startDictation(false);
    overlay.state().onStop();
    EXPECT_EQ(recognizer.stops, 1);
    EXPECT_FALSE(*model->dictation().isRecording);
}

// Escape is pressed while the application is inactive, as it is when the user dictates into
// another one, and must still cancel the session. The executor has to run before the checks so
// that the key's effect has arrived.
TEST_F(DictationBeginning, CommandModeListensForEscape)
{
    model->dictation().startDictation(true);
    ASSERT_TRUE(model->dictation().commandModeEscapeMonitor);
    EXPECT_TRUE(model->dictation().commandModeEscapeMonitor->isRunning());
    keys.setApplicationActive(false);
    keys.pressKey(events::escapeKeyCode);
    executor_.runUntilIdle();
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_FALSE(*model->dictation().isRecording);
}

} // namespace
} // namespace lumora
