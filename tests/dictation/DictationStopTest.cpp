/*
 * Drives dictations to their end and checks what they leave behind: status, inserted text,
 * history, overlay, sounds, notifications and log lines. A stop moves a recording to finalizing
 * and arms a watchdog, after which either the recogniser's end or thirty seconds without one
 * settles the session. Time is moved by hand through the executor or a manual clock, so work
 * posted by a handler has to be run before its effect can be checked. The later suites cover the
 * warnings raised during a recording, for quiet input and for a changed microphone, and then the
 * cue sounds.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/CaptureState.hpp"
#include "dictation/DictationEndFixture.hpp"
#include "dictation/DictationSound.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "text/DictationDestination.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Phase = DictationStatus::Phase;

// Compared as part of the whole failed status, so it has to match the text the model produces
// character for character, typographic apostrophes included.
constexpr char const* unresponsiveMessage
    = "Le moteur de transcription n’a pas répondu à la fin de la dictée. Vous pouvez en relancer une immédiatement.";

// Wraps the message in an exception because a failed outcome carries an exception_ptr; the tests
// below expect the same words back in the status, the overlay or the operation message.
RecognitionOutcome failedWith(std::string const& message)
{
    return RecognitionOutcome::failure(std::make_exception_ptr(std::runtime_error(message)));
}

// Adds nothing to its base: TEST_F takes the suite name from a class, and the recogniser, desk,
// overlay and model all come from the fixture.
class DictationStop : public test::DictationEndFixture { };

TEST_F(DictationStop, AFinalisingRecogniserIsWaitedForAndItsEndCancelsTheWatchdog)
{
    // Gives the dictation a field to insert into. The tests that read desk.fieldText() call this
    // before the recording starts; those that only look at the status leave it out.
    captureField();
    startRecording();
    recognizer.deliverPartial("bonjour");
    model->dictation().stopDictation();

    // Stopping has only asked the recogniser to end. The ticker is already gone, but the session
    // stays open under the watchdog until an end arrives, and the partial text is not yet inserted
    // for good.
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::finalizing));
    EXPECT_FALSE(*model->dictation().isRecording);
    EXPECT_EQ(recognizer.stops, 1);
    EXPECT_FALSE(model->dictation().ticker);
    EXPECT_TRUE(model->dictation().finalizationWatchdog);
    EXPECT_EQ(*overlay.state().phase, DictationOverlayPhase::finalizing);
    EXPECT_EQ(soundsPlayed(), (std::vector<std::string> { "Pop" }));

    recognizer.deliverEnd();
    // Runs whatever the end handler posted; the checks below describe the state after that work,
    // not straight after the call.
    executor_.runUntilIdle();
    EXPECT_FALSE(model->dictation().finalizationWatchdog);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    EXPECT_EQ(desk.fieldText(), "bonjour");
    EXPECT_EQ(model->dictation().activeRecognizer, nullptr);

    executor_.advance(31s); // the watchdog is gone: nothing more happens
    EXPECT_EQ(recognizer.cancels, 0);
    // Exactly one entry shows that the end finalised the text once and that the 31 idle seconds,
    // one more than the watchdog waits, did not finalise it again.
    EXPECT_EQ(model->library().history->size(), 1u);
}

TEST_F(DictationStop, ARecogniserWithoutAnEndIsFinalisedAtOnce)
{
    // The false makes this a recogniser that announces no end, so waiting for one would only run
    // into the watchdog.
    test::ScriptedRecognizer immediate("immediate", false);
    captureField();
    startRecording();
    // Swapped in after the start, so that it is the stop that meets a recogniser without an end.
    // The transcript is set by hand because no partial result comes from this one.
    model->dictation().activeRecognizer = &immediate;
    model->dictation().transcript = "tout de suite";
    model->dictation().stopDictation();

    // No executor step lies between the stop and these checks: the text is inserted and the status
    // is idle before stopDictation returns.
    EXPECT_FALSE(model->dictation().finalizationWatchdog);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    EXPECT_EQ(desk.fieldText(), "tout de suite");
    executor_.advance(1s); // the overlay fades out
    ASSERT_TRUE(overlay.panel());
    EXPECT_FALSE(overlay.panel()->isVisible());
}

TEST_F(DictationStop, StopOutsideARecordingDoesNothing)
{
    model->dictation().stopDictation();
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    EXPECT_TRUE(soundsPlayed().empty());
}

struct WatchdogRow {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and use
    // only letters, digits and underscores.
    std::string name;
    std::string partial;
    DictationStatus expected;
    // Insertion result expected on the single history entry; nullopt means that no entry may exist
    // at all.
    std::optional<std::string> historyResult;
};

// Takes the parameter through WithParamInterface rather than TestWithParam, because the fixture
// already derives from testing::Test and a second copy of that base would be ambiguous.
class FinalizationWatchdog : public test::DictationEndFixture, public testing::WithParamInterface<WatchdogRow> { };

TEST_P(FinalizationWatchdog, FiresAfterThirtySecondsWithTheTextItHas)
{
    captureField();
    startRecording();
    recognizer.deliverPartial(GetParam().partial);
    model->dictation().stopDictation();

    // Brackets the limit from both sides: at 29 s the recogniser has not been cancelled and the
    // dictation is still finalizing, and one more second makes 30 and fires the watchdog.
    executor_.advance(29s);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::finalizing));
    EXPECT_EQ(recognizer.cancels, 0);

    executor_.advance(1s);
    EXPECT_EQ(recognizer.cancels, 1);
    EXPECT_EQ(*model->dictation().dictationStatus, GetParam().expected);
    EXPECT_FALSE(model->dictation().finalizationWatchdog);
    if (GetParam().historyResult) {
        // Must be an ASSERT, since front() on an empty history is undefined.
        ASSERT_EQ(model->library().history->size(), 1u);
        EXPECT_EQ(model->library().history->front().insertionResult, GetParam().historyResult);
    } else {
        EXPECT_TRUE(model->library().history->empty()); // nothing to keep: a blank text makes no entry
    }
}

// With "presque fini" the watchdog inserts the text and ends idle, as a normal end would. With "
// \n" there is nothing to insert, so the same timeout ends as a failure that carries the message.
INSTANTIATE_TEST_SUITE_P(Rows, FinalizationWatchdog,
    testing::Values(WatchdogRow { "withText", "presque fini", DictationStatus::phase(Phase::idle),
                        std::string("insertedViaAccessibility") },
        WatchdogRow { "withoutText", " \n", DictationStatus::failed(unresponsiveMessage), std::nullopt }),
    [](testing::TestParamInfo<WatchdogRow> const& info) { return info.param.name; });

TEST_F(DictationStop, TheWatchdogDoesNothingOnceTheDictationIsNoLongerFinalising)
{
    startRecording();
    model->dictation().stopDictation();
    model->dictation().dictationStatus = phase(Phase::idle); // as a text command that took the dictation over leaves it
    // Reaches the moment the watchdog would fire. It has to look at the status again at that
    // point, otherwise it would cancel a recogniser that may by now belong to other work.
    executor_.advance(30s);
    EXPECT_EQ(recognizer.cancels, 0);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
}

TEST_F(DictationStop, AnEndOfAnOlderSessionIsIgnored)
{
    startRecording();
    // Fetched while the first session is current, because the second start gives the recogniser a
    // new handler. Calling this one later imitates an end that arrives too late.
    auto const oldEnd = recognizer.endHandler();
    model->dictation().transcript = "première";
    model->dictation().stopDictation();
    recognizer.deliverEnd();
    executor_.runUntilIdle();
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));

    startRecording();
    // A failure is used because it would be plain to see: had the second session accepted it, the
    // recording would have ended and the status would not still be recording.
    oldEnd(failedWith("Session terminée."));
    executor_.runUntilIdle();
    EXPECT_TRUE(*model->dictation().isRecording);
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::recording));
    EXPECT_EQ(model->dictation().activeRecognizer, &recognizer);
}

TEST_F(DictationStop, AFailureWithOnlyWhiteSpaceRecordsTheFailedDictation)
{
    // The failure is also expected as a delivered notification, which the fixture does not provide
    // for until this is called.
    enableNotifications();
    startRecording();
    // White space counts as no text. That is what separates this case from a failure after real
    // words, where the status ends idle and the text is inserted.
    recognizer.deliverPartial("  \n ");
    model->dictation().stopDictation();
    recognizer.deliverEnd(failedWith("Le réseau a été coupé."));
    executor_.runUntilIdle();
    settleNotifications();

    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::failed("Le réseau a été coupé."));
    EXPECT_TRUE(model->library().history->empty()); // a blank text makes no entry, so no text is said to be kept
    auto const finished = events();
    // Guards the back() calls that follow. The last event is the one that matters, as earlier ones
    // may belong to the start.
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished.back().kind, LocalUsageEvent::Kind::dictationFinished);
    EXPECT_EQ(finished.back().outcome, std::optional<std::string>("recognition_failed"));
    ASSERT_EQ(notificationsWithPrefix("dictation-failure-"), 1u);
    EXPECT_NE(center.delivered->back().request.content.body.find("Le réseau a été coupé."), std::string::npos);
    EXPECT_EQ(*overlay.state().phase, DictationOverlayPhase::failed);
    EXPECT_EQ(*overlay.state().message, "Le réseau a été coupé.");
    EXPECT_FALSE(*model->dictation().commandModeArmed);
}

TEST_F(DictationStop, AFailedDictationForADestinationLeavesTheNextOneToTheField)
{
    // A destination applies to one dictation. It has to be cleared on the failure path too, or the
    // second dictation would go to the e-mail destination instead of the field.
    model->dictation().pendingDictationDestination = DictationDestination::email;
    startRecording();
    model->dictation().stopDictation();
    recognizer.deliverEnd(failedWith("Le réseau a été coupé."));
    executor_.runUntilIdle();
    EXPECT_FALSE(model->dictation().pendingDictationDestination);

    captureField();
    startRecording();
    recognizer.deliverPartial("pour le champ");
    model->dictation().stopDictation();
    recognizer.deliverEnd();
    executor_.runUntilIdle();
    EXPECT_EQ(desk.fieldText(), "pour le champ");
}

TEST_F(DictationStop, AFailureAfterSomeTextKeepsTheTextAndSaysWhy)
{
    captureField();
    startRecording();
    recognizer.deliverPartial("ce qui a été entendu");
    model->dictation().stopDictation();
    recognizer.deliverEnd(failedWith("Le réseau a été coupé."));
    executor_.runUntilIdle();

    // Words already heard outweigh the error: the dictation ends idle with its text inserted, and
    // the reason moves to operationMessage instead of a failed status.
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::idle));
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Le réseau a été coupé."));
    EXPECT_EQ(desk.fieldText(), "ce qui a été entendu");
}

TEST_F(DictationStop, TheTimeLimitWarnsAMinuteBeforeAndStopsAtTwentyMinutes)
{
    enableNotifications();
    startRecording();
    model->dictation().transcript = "longue dictée";
    // Set by hand to skip nineteen minutes of ticks. From 1138 the first tick gives 1139, with no
    // warning yet, and the second gives 1140, which is 1200 - 60 and so the one-minute warning.
    model->dictation().elapsed = 1138;

    executor_.advance(1s);
    settleNotifications();
    EXPECT_EQ(*model->dictation().elapsed, 1139);
    EXPECT_EQ(notificationsWithPrefix("dictation-time-limit-"), 0u);

    executor_.advance(1s);
    settleNotifications();
    EXPECT_EQ(*model->dictation().elapsed, 1140);
    EXPECT_EQ(notificationsWithPrefix("dictation-time-limit-"), 1u);
    // The early warning is a notification only; the authorization message stays empty until the
    // limit itself is reached.
    EXPECT_EQ(*model->authorizationMessage, std::nullopt);
    EXPECT_EQ(*overlay.state().elapsed, 1140);

    // Jumps close to the limit again: one tick gives 1199 and the recording goes on, the next
    // gives 1200 and stops it.
    model->dictation().elapsed = 1198;
    executor_.advance(1s);
    EXPECT_TRUE(*model->dictation().isRecording);
    executor_.advance(1s);
    EXPECT_EQ(*model->dictation().elapsed, 1200);
    EXPECT_EQ(*model->authorizationMessage,
        std::optional<std::string>("La limite de 20 minutes est atteinte. Orvalin finalise et conserve votre dictée."));
    EXPECT_EQ(*model->dictation().dictationStatus, phase(Phase::finalizing));
    EXPECT_EQ(recognizer.stops, 1);

    // Five seconds stay well under the watchdog's thirty, so the dictation is still finalizing
    // while the elapsed time is checked for having stopped.
    executor_.advance(5s); // the stop ended the ticker
    settleNotifications();
    EXPECT_EQ(*model->dictation().elapsed, 1200);
    EXPECT_EQ(notificationsWithPrefix("dictation-time-limit-"), 1u);
}

struct SignalRow {
    std::string name;
    // The whole frame is marked as speech, so its size alone sets the speech time: 80000 / 32000 =
    // 2.5 s.
    std::size_t speechBytes; // 32000 bytes a second
    // The one non-zero sample in the frame, hence its peak. On a 16-bit scale 327 is 327 / 32768,
    // about 0.01.
    std::int16_t loudestSample;
    bool warns;
};

class WeakSignal : public test::DictationEndFixture, public testing::WithParamInterface<SignalRow> { };

TEST_P(WeakSignal, WarnsOnceAfterTwoAndAHalfSecondsOfQuietSpeech)
{
    auto const sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink const scope(sink);
    startRecording();
    std::vector<std::uint8_t> frame(GetParam().speechBytes, 0);
    // Samples are 16-bit with the low byte first: 917 is 0x0395, stored as 0x95 and then 0x03.
    frame[0] = std::uint8_t(GetParam().loudestSample & 0xff);
    frame[1] = std::uint8_t((GetParam().loudestSample >> 8) & 0xff);
    model->capture().signalWatch.record(frame, true);
    // Bytes of 0x7f make samples of 32639, close to full scale. If this frame were counted, its
    // peak would hide the quiet speech and no row could warn.
    model->capture().signalWatch.record(std::vector<std::uint8_t>(64000, 0x7f), false); // not speech: never counts

    model->dictation().checkInputSignal();
    // Same input as the call before, so a second warning line here would mean that the warning is
    // repeated on each check.
    model->dictation().checkInputSignal();

    auto const warnings = std::ranges::count_if(
        sink->messages(), [](std::string const& line) { return line.starts_with("asr:signal-faible"); });
    if (GetParam().warns) {
        EXPECT_EQ(*model->dictation().inputSignalWarning,
            std::optional<std::string>("Niveau d'entrée très faible — vérifiez Réglages Système > Son > Entrée."));
        EXPECT_EQ(*overlay.state().phase, DictationOverlayPhase::weakSignal);
        EXPECT_EQ(warnings, 1);
    } else {
        EXPECT_EQ(*model->dictation().inputSignalWarning, std::nullopt);
        EXPECT_EQ(warnings, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WeakSignal,
    testing::Values(SignalRow { "quietFor2_4s", 76800, 327, false }, SignalRow { "quietFor2_5s", 80000, 327, true },
        SignalRow { "peakJustBelow0_028", 80000, 917, true }, SignalRow { "peakJustAbove0_028", 80000, 918, false },
        SignalRow { "silentPeak", 80000, 0, false }),
    [](testing::TestParamInfo<SignalRow> const& info) { return info.param.name; });

TEST_F(DictationStop, TheWeakSignalLineCarriesThePeakAndTheSpeechSeconds)
{
    auto const sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink const scope(sink);
    startRecording();
    std::vector<std::uint8_t> frame(80000, 0);
    frame[0] = std::uint8_t(327 & 0xff);
    frame[1] = std::uint8_t(327 >> 8);
    model->capture().signalWatch.record(frame, true);
    model->dictation().checkInputSignal();
    // Compares the full list, so no other line may be logged in between. The peak 327 / 32768 =
    // 0.00998 is printed with four decimals as 0.0100, and 80000 / 32000 gives 2.5.
    EXPECT_EQ(sink->messages(), (std::vector<std::string> { "asr:signal-faible peak=0.0100 speech=2.5" }));
}

// A capture running over a generated signal, whose engine announces a configuration change.
class MicrophoneChange : public testing::Test {
protected:
    // The members' own initialisers have run before this body, so the clock, the executor and the
    // hardware can be handed to the platform and the model here.
    MicrophoneChange()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro"));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this] {
                return std::make_unique<audio::SourceAudioEngine>(
                    audio::GeneratedAudioSource::sine({ 16000, 1, audio::SampleType::float32 }, 0.5, 440, 0.3),
                    audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
            },
            std::make_shared<speech::ScriptedSpeechFramework>() };
        model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults, main, [] { return false; }, std::move(platform) }, nullptr, nullptr,
            LocalUsageStore(defaults), nullptr);
    }

    // Runs before any member is destroyed, so the capture stops while the clock and hardware it
    // works with still exist.
    ~MicrophoneChange() override { model->capture().dictationAudioSession.stop(); }

    // Order matters from here down: the executor is built from the clock, and the model, declared
    // last, is destroyed first, before anything it was given.
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::unique_ptr<LumoraModel> model;
};

TEST_F(MicrophoneChange, IsReportedEachTimeTheCaptureSaysSo)
{
    test::ScriptedRecognizer recognizer;
    model->dictation().startAudioCapture(recognizer, {});
    clock.advance(2s);
    // The configuration change can only be posted on the concrete engine. The cast gives null for
    // another type, which the ASSERT turns into a clean stop.
    auto* const engine = dynamic_cast<audio::SourceAudioEngine*>(model->capture().dictationAudioSession.engine());
    ASSERT_NE(engine, nullptr);

    // Baseline: a running capture with no change announced must not warn, so the warning below can
    // only come from the posted change.
    model->dictation().checkInputSignal();
    EXPECT_EQ(*model->dictation().inputSignalWarning, std::nullopt);

    engine->postConfigurationChange();
    model->dictation().checkInputSignal();
    EXPECT_EQ(*model->dictation().inputSignalWarning,
        std::optional<std::string>("Le microphone a changé pendant la dictée."));

    // Cleared by hand, because a warning left in place would look the same as one reported again.
    model->dictation().inputSignalWarning = std::nullopt;
    model->dictation().checkInputSignal(); // read and cleared: not reported twice
    EXPECT_EQ(*model->dictation().inputSignalWarning, std::nullopt);
    engine->postConfigurationChange();
    model->dictation().checkInputSignal();
    EXPECT_EQ(*model->dictation().inputSignalWarning,
        std::optional<std::string>("Le microphone a changé pendant la dictée."));
}

struct CueRow {
    std::string name;
    DictationSoundCue cue;
    std::string sound;
};

// Needs no dictation fixture: playDictationSound takes the cue, the setting and the sound player
// as arguments.
class DictationSounds : public testing::TestWithParam<CueRow> { };

TEST_P(DictationSounds, EachCuePlaysItsSystemSoundOnlyWhenEnabled)
{
    appkit::SystemSounds sounds;
    playDictationSound(GetParam().cue, false, sounds);
    EXPECT_TRUE(sounds.played().empty());
    playDictationSound(GetParam().cue, true, sounds);
    playDictationSound(GetParam().cue, true, sounds); // interrupts itself rather than being dropped
    EXPECT_EQ(sounds.played(), (std::vector<std::string> { GetParam().sound, GetParam().sound }));
}

// Cancel and failure share "Basso", so the sound alone does not tell those two apart.
INSTANTIATE_TEST_SUITE_P(Cues, DictationSounds,
    testing::Values(CueRow { "start", DictationSoundCue::start, "Tink" },
        CueRow { "stop", DictationSoundCue::stop, "Pop" }, CueRow { "cancel", DictationSoundCue::cancel, "Basso" },
        CueRow { "failure", DictationSoundCue::failure, "Basso" }),
    [](testing::TestParamInfo<CueRow> const& info) { return info.param.name; });

} // namespace
} // namespace lumora
