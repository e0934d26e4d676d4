/*
 * Covers the move of a running dictation from the cloud to a local engine, at three levels. Two
 * fixtures drive the model with a scripted local recogniser: in one the cloud session opens but
 * stays silent and a watchdog decides, in the other the backend refuses the session. A
 * parameterised test pins which local engine is chosen. The last test swaps recognisers under a
 * real capture thread and compares the bytes. In the fixtures, speech is fed straight to the relay
 * and time moves only through the executor, so limits can be tested just below and just above.
 */
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/CaptureState.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/MeetingAudioFileWriter.hpp"
#include "dictation/CloudDictationPeers.hpp"
#include "dictation/CountingRecognizer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationStartFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/DictationTakeoverAudio.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Provider = ASRRoutingDecision::Provider;

// A cloud dictation on the loopback backend and realtime service, which stays silent, so that the session opens by
// its own fallback 1.5 s after connecting; a scripted local recogniser takes over.
class CloudTakeover : public test::DictationStartFixture {
protected:
    // Starts the dictation itself, so tests begin with one in progress whose session is not yet
    // connected. The realtime service is silenced before the peers are attached. Clearing
    // `recognizerOverride` lets the real cloud recogniser run, while `takeoverRecognizerOverride`
    // puts the scripted one in the local engine's place.
    CloudTakeover()
    {
        peers.realtime.stayUnready();
        peers.attachTo(*model, defaults_);
        model->dictation().recognizerOverride = nullptr;
        model->dictation().takeoverRecognizerOverride = &local;
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->engines().cloudTranscriptionConsent = true;
        model->engines().localWhisperAvailable = true;
        model->dictation().startDictation(false);
        generation = model->dictation().dictationGeneration;
    }
    // Lets go of the request that one test leaves hanging, then ends the model while `local` and
    // the peers, which it refers to, still exist.
    ~CloudTakeover() override
    {
        peers.backend.server().releaseStalls();
        endDictationModel();
    }

    // The capture thread's view of the user speaking: `seconds` of speech frames, heard now.
    void speak(double seconds)
    {
        DictationAudioFrame frame;
        // 32,000 bytes are one second: 16,000 samples of two bytes. `speak(10)` therefore hands
        // over 320,000 bytes. The sample value is mere filler; `isSpeech` is what marks the frame
        // as speech.
        frame.pcm16k.assign(static_cast<std::size_t>(seconds * 32'000), 0x11);
        frame.isSpeech = true;
        model->dictation().dictationRelay->receive(frame);
        // The relay counts the speech and passes the audio on; the signal watch is told separately
        // that it was heard now, which is where the pause starts.
        model->capture().signalWatch.record(frame.pcm16k, true);
        spokenBytes += frame.pcm16k.size();
    }

    // Connected, with time not moved: the session opens 1.5 s from now.
    void connectCloudSession()
    {
        ASSERT_TRUE(runUntil([&] { return model->engines().cloudRecognizer.hasSocket(); }));
    }

    bool tookOver() const { return local.starts > 0; }

    test::CloudDictationPeers peers;
    test::ScriptedRecognizer local { "localWhisper" };
    std::int64_t generation = 0;
    std::size_t spokenBytes = 0;
};

// Speech is given at time 0 and the session opens at 1.5 s. At 5.4 s it has been open for 3.9 s,
// just too short; at 5.6 s it has been open for 4.1 s and the hand-over happens, although speech
// and pause were long enough before.
TEST_F(CloudTakeover, WaitsForFourSecondsOfOpenSessionThenHandsTheAudioToTheLocalEngine)
{
    ASSERT_TRUE(*model->dictation().isRecording);
    ASSERT_TRUE(model->dictation().takeoverBuffer);
    connectCloudSession();
    speak(10);
    executor_.advance(5400ms);
    EXPECT_FALSE(tookOver()) << "open 3.9 s, 10 s of speech, 5.4 s of pause: not yet";

    // The sink is in place only during the last 200 ms, so the messages it holds come from the
    // hand-over itself.
    auto sink = std::make_shared<CapturingLogSink>();
    {
        ScopedLogSink scoped(sink);
        executor_.advance(200ms);
    }
    ASSERT_TRUE(tookOver());
    EXPECT_EQ(local.startedLocale, model->dictation().activeLocaleIdentifier);
    EXPECT_EQ(local.startedHints, model->dictation().activeContextualStrings);
    EXPECT_GE(local.appendedBytes, spokenBytes) << "everything captured so far";
    EXPECT_FALSE(model->engines().cloudRecognizer.activeID().has_value())
        << "the cloud session is ended without a word";
    EXPECT_EQ(model->dictation().dictationRelay->provider(), &local);
    EXPECT_EQ(model->dictation().activeRecognizer, &local);
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "localWhisper");
    // Its audio has gone to the local engine and the cloud will not be left a second time, so the
    // buffer is dropped.
    EXPECT_FALSE(model->dictation().takeoverBuffer);
    EXPECT_EQ(model->dictation().dictationRelay->speechBytes(), spokenBytes) << "the speech count is kept";
    // Partial results are delivered together with this number, so a new one would mean that
    // another dictation had begun.
    EXPECT_EQ(model->dictation().dictationGeneration, generation) << "the same dictation goes on";
    EXPECT_TRUE(*model->dictation().isRecording);
    auto const messages = sink->messages();
    // The log gives whole seconds, rounded down: 4.1 s open becomes 4 and 5.6 s of pause becomes
    // 5.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "asr:takeover providerReady=4s speech=10s pause=5s"),
        messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "asr:bascule-locale"), messages.end());

    local.deliverPartial("bonjour");
    EXPECT_NE(*model->dictation().transcript, "") << "the local text lands in the same dictation";
}

// Session and pause last far beyond their limits here, so the 3.9 s of speech are the only thing
// holding the hand-over back.
TEST_F(CloudTakeover, NeverWithUnderFourSecondsOfSpeech)
{
    connectCloudSession();
    speak(3.9);
    executor_.advance(60s);
    EXPECT_FALSE(tookOver());
}

// Twenty seconds of speech and over eighteen of open session would be enough, but each new second
// of speech starts the pause again, which never grows past one second.
TEST_F(CloudTakeover, NeverWhileTheUserKeepsSpeaking)
{
    connectCloudSession();
    for (int second = 0; second < 20; ++second) {
        speak(1);
        executor_.advance(1s);
    }
    EXPECT_FALSE(tookOver());
}

// The partial carries the current generation, as one from the running session would. Checking
// `isDone` shows that the watch has really ended and is not merely still waiting.
TEST_F(CloudTakeover, FirstPartialEndsTheWatch)
{
    connectCloudSession();
    speak(10);
    model->dictation().receivePartialTranscript("bonjour", model->dictation().dictationGeneration); // the cloud answers
    executor_.advance(30s);
    EXPECT_FALSE(tookOver());
    EXPECT_TRUE(model->dictation().takeoverWatchdog->isDone());
}

TEST_F(CloudTakeover, ASessionThatNeverOpensNeverHandsOver)
{
    // The grant request is left without an answer: neither a refusal, which would hand over, nor a
    // session for the watchdog to time.
    peers.backend.stall("/api/transcription-session");
    speak(10);
    // In steps, so that the session's own reads finish in time and its grant request hangs: a session that fails
    // goes on locally (see CloudRefusedTakeover), one that waits is left alone.
    for (int step = 0; step < 150; ++step) {
        // 150 steps of 200 ms make 30 s on the manual clock, but only about a second and a half of
        // real time. The short real sleep is for the loopback exchange, which does not run on the
        // manual clock.
        executor_.advance(200ms);
        executor_.runUntilIdle();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(*model->dictation().isRecording);
    EXPECT_FALSE(tookOver());
}

// The scripted recogniser counts a start before it throws, so `starts` is 1 although nothing was
// taken over; `tookOver()` would mislead here.
TEST_F(CloudTakeover, ALocalEngineThatRefusesLeavesTheCloudDictationAlone)
{
    local.startError = std::make_exception_ptr(std::runtime_error("modèle absent"));
    connectCloudSession();
    speak(10);
    executor_.advance(10s);
    EXPECT_EQ(local.starts, 1) << "one attempt, no second one";
    // The cloud must be left only once the local engine has started. Its session, its place as the
    // active recogniser and the buffer are therefore all still there, while the finished watchdog
    // rules out another attempt.
    EXPECT_TRUE(model->engines().cloudRecognizer.activeID().has_value());
    EXPECT_EQ(model->dictation().activeRecognizer, &model->engines().cloudRecognizer);
    EXPECT_TRUE(model->dictation().takeoverBuffer);
    EXPECT_TRUE(model->dictation().takeoverWatchdog->isDone());
}

// "Cloud, then local" on a backend that offers no transcription service, as the local account service answers: the
// grant is refused, and the dictation goes on with the local engine and the audio heard meanwhile, never failing.
class CloudRefusedTakeover : public test::DictationStartFixture {
protected:
    // Unlike `CloudTakeover`, it starts no dictation, so that a test can still change the engine
    // preference first.
    CloudRefusedTakeover()
    {
        peers.backend.respondWith("/api/transcription-session", 503,
            R"({"error":{"code":"service_unavailable","message":"Ce service n’est pas disponible."}})");
        peers.attachTo(*model, defaults_);
        model->dictation().recognizerOverride = nullptr;
        model->dictation().takeoverRecognizerOverride = &local;
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->engines().cloudTranscriptionConsent = true;
        model->engines().localWhisperAvailable = true;
    }
    ~CloudRefusedTakeover() override { endDictationModel(); }

    // Feeds the relay alone. The signal watch is left out because the hand-over here follows from
    // the refusal, not from the length of a pause.
    void speak(double seconds)
    {
        DictationAudioFrame frame;
        frame.pcm16k.assign(static_cast<std::size_t>(seconds * 32'000), 0x11);
        frame.isSpeech = true;
        model->dictation().dictationRelay->receive(frame);
        spokenBytes += frame.pcm16k.size();
    }

    test::CloudDictationPeers peers;
    test::ScriptedRecognizer local { "localWhisper" };
    std::size_t spokenBytes = 0;
};

TEST_F(CloudRefusedTakeover, WhileRecordingTheLocalEngineGoesOnWithWhatWasHeardAndTheMicrophoneOpensAgain)
{
    model->dictation().startDictation(false);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    ASSERT_EQ(model->dictation().activeRecognizer, &model->engines().cloudRecognizer);
    speak(1.5);

    // Waits for either outcome, so that a dictation ended by the refusal fails the checks below
    // instead of running into the wait's limit.
    ASSERT_TRUE(advanceUntil([&] { return local.starts > 0 || !*model->dictation().isRecording; }));

    EXPECT_TRUE(*model->dictation().isRecording) << "the refused grant ends nothing";
    EXPECT_EQ(model->dictation().activeRecognizer, &local);
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "localWhisper");
    EXPECT_GE(local.appendedBytes, spokenBytes) << "what was heard while the cloud was asked";
    EXPECT_EQ(model->dictation().dictationRelay->provider(), &local);
    EXPECT_TRUE(model->capture().dictationAudioSession.isRunning()) << "the microphone listens for the local engine";
    EXPECT_FALSE(model->authorizationMessage->has_value());
    EXPECT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(DictationStatus::Phase::recording));

    local.deliverPartial("bonjour à tous");
    // The stop goes to the engine that took over, and the dictation then waits for that engine's
    // end. Only `deliverEnd` lets the status return to its default and the text reach the history.
    model->dictation().stopDictation();
    EXPECT_EQ(local.stops, 1);
    local.deliverEnd();
    ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }));
    ASSERT_FALSE(model->library().history->empty());
    // The first letter is left out of the search, so the text matches whether or not it was given
    // a capital.
    EXPECT_NE(model->library().history->front().text.find("onjour à tous"), std::string::npos)
        << model->library().history->front().text;
}

// Here the refusal is read only after the user has stopped. The local engine has to be started,
// given the kept second of audio and stopped in one go, since no further stop will come from the
// user.
TEST_F(CloudRefusedTakeover, AfterTheStopTheLocalEngineFinishesFromTheAudioKept)
{
    model->dictation().startDictation(false);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    speak(1);
    model->dictation().stopDictation();
    ASSERT_EQ(*model->dictation().dictationStatus, DictationStatus::phase(DictationStatus::Phase::finalizing));

    auto const finalizing = DictationStatus::phase(DictationStatus::Phase::finalizing);
    // Leaving `finalizing` without a local start would mean that the dictation had ended with the
    // refusal; the wait stops for that too, and the count of stops below then fails.
    ASSERT_TRUE(advanceUntil([&] { return local.starts > 0 || *model->dictation().dictationStatus != finalizing; }));

    EXPECT_EQ(local.stops, 1) << "started, handed the audio and stopped at once";
    EXPECT_GE(local.appendedBytes, spokenBytes);
    EXPECT_FALSE(model->capture().dictationAudioSession.isRunning()) << "the microphone stays closed after the stop";
    local.deliverPartial("bonjour");
    local.deliverEnd();
    ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }));
    ASSERT_FALSE(model->library().history->empty());
    EXPECT_NE(model->library().history->front().text.find("onjour"), std::string::npos)
        << model->library().history->front().text;
}

// A local engine is available here as well, so the preference alone prevents the hand-over. It is
// set before the start, and the refusal then ends the recording.
TEST_F(CloudRefusedTakeover, CloudOnlyKeepsTheFailureAndSaysIt)
{
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    model->dictation().startDictation(false);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");

    ASSERT_TRUE(advanceUntil([&] { return !*model->dictation().isRecording; }));

    EXPECT_EQ(local.starts, 0);
    EXPECT_TRUE(std::holds_alternative<DictationStatus::Failed>(model->dictation().dictationStatus->value))
        << "the cloud's own failure is told";
}

// `name` becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct EngineChoice {
    std::string name;
    bool parakeet;
    bool whisper;
    LocalWhisperModelVariant variant;
    Provider expected;
};

class TakeoverEngineChoice : public test::DictationStartFixture, public testing::WithParamInterface<EngineChoice> { };

// Only the availability flags and the Whisper variant are set, and `takeoverEngine()` is asked
// directly, without any dictation being started.
TEST_P(TakeoverEngineChoice, FirstMatchWins)
{
    auto const& choice = GetParam();
    model->engines().localParakeetAvailable = choice.parakeet;
    model->engines().localWhisperAvailable = choice.whisper;
    model->engines().localWhisperModelVariant = choice.variant;
    EXPECT_EQ(model->dictation().takeoverEngine(), choice.expected);
}

// The first two rows differ only in the variant: with both engines present, Whisper comes before
// Parakeet when it is the accurate one and after it when it is the balanced one. The third row
// shows that a fast Whisper is still taken when Parakeet is missing, and the last that the system
// recogniser remains when neither is there.
INSTANTIATE_TEST_SUITE_P(Engines, TakeoverEngineChoice,
    testing::Values(EngineChoice { "accurateWhisperOverParakeet", true, true, LocalWhisperModelVariant::accurate,
                        Provider::localWhisper },
        EngineChoice {
            "parakeetOverBalancedWhisper", true, true, LocalWhisperModelVariant::balanced, Provider::localParakeet },
        EngineChoice { "whisperAlone", false, true, LocalWhisperModelVariant::fast, Provider::localWhisper },
        EngineChoice {
            "onlyTheSystemRecogniser", false, false, LocalWhisperModelVariant::fast, Provider::appleSpeech }),
    [](testing::TestParamInfo<EngineChoice> const& info) { return info.param.name; });

// The local engine of a take-over: keeps every byte in the order received, the hand-over's first.
class CollectingRecognizer final : public SpeechRecognitionProvider {
public:
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return formats_; }
    std::exception_ptr audioUnavailableError() const override { return nullptr; }
    // Live frames and the handed-over buffer come in through different methods but end in the same
    // `add`, so `bytes_` shows the order in which they really arrived.
    void append(DictationAudioFrame const& frame) override { add(frame.pcm16k); }
    void appendPCM16(PCMBytes const& bytes) override { add(bytes); }
    void start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler) override { }
    void stop() override { }
    void cancel() override { }

    // Waits in real time, 30 s at most, and returns false if fewer bytes have come by then, so
    // that lost audio fails the test instead of hanging it.
    bool waitForBytes(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 30s, [&] { return bytes_.size() >= count; });
    }
    // Returns a copy made under the lock, since the capture thread may still be adding.
    PCMBytes bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    // Called from the capture thread and from the thread that hands over, hence the lock.
    void add(PCMBytes const& more)
    {
        std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        arrived_.notify_all();
    }

    std::string identifier_ = "collecting";
    DictationAudioFormats formats_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    PCMBytes bytes_; // guarded by mutex_
};

// Records a known signal through a real capture thread, swaps the recogniser midway and compares
// what the local one received with what the audio store recorded on its own.
TEST(TakeoverSwap, NoFrameIsLostOrDoubledAcrossTheSwapOnARealCaptureThread)
{
    test::TemporaryFolder folder;
    auto const source = folder.path() / "ramp.wav";
    constexpr int samples = 32'000; // two seconds, played in real time
    {
        MeetingAudioFileWriter writer(source, 1);
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < samples; ++i) {
            // Neighbouring samples always differ: the values climb by 7 from -10000 and start over
            // near the bottom after passing 9999. A frame lost or doubled therefore shifts the
            // bytes and shows in the comparison.
            auto const sample = static_cast<std::int16_t>((i * 7) % 20000 - 10000);
            // Low byte first: -10000 is 0xD8F0 and is written as F0, D8.
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
            bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
        }
        writer.append(bytes);
        writer.finish();
    }
    auto hardware = std::make_shared<audio::InMemoryAudioHardware>();
    hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro"));
    hardware->setDefaultInput(1);
    AudioPlatform const platform { hardware, hardware,
        [source] {
            return std::make_unique<audio::SourceAudioEngine>(std::make_shared<audio::FileAudioSource>(source));
        },
        std::make_shared<speech::ScriptedSpeechFramework>() };
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    auto const store = std::make_shared<DictationAudioStore>(folder.path() / "support");
    LumoraModel model(LumoraModel::Services { defaults, main, [] { return false; }, platform }, nullptr, nullptr,
        LocalUsageStore(defaults), store);
    // The comparison needs the store to keep this recording, so a retention period is set before
    // the capture starts.
    model.library().dictationAudioRetention = DictationAudioRetention::sevenDays;
    // Set by hand because the test starts the capture directly and not through `startDictation`.
    // It has to be there before the first frame, or the local engine would miss the beginning.
    model.dictation().takeoverBuffer = std::make_shared<DictationTakeoverAudio>();

    test::CountingRecognizer cloud;
    CollectingRecognizer local;
    model.dictation().startAudioCapture(cloud, {});
    // 4096 bytes are 2048 samples, about an eighth of a second, so most of the two seconds is
    // still to come when the swap is made.
    ASSERT_TRUE(cloud.waitForBytes(4096)) << "the capture runs before the swap";
    model.dictation().dictationRelay->handOver(local);
    // 32,000 samples of two bytes: the wait ends once the local engine has the equivalent of the
    // whole recording, from the buffer and the live frames together.
    ASSERT_TRUE(local.waitForBytes(samples * 2));
    // The capture is stopped before the recording is finished, so that no frame comes in while the
    // two results are compared.
    model.capture().dictationAudioSession.stop();

    auto const kept = store->finishRecording(UUID::random());
    ASSERT_TRUE(kept.has_value());
    auto const recorded = files::readFile(*kept);
    // Leaves out the first 44 bytes, the length of a plain WAV header, so that samples are
    // compared with samples.
    PCMBytes const everyFrame(recorded.begin() + 44, recorded.end());
    EXPECT_EQ(local.bytes(), everyFrame) << "the buffer, then the later frames, each once and in order";
    // Had the cloud received everything, the swap would have come after the last frame and the
    // equality above would say nothing about a swap under way.
    EXPECT_LT(cloud.framesAndBytes().second, everyFrame.size()) << "the swap happened during the capture";
}

} // namespace
} // namespace lumora
