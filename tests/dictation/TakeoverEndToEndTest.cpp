/*
 * Runs whole dictations in which the cloud refuses its session and PocketSphinx, the real
 * recogniser, finishes the work from a real recording. Audio enters through an engine factory that
 * picks a source each time the model opens the microphone; the text is then read back from the
 * desktop's field and from the history. Tests choose the source before they trigger the dictation,
 * because the factory looks at the fixture's members only when it makes an engine. Capture and
 * recognition run in real time on their own, while the model's work moves on only when the test
 * advances the executor, which is how a test decides what is heard before the refusal is read.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "dictation/CloudDictationPeers.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Headerless audio: the readers below have to state its format themselves, 16-bit samples at 16
// kHz.
std::filesystem::path const spokenRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

// The recording as a sound server's microphone delivers it: 32-bit floats at 44.1 kHz.
std::vector<float> recordingAtDeviceRate()
{
    std::ifstream file(spokenRecording, std::ios::binary);
    std::vector<std::uint8_t> const bytes { std::istreambuf_iterator<char>(file), {} };
    auto const input = audio::AudioPCMBuffer::fromInt16Bytes(bytes, 16000);
    audio::AudioFormat const deviceFormat { 44100, 1, audio::SampleType::float32, true };
    auto converter
        = audio::AudioConverter::create(input->format(), deviceFormat, audio::AudioConverter::Resampler::sincBest);
    // Going from 16 to 44.1 kHz yields about 2.76 frames for each one read. Three times the input
    // plus 4096 therefore holds the whole result of a single `convert` call.
    audio::AudioPCMBuffer output(deviceFormat, input->frameLength() * 3 + 4096);
    std::vector<float> samples;
    if (converter && converter->convert(*input, output) == audio::AudioConverter::Status::haveData) {
        auto const converted = output.floatSamples().first(output.frameLength());
        samples.assign(converted.begin(), converted.end());
    }
    // The resampler holds back the last frames until it is flushed. The same buffer is reused for
    // them, which is why the first part was copied into `samples` beforehand; without the flush
    // the recording would lose its end.
    if (converter && converter->flush(output) == audio::AudioConverter::Status::haveData) {
        auto const tail = output.floatSamples().first(output.frameLength());
        samples.insert(samples.end(), tail.begin(), tail.end());
    }
    return samples;
}

// Converted once and shared by the tests. `HeldMicrophone` keeps a reference to the vector, so it
// needs storage that outlives every microphone, which the static gives.
std::vector<float> const& deviceRecording()
{
    static std::vector<float> const samples = recordingAtDeviceRate();
    return samples;
}

// A microphone that goes on between captures (each capture of the dictation reads on where the last one stopped),
// at the device's own rate. It holds its audio after `holdAfter` frames until let go.
class HeldMicrophone final : public audio::AudioSource {
public:
    // Keeps a reference to `samples`, not a copy: the caller's vector must outlive the microphone.
    // A `holdAfter` of 0 holds back the very first read.
    HeldMicrophone(std::vector<float> const& samples, std::uint32_t holdAfter)
        : samples_(samples)
        , holdAfter_(holdAfter)
    {
    }
    audio::AudioFormat format() const override { return { 44100, 1, audio::SampleType::float32, true }; }
    // Clears only the interruption. `delivered_` and `released_` stay as they are, so a capture
    // opened again continues after the last frame handed out instead of replaying the recording.
    void open() override
    {
        std::lock_guard lock(mutex_);
        interrupted_ = false;
    }
    // Runs on the capture side and may block. It returns null when interrupted and also once the
    // samples are used up, which ends the source.
    std::shared_ptr<audio::AudioPCMBuffer> read(std::uint32_t frames) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return interrupted_ || released_ || delivered_ < holdAfter_; });
        auto const left = static_cast<std::uint32_t>(samples_.size()) - delivered_;
        // Before the release a read is cut short at the hold: with `holdAfter_` 44,100, 44,000
        // delivered and 512 asked for, it gives 100 frames and the next read waits. The
        // subtraction cannot wrap, since `delivered_` passes `holdAfter_` only after the release,
        // when the other branch is taken.
        auto const count = std::min(left, released_ ? frames : std::min(frames, holdAfter_ - delivered_));
        if (interrupted_ || count == 0) {
            return nullptr;
        }
        auto buffer = audio::AudioPCMBuffer::make(format(), count);
        std::copy_n(samples_.begin() + delivered_, count, buffer->floatSamples().begin());
        buffer->setFrameLength(count);
        delivered_ += count;
        // Wakes `waitUntilHeld`, which waits on the same condition for `delivered_` to reach the
        // hold.
        changed_.notify_all();
        return buffer;
    }
    // Wakes a read that is blocked at the hold; it returns null without using up any samples.
    // Otherwise closing the capture could wait for a release that never comes.
    void interrupt() override
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        changed_.notify_all();
    }
    // Blocks the calling thread until the frames before the hold have been handed out. The
    // recording has to be at least `holdAfter` long, or this never returns. With a hold of 0 it
    // returns at once.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return delivered_ >= holdAfter_; });
    }
    // Final: nothing sets `released_` back, so a test that needs another hold makes a new
    // microphone.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::vector<float> const& samples_;
    std::uint32_t const holdAfter_;
    std::mutex mutex_; // guards: delivered_, released_, interrupted_
    std::condition_variable changed_;
    std::uint32_t delivered_ = 0;
    bool released_ = false;
    bool interrupted_ = false;
};

// "Cloud, then local" as a new user meets it on the local account service: the backend refuses the cloud session
// (503), and the dictation goes on with the system recogniser (PocketSphinx). The microphone plays a real recording
// either while the cloud is asked or once it opens again for the local engine, and silence otherwise.
class CloudFailureToSystemRecognizer : public test::DictationModelFixture {
protected:
    // The order matters: the refusal is scripted and the device added before the model is built,
    // and the peers are attached to the finished model. The preference and the consent then route
    // the first dictation to the cloud, with the system recogniser granted as the one to fall back
    // on.
    CloudFailureToSystemRecognizer()
    {
        peers.backend.respondWith("/api/transcription-session", 503,
            R"({"error":{"code":"service_unavailable","message":"Ce service n’est pas disponible."}})");
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this]() -> std::unique_ptr<audio::AudioEngine> {
                // Counted before a source is chosen, so `enginesMade` includes silent engines.
                // Tests read it to tell whether the microphone was opened a second time.
                bool const first = ++enginesMade == 1;
                // A microphone set by the test takes precedence over the two sources below, and
                // each engine made shares it, so its position carries over.
                if (microphone) {
                    auto made = std::make_unique<audio::SourceAudioEngine>(microphone);
                    // A borrowed pointer: the engine belongs to the caller of the factory, so it
                    // may be used only while the capture keeps that engine.
                    recordingEngine = made.get();
                    return made;
                }
                // Silence goes to whichever opening should not speak. With
                // `speaksWhileTheCloudIsAsked` true, the first engine plays the recording and
                // later ones are silent; with false, the first is silent and later ones play it.
                if (first != speaksWhileTheCloudIsAsked) {
                    return std::make_unique<audio::SourceAudioEngine>(audio::GeneratedAudioSource::sine(
                        audio::AudioFormat { 16000, 1, audio::SampleType::float32, true }, 3.0, 440.0, 0.0));
                }
                // Read at once, as a sound server hands over what a pipe source was fed.
                auto made = std::make_unique<audio::SourceAudioEngine>(
                    std::make_shared<audio::FileAudioSource>(
                        spokenRecording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 }),
                    audio::SourceAudioEngine::Pacing::asFastAsConsumed);
                recordingEngine = made.get();
                return made;
            },
            speechFramework };
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            std::move(platform));
        peers.attachTo(*model, defaults_);
        model->onboarding().speechGranted = true;
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->engines().cloudTranscriptionConsent = true;
        model->library().languageMode = LanguageMode::english;
        executor_.runUntilIdle();
        // Blocks until the speech framework has run a job of its own, so that a test does not
        // begin before its worker is ready. The lambda refers to the local promise, which this
        // wait keeps alive.
        std::promise<void> loaded;
        speechFramework->enqueue([&](auto*, std::exception_ptr, std::stop_token) { loaded.set_value(); });
        loaded.get_future().wait();
    }

    // The model belongs to the base class and would outlive the members declared here. Ending it
    // in this destructor stops its work while the desk, tracker and peers it uses still exist.
    ~CloudFailureToSystemRecognizer() override { endDictationModel(); }

    // Also true when the dictation has ended, so that `advanceUntil` stops on a failure too.
    // Callers therefore check `isRecording` afterwards to tell the two apart.
    bool handedOver() const
    {
        return model->dictation().activeRecognizer == &model->capture().recognizer || !*model->dictation().isRecording;
    }

    // Besides starting, it makes sure that the cloud recogniser is the active one; a dictation
    // that began locally would pass the later checks without any hand-over.
    void startDictation()
    {
        ASSERT_TRUE(std::filesystem::exists(spokenRecording)) << "scripts/bootstrap installs pocketsphinx-testdata";
        model->dictation().handleDictationTrigger(true);
        ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
        ASSERT_EQ(model->dictation().activeRecognizer, &model->engines().cloudRecognizer);
    }

    // Looks for a part of the sentence only, so differences in capitals at its start or in
    // punctuation at its end do not matter. Exactly one history entry is expected: the hand-over
    // must not leave one for the cloud as well.
    void expectTheSentenceWrittenAndKept()
    {
        EXPECT_NE(desk.fieldText().find("forward ten meters"), std::string::npos) << desk.fieldText();
        ASSERT_EQ(model->library().history->size(), 1U);
        EXPECT_NE(model->library().history->front().text.find("forward ten meters"), std::string::npos);
        EXPECT_EQ(model->library().history->front().provider, model->capture().recognizer.identifier())
            << "the entry names the engine that wrote it, not the cloud it was handed from";
    }

    // The same trigger call that starts a dictation stops it when one is recording. Recording ends
    // at once, but the text arrives only when the recogniser has worked through its audio, hence
    // the wait for the status to leave `finalizing`.
    void stopAndFinish()
    {
        model->dictation().handleDictationTrigger(true);
        EXPECT_FALSE(*model->dictation().isRecording);
        ASSERT_TRUE(advanceUntil([&] { return *model->dictation().dictationStatus != finalizing(); }))
            << "the local engine's end reaches the dictation";
    }

    static DictationStatus finalizing() { return DictationStatus::phase(DictationStatus::Phase::finalizing); }

    test::CloudDictationPeers peers;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::PocketSphinxSpeechFramework> speechFramework
        = std::make_shared<speech::PocketSphinxSpeechFramework>();
    // This flag and `microphone` are read by the engine factory, so they must be set before the
    // trigger that opens the microphone.
    bool speaksWhileTheCloudIsAsked = false;
    std::shared_ptr<HeldMicrophone> microphone;
    int enginesMade = 0;
    audio::SourceAudioEngine* recordingEngine = nullptr;
    // The desk comes before the tracker, which is built on the desk's workspace; both use the base
    // fixture's executor.
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(CloudFailureToSystemRecognizer, WhatIsSaidAfterTheHandOverIsWrittenAndKept)
{
    microphone = std::make_shared<HeldMicrophone>(deviceRecording(), 0); // silent until the hand-over
    startDictation();
    ASSERT_TRUE(advanceUntil([&] { return handedOver(); }));
    ASSERT_TRUE(*model->dictation().isRecording) << "the refused cloud session ends nothing";
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, model->capture().recognizer.identifier());
    // The speech begins only now, with the local engine already active. Waiting for the source to
    // drain keeps the stop from cutting the sentence short.
    microphone->release();
    recordingEngine->waitUntilSourceDrained();

    stopAndFinish();
    EXPECT_EQ(enginesMade, 1) << "the microphone stays open across the hand-over";
    expectTheSentenceWrittenAndKept();
}

TEST_F(CloudFailureToSystemRecognizer, WhatWasSaidWhileTheCloudWasAskedReachesTheSystemRecognizer)
{
    // Set before the start, since the engine is made during it and this flag decides that the
    // first one speaks.
    speaksWhileTheCloudIsAsked = true;
    startDictation();
    ASSERT_NE(recordingEngine, nullptr);
    recordingEngine->waitUntilSourceDrained(); // all of it heard before the backend's refusal is read

    // The recording is already over at this point, so the local engine can have the sentence only
    // from the audio kept while the cloud was asked.
    ASSERT_TRUE(advanceUntil([&] { return handedOver(); }));
    ASSERT_TRUE(*model->dictation().isRecording) << "the refused cloud session ends nothing";
    stopAndFinish();
    expectTheSentenceWrittenAndKept();
}

// The recording at 44.1 kHz, as a sound server's microphone delivers it, the cloud refused one second in: the system
// recogniser taking over makes of the whole utterance what it makes alone of the same audio, and the microphone stays
// open across the hand-over (one closed and opened again loses what is said meanwhile).
TEST_F(CloudFailureToSystemRecognizer, TheHandedOverDictationReadsAsTheSystemRecognizerAloneOnTheSameAudio)
{
    // More than two seconds are needed: the hold comes after one, and enough speech must remain to
    // be heard after the hand-over.
    ASSERT_GT(deviceRecording().size(), 44'100U * 2);
    // One full dictation from the first sample, run twice with different holds. Each run gets a
    // new microphone, because a used one would go on from where it stopped, and counts its engines
    // from zero.
    auto const dictate = [&](std::uint32_t holdAfter) {
        microphone = std::make_shared<HeldMicrophone>(deviceRecording(), holdAfter);
        enginesMade = 0;
        model->dictation().handleDictationTrigger(true);
        ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
        microphone->waitUntilHeld(); // heard before the backend's answer is read
        // In the second run this holds straight away, since the system recogniser is active from
        // the start.
        ASSERT_TRUE(advanceUntil([&] { return handedOver(); }));
        microphone->release();
        recordingEngine->waitUntilSourceDrained();
        stopAndFinish();
    };
    // 44,100 frames are one second at the device's rate.
    dictate(44'100);
    EXPECT_EQ(enginesMade, 1) << "the microphone stays open across the hand-over";
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().provider, model->capture().recognizer.identifier());
    // Copied before the second dictation, whose entry takes the front of the history.
    auto const handedOverText = model->library().history->front().text;

    // The refusal in the first run has moved the routing to the system recogniser. Without that,
    // the second run would be another hand-over and the comparison would prove nothing.
    ASSERT_EQ(model->engines().asrRoutingDecision().provider, ASRRoutingDecision::Provider::appleSpeech);
    dictate(0);
    ASSERT_FALSE(model->library().history->empty());
    auto const aloneText = model->library().history->front().text;
    EXPECT_NE(aloneText.find("forward ten meters"), std::string::npos) << aloneText;
    EXPECT_EQ(handedOverText, aloneText);
}

// Once the backend has refused a cloud session as unavailable, the next dictations start on the system recogniser
// from their first sample, and the routing the home page reads names it.
TEST_F(CloudFailureToSystemRecognizer, AfterTheCloudRefusedTheNextDictationStartsOnTheSystemRecognizer)
{
    speaksWhileTheCloudIsAsked = true;
    startDictation();
    recordingEngine->waitUntilSourceDrained();
    ASSERT_TRUE(advanceUntil([&] { return handedOver(); }));
    stopAndFinish();
    // The refusal is remembered as the address of the backend that gave it, not as a plain flag.
    EXPECT_EQ(*model->engines().cloudServiceUnavailableAt, std::optional(peers.backend.baseURL()));

    EXPECT_EQ(model->engines().asrRoutingDecision().provider, ASRRoutingDecision::Provider::appleSpeech);
    model->dictation().handleDictationTrigger(true);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().activeRecognizer, &model->capture().recognizer);
    model->dictation().cancelDictation();
}

// A backend whose health says its transcription service is off is not asked at all: the first dictation starts on
// the system recogniser; one that says it is on is asked again.
TEST_F(CloudFailureToSystemRecognizer, ABackendWhoseHealthSaysTheServiceIsOffIsNotAsked)
{
    struct Case {
        char const* name;
        bool serviceOn;
        ASRRoutingDecision::Provider expected;
    };
    // "off" has to come first. The wait below looks for a value to appear when the service is off
    // and to vanish when it is on; with "on" first there would be no value yet, and the wait would
    // end before the health answer had been read.
    for (auto const& row : { Case { "service off", false, ASRRoutingDecision::Provider::appleSpeech },
             Case { "service on", true, ASRRoutingDecision::Provider::cloudStreaming } }) {
        SCOPED_TRACE(row.name);
        peers.backend.setHealth(200,
            nlohmann::json { { "status", "ok" },
                { "services",
                    { { "openai", row.serviceOn }, { "supabase", true }, { "database_schema", true },
                        { "durable_rate_limit", true }, { "asr_model_manifest", false },
                        { "asr_runtime_notarized", false } } } }
                .dump());
        model->engines().checkCloudService();
        ASSERT_TRUE(
            advanceUntil([&] { return model->engines().cloudServiceUnavailableAt->has_value() != row.serviceOn; }));
        EXPECT_EQ(model->engines().asrRoutingDecision().provider, row.expected);
    }
    // The last row left the service marked as on, so the mark is set again by hand before the
    // dictation that must not ask the cloud.
    model->engines().cloudServiceUnavailableAt = peers.backend.baseURL();
    model->dictation().handleDictationTrigger(true);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().activeRecognizer, &model->capture().recognizer);
    auto const requests = peers.backend.requests();
    // Counted by path, so that other requests to the backend, such as the health checks above, do
    // not disturb the result.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                  [](auto const& request) { return request.path == "/api/transcription-session"; }),
        0);
    model->dictation().cancelDictation();
}

} // namespace
} // namespace lumora
