#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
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
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

std::filesystem::path const spokenRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

// "Cloud, then local" as a new user meets it on the local account service: the backend refuses the cloud session
// (503), and the dictation goes on with the system recogniser (PocketSphinx). The microphone plays a real recording
// either while the cloud is asked or once it opens again for the local engine, and silence otherwise.
class CloudFailureToSystemRecognizer : public test::DictationModelFixture {
protected:
    CloudFailureToSystemRecognizer()
    {
        peers.backend.respondWith("/api/transcription-session", 503,
            R"({"error":{"code":"service_unavailable","message":"Ce service n’est pas disponible."}})");
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this]() -> std::unique_ptr<audio::AudioEngine> {
                bool const first = ++enginesMade == 1;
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
        std::promise<void> loaded;
        speechFramework->enqueue([&](auto*, std::exception_ptr, std::stop_token) { loaded.set_value(); });
        loaded.get_future().wait();
    }

    ~CloudFailureToSystemRecognizer() override { endDictationModel(); }

    bool handedOver() const
    {
        return model->dictation().activeRecognizer == &model->capture().recognizer || !*model->dictation().isRecording;
    }

    void startDictation()
    {
        ASSERT_TRUE(std::filesystem::exists(spokenRecording)) << "scripts/bootstrap installs pocketsphinx-testdata";
        model->dictation().handleDictationTrigger(true);
        ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
        ASSERT_EQ(model->dictation().activeRecognizer, &model->engines().cloudRecognizer);
    }

    void expectTheSentenceWrittenAndKept()
    {
        EXPECT_NE(desk.fieldText().find("forward ten meters"), std::string::npos) << desk.fieldText();
        ASSERT_EQ(model->library().history->size(), 1U);
        EXPECT_NE(model->library().history->front().text.find("forward ten meters"), std::string::npos);
        EXPECT_EQ(model->library().history->front().provider, model->capture().recognizer.identifier())
            << "the entry names the engine that wrote it, not the cloud it was handed from";
    }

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
    bool speaksWhileTheCloudIsAsked = false;
    int enginesMade = 0;
    audio::SourceAudioEngine* recordingEngine = nullptr;
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(CloudFailureToSystemRecognizer, WhatIsSaidAfterTheHandOverIsWrittenAndKept)
{
    startDictation();
    ASSERT_TRUE(advanceUntil([&] { return handedOver(); }));
    ASSERT_TRUE(*model->dictation().isRecording) << "the refused cloud session ends nothing";
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, model->capture().recognizer.identifier());
    ASSERT_TRUE(advanceUntil([&] { return recordingEngine != nullptr; })) << "the microphone opens again";
    recordingEngine->waitUntilSourceDrained();

    stopAndFinish();
    expectTheSentenceWrittenAndKept();
}

TEST_F(CloudFailureToSystemRecognizer, WhatWasSaidWhileTheCloudWasAskedReachesTheSystemRecognizer)
{
    speaksWhileTheCloudIsAsked = true;
    startDictation();
    ASSERT_NE(recordingEngine, nullptr);
    recordingEngine->waitUntilSourceDrained(); // all of it heard before the backend's refusal is read

    ASSERT_TRUE(advanceUntil([&] { return handedOver(); }));
    ASSERT_TRUE(*model->dictation().isRecording) << "the refused cloud session ends nothing";
    stopAndFinish();
    expectTheSentenceWrittenAndKept();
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
    model->engines().cloudServiceUnavailableAt = peers.backend.baseURL();
    model->dictation().handleDictationTrigger(true);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().activeRecognizer, &model->capture().recognizer);
    auto const requests = peers.backend.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                  [](auto const& request) { return request.path == "/api/transcription-session"; }),
        0);
    model->dictation().cancelDictation();
}

} // namespace
} // namespace lumora
