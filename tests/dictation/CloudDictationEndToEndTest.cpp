/*
 * Runs whole dictations from the trigger press to the text in a field, with loopback peers playing
 * the backend and the realtime service. The test moves the main actor and its clock by hand while
 * the peers answer over sockets, so waiting here takes both virtual and real time. A test scripts
 * the peers first, calls dictate(), which returns once the generated tone is used up, then
 * stopAndFinish(), which waits for the idle status. The cases are a plain session, a connection
 * dropped midway and a session that reaches its time limit.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/CloudDictationPeers.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// A signed-in dictation routed to the cloud: the grant from the loopback backend, the realtime service on the
// loopback peer it names, two seconds of a tone captured through the shared capture at 24 kHz, and the text inserted
// into the editor's field.
class CloudDictationEndToEnd : public test::DictationModelFixture {
protected:
    CloudDictationEndToEnd()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this] {
                // The source runs at 16 kHz while the tests count 24 kHz bytes, so the audio has
                // to be resampled on its way to the service.
                audio::AudioFormat const format { 16000, 1, audio::SampleType::float32, true };
                auto made = std::make_unique<audio::SourceAudioEngine>(
                    audio::GeneratedAudioSource::sine(format, 2.0, 220.0, 0.3),
                    audio::SourceAudioEngine::Pacing::asFastAsConsumed);
                // Ownership goes to the caller with the return. This raw pointer is only for
                // waiting on the source and is valid as long as the model keeps the engine.
                engine = made.get();
                return made;
            },
            std::make_shared<speech::ScriptedSpeechFramework>() };
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            std::move(platform));
        peers.attachTo(*model, defaults_);
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->engines().cloudTranscriptionConsent = true;
        model->library().languageMode = LanguageMode::english;
        executor_.runUntilIdle();
    }

    // The model has to end here, while the peers, the desk and the tracker it uses still exist. In
    // the base destructor those members would already be gone.
    ~CloudDictationEndToEnd() override { endDictationModel(); }

    // Runs the main actor, moving its clock by small steps, until `done`.
    template <typename Condition>
    bool runMovingTimeUntil(Condition done)
    {
        // At most 3000 turns of 20 ms, so 60 s of virtual time. The real 2 ms sleep in each turn
        // lets the socket threads deliver their messages.
        for (int i = 0; i < 3000 && !done(); ++i) {
            executor_.advance(20ms);
            executor_.runUntilIdle();
            std::this_thread::sleep_for(2ms);
        }
        // Asked once more, so that a condition met in the last turn still counts.
        return done();
    }

    void dictate()
    {
        model->dictation().handleDictationTrigger(true);
        ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
        EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "cloudStreaming");
        ASSERT_NE(engine, nullptr);
        // The whole two seconds must be consumed before a test stops the dictation, or the byte
        // counts would depend on thread timing.
        engine->waitUntilSourceDrained();
    }
    void stopAndFinish()
    {
        // The same call that started the dictation stops it: the trigger is a toggle.
        model->dictation().handleDictationTrigger(true);
        EXPECT_FALSE(*model->dictation().isRecording);
        ASSERT_TRUE(runMovingTimeUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }));
    }
    // The PCM bytes of the appends connection `connection` received.
    std::size_t audioBytesOn(std::size_t connection)
    {
        std::size_t bytes = 0;
        auto const connections = peers.realtime.socketPeer().connections();
        for (auto const& text : connections.at(connection).texts) {
            auto const event = nlohmann::json::parse(text);
            if (event["type"] == "input_audio_buffer.append") {
                // Base64 carries 3 bytes in 4 characters: 1280 characters give 960 bytes. Padding
                // would be counted as audio, at most 2 bytes an append.
                bytes += event["audio"].get<std::string>().size() / 4 * 3;
            }
        }
        return bytes;
    }

    test::CloudDictationPeers peers;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    audio::SourceAudioEngine* engine = nullptr;
    // Declared before the tracker, which takes its workspace.
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(CloudDictationEndToEnd, TheRealtimeTranscriptLandsInTheFocusedField)
{
    peers.realtime.transcribeAs([](std::size_t, std::size_t) { return "Hello from the cloud."; });
    dictate();
    stopAndFinish();
    EXPECT_EQ(desk.fieldText(), "Hello from the cloud.");
    auto const connections = peers.realtime.socketPeer().connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].header("Authorization"), "Bearer ek_test-secret");
    // Two seconds at 24 kHz, one append per frame of the capture.
    EXPECT_NEAR(static_cast<double>(audioBytesOn(0)), 2.0 * 48'000, 48'000 * 0.1)
        << "two seconds of 24 kHz 16-bit audio";
}

TEST_F(CloudDictationEndToEnd, ADropMidDictationReconnectsAndLosesNothing)
{
    // The service breaks the first connection at its third append, before transcribing anything.
    peers.realtime.dropAfterAppends(0, 3);
    // The reply names its connection, so text taken from the broken session would show up as
    // "Lost." in the field.
    peers.realtime.transcribeAs(
        [](std::size_t connection, std::size_t) { return connection == 1 ? "Still here." : "Lost."; });
    dictate();
    stopAndFinish();
    EXPECT_EQ(peers.realtime.socketPeer().connections().size(), 2u);
    // Connection 1 is counted alone: it must carry about 96,000 bytes, give or take 4,800 (a tenth
    // of a second), including what the first connection had already been sent.
    EXPECT_NEAR(static_cast<double>(audioBytesOn(1)), 2.0 * 48'000, 48'000 * 0.1)
        << "all of the unanswered audio went on the new connection";
    EXPECT_EQ(desk.fieldText(), "Still here.");
}

TEST_F(CloudDictationEndToEnd, AnEightSecondGrantRollsOverWithTheTextCarried)
{
    // Set before dictate(), since the grant is what brings the limit of 8 seconds, well within the
    // 60 virtual seconds of one wait.
    peers.backend.setTranscriptionGrant(
        R"({"client_secret":"ek_test-secret","websocket_url":"wss://realtime.orvalin.test/v1/realtime",)"
        R"("expires_at":"2099-01-01T00:00:00Z","max_session_seconds":8,)"
        R"("reservation_id":"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B"})");
    peers.realtime.transcribeAs(
        [](std::size_t connection, std::size_t) { return connection == 0 ? "First part." : "Second part."; });
    dictate();
    auto& cloud = model->engines().cloudRecognizer;
    ASSERT_TRUE(runMovingTimeUntil([&] { return peers.realtime.socketPeer().connections().size() == 2; }));
    // The second connection opens before the rollover is over, so the prefix is read only after
    // this second wait.
    ASSERT_TRUE(runMovingTimeUntil([&] { return !cloud.isRollingOver(); }));
    EXPECT_EQ(cloud.deliveredPrefix(), "First part.");
    DictationAudioFrame frame;
    // The tone is used up by now, so a frame is made by hand: 960 bytes are 480 samples, 20 ms at
    // 24 kHz.
    frame.pcm24k = PCMBytes(960, 0x20);
    cloud.append(frame); // more speech for the new service session
    stopAndFinish();
    EXPECT_EQ(desk.fieldText(), "First part. Second part.");
}

} // namespace
} // namespace lumora
