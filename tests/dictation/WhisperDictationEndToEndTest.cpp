#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "engine/AsrTestBundle.hpp"
#include "engine/HubFixture.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/ThreadPool.hpp"
#include "support/FakeBackend.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/WhisperManifestSigner.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

// Local Whisper installed through the model from a signed manifest on a loopback backend (the stand-in runtime, and
// its script as the model), then a dictation of a tone recording played through the shared capture, routed to it,
// finalised and inserted into the editor's field.
class WhisperDictationEndToEnd : public test::DictationModelFixture {
protected:
    WhisperDictationEndToEnd()
    {
        environment.set("XDG_DATA_HOME", dataFolder.path().string());
        std::filesystem::copy_file(LUMORA_FAKE_WHISPER_RUNTIME, runtimeFile);
        std::ofstream(modelFile) << "# script\nreply-text " << spoken << "\n";
        backend.serveASRArtifact("runtime", runtimeFile);
        backend.serveASRArtifact("model", modelFile);
        nlohmann::json const manifest { { "version", 1 }, { "model_id", "whisper.cpp-1.9.1-ggml-small" },
            { "variant", "balanced" }, { "locales", { "fr", "en" } },
            { "runtime", artifact(backend.asrArtifactURL("runtime"), runtimeFile) },
            { "model", artifact(backend.asrArtifactURL("model"), modelFile) } };
        backend.setASRManifest(signer.envelope(manifest));
        backend.start();

        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this] {
                auto made = std::make_unique<audio::SourceAudioEngine>(
                    std::make_shared<audio::FileAudioSource>(recording.file));
                engine = made.get();
                return made;
            },
            std::make_shared<speech::PocketSphinxSpeechFramework>() };
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            std::move(platform));
        // The application's manager with the test's key, backend and team in place of the bundle's.
        model->engines().localWhisperManager = std::make_shared<LocalWhisperModelManager>(
            dataFolder.path() / "Lumora" / "ASR", net::HttpClient::create(backend.server().clientConfiguration()),
            LocalWhisperModelManager::Providers {
                [this] { return std::optional(signer.publicKey()); },
                [this] { return std::optional(backend.baseURL()); },
                [] { return std::optional<std::string>("AB12CD34EF"); },
            },
            executor_, installPool);
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->library().languageMode = LanguageMode::english;
        executor_.runUntilIdle();
    }

    ~WhisperDictationEndToEnd() override { endDictationModel(); }

    static nlohmann::json artifact(std::string url, std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return { { "url", std::move(url) }, { "sha256", crypto::Sha256::hexDigest(bytes) },
            { "size", static_cast<std::int64_t>(bytes.size()) } };
    }

    static constexpr char const* spoken = "Hello from the local engine.";
    velquor::test::EnvironmentChanges environment;
    test::TemporaryFolder dataFolder { "whisper-data" };
    test::TemporaryFolder artifacts { "whisper-artifacts" };
    std::filesystem::path runtimeFile = artifacts.path() / "lumora-whisper";
    std::filesystem::path modelFile = artifacts.path() / "model.bin";
    test::TestCertificateAuthority authority = test::TestCertificateAuthority::create();
    test::FakeBackend backend { authority };
    test::WhisperManifestSigner signer;
    ThreadPool installPool { 2 };
    velquor::test::ToneRecording const recording = velquor::test::ToneRecording::named("tones_12s");
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    audio::SourceAudioEngine* engine = nullptr;
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(WhisperDictationEndToEnd, TheInstalledRuntimeDictatesIntoTheFocusedField)
{
    model->engines().installLocalWhisper();
    ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingLocalWhisper; }));
    ASSERT_EQ(*model->engines().localWhisperMessage,
        std::optional<std::string>("Whisper local est installé et sa signature a été vérifiée."));
    EXPECT_TRUE(std::filesystem::exists(dataFolder.path() / "Lumora" / "ASR" / "current" / "lumora-whisper"));

    model->dictation().handleDictationTrigger(true); // the dictation shortcut, pressed
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "localWhisper");
    ASSERT_NE(engine, nullptr);
    engine->waitUntilSourceDrained();

    model->dictation().handleDictationTrigger(true); // pressed again: stop
    EXPECT_FALSE(*model->dictation().isRecording);
    ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }))
        << "the final run ends the dictation";

    EXPECT_EQ(desk.fieldText(), spoken);
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().text, spoken);
}

} // namespace
} // namespace lumora
