/*
 * Drives local speech recognition from installation to text, with a scripted executable standing
 * in for the recogniser and a fake backend serving it. The base fixture writes the script,
 * publishes a signed manifest of both artifacts, builds the application model over in-memory audio
 * and desktop parts, then swaps in an install manager that takes its key and address from the
 * test. A test installs first, then dictates or queues a file, polling with runUntil while
 * background work goes on. The derived fixture makes requests hang and reads the record file to
 * learn which runs have reached the runtime.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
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
#include "files/FileTranscriptionState.hpp"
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
#include "support/TranscribeFilePrinting.hpp"
#include "support/WhisperManifestSigner.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

// Local Whisper installed through the model from a signed manifest on a loopback backend (the stand-in runtime, and
// its script as the model), then a dictation of a tone recording played through the shared capture, routed to it,
// finalised and inserted into the editor's field.
class WhisperDictationEndToEnd : public test::DictationModelFixture {
protected:
    // `script`: the stand-in runtime's directives beside the record of its launches and requests.
    explicit WhisperDictationEndToEnd(std::string const& script = std::string("reply-text ") + spoken)
    {
        environment.set("XDG_DATA_HOME", dataFolder.path().string());
        std::filesystem::copy_file(LUMORA_FAKE_WHISPER_RUNTIME, runtimeFile);
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is served and hashed below. By default its last line is "reply-text Hello
        // from the local engine.".
        std::ofstream(modelFile) << "# script\nrecord " << recordFile.string() << "\n" << script << "\n";
        backend.serveASRArtifact("runtime", runtimeFile);
        backend.serveASRArtifact("model", modelFile);
        // Digests and sizes are taken from the files as they are now, so both must have their
        // final content by this point.
        nlohmann::json const manifest { { "version", 1 }, { "model_id", "whisper.cpp-1.9.1-ggml-small" },
            { "variant", "balanced" }, { "locales", { "fr", "en" } },
            { "runtime", artifact(backend.asrArtifactURL("runtime"), runtimeFile) },
            { "model", artifact(backend.asrArtifactURL("model"), modelFile) } };
        backend.setASRManifest(signer.envelope(manifest));
        backend.start();

        // The default input is named by the same 1 the device is made with; change the two
        // together.
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this] {
                // The caller owns the engine; the fixture keeps a plain pointer so that a test can
                // wait for the recording to play out. A further call would replace that pointer.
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
        // With local engines only, the provider that the dictation test checks cannot be a remote
        // one.
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->library().languageMode = LanguageMode::english;
        // Runs what the construction and the settings have queued, so that each test begins with
        // an idle executor.
        executor_.runUntilIdle();
    }

    // The model lives in the base class and so would outlive this class's members. It is ended
    // here, while the backend, desk and fixture pointer captured by its callbacks still exist.
    ~WhisperDictationEndToEnd() override { endDictationModel(); }

    // Describes a file by its URL, SHA-256 digest and byte count, read in binary mode so that both
    // match the bytes on disk. The file must exist: one that cannot be opened reads as empty, with
    // no error here.
    static nlohmann::json artifact(std::string url, std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return { { "url", std::move(url) }, { "sha256", crypto::Sha256::hexDigest(bytes) },
            { "size", static_cast<std::int64_t>(bytes.size()) } };
    }

    // Both the scripted reply and the text the tests expect back.
    static constexpr char const* spoken = "Hello from the local engine.";
    // Members are built in this order and destroyed in reverse: the file paths need the artifacts
    // folder, the backend needs the authority, and the tracker needs the desk.
    velquor::test::EnvironmentChanges environment;
    test::TemporaryFolder dataFolder { "whisper-data" };
    test::TemporaryFolder artifacts { "whisper-artifacts" };
    std::filesystem::path runtimeFile = artifacts.path() / "lumora-whisper";
    std::filesystem::path modelFile = artifacts.path() / "model.bin";
    std::filesystem::path recordFile = artifacts.path() / "record.txt";
    test::TestCertificateAuthority authority = test::TestCertificateAuthority::create();
    test::FakeBackend backend { authority };
    test::WhisperManifestSigner signer;
    ThreadPool installPool { 2 };
    velquor::test::ToneRecording const recording = velquor::test::ToneRecording::named("tones_12s");
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    // Not owned, and null until the model asks for its audio engine.
    audio::SourceAudioEngine* engine = nullptr;
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(WhisperDictationEndToEnd, TheInstalledRuntimeDictatesIntoTheFocusedField)
{
    model->engines().installLocalWhisper();
    // The flag falling tells only that the installation has ended; the message checked next tells
    // that it succeeded.
    ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingLocalWhisper; }));
    ASSERT_EQ(*model->engines().localWhisperMessage,
        std::optional<std::string>("Whisper local est installé et sa signature a été vérifiée."));
    EXPECT_TRUE(std::filesystem::exists(dataFolder.path() / "Lumora" / "ASR" / "current" / "lumora-whisper"));

    model->dictation().handleDictationTrigger(true); // the dictation shortcut, pressed
    // Checked without polling: recording must be on by the time the trigger returns, and off again
    // as soon as the second one does.
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "localWhisper");
    ASSERT_NE(engine, nullptr);
    // Stopping earlier would end the dictation before the whole recording had gone through the
    // capture.
    engine->waitUntilSourceDrained();

    model->dictation().handleDictationTrigger(true); // pressed again: stop
    EXPECT_FALSE(*model->dictation().isRecording);
    // Recording stops at once but the text comes later; a default-constructed status marks the
    // return to rest.
    ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }))
        << "the final run ends the dictation";

    EXPECT_EQ(desk.fieldText(), spoken);
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().text, spoken);
}

TEST_F(WhisperDictationEndToEnd, AnImportedRecordingIsTranscribedByTheInstalledRuntime)
{
    model->engines().installLocalWhisper();
    ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingLocalWhisper; }));
    auto& files = model->fileTranscription();
    files.enqueueTranscriptionFiles({ recording.file });
    files.startFileTranscription();
    // Both conditions are needed: the item must have left its running state and the task that
    // processes the queue must have been cleared.
    auto const done = [&] {
        return !std::holds_alternative<TranscribeFileItem::enCours>(files.transcribeQueue->éléments.front().état)
            && !files.transcribeFileTask.has_value();
    };
    ASSERT_TRUE(runUntil(done)) << model->operationMessage->value_or("");
    // Comparing the whole state also rejects an item that ended in another way, which the wait
    // above would accept.
    EXPECT_EQ(
        files.transcribeQueue->éléments.front().état, TranscribeFileItem::État(TranscribeFileItem::terminé { spoken }))
        << "Parakeet is not installed: the chunks go to Whisper";
}

// Every request the runtime reads hangs: a dictation's final run and a file's run then hold both of the recogniser's
// threads until their two-minute limit.
class WhisperHungEndToEnd : public WhisperDictationEndToEnd {
protected:
    // Takes the place of the reply directive; the base constructor still writes the record line
    // that requestsRead depends on.
    WhisperHungEndToEnd()
        : WhisperDictationEndToEnd("hang-after-read")
    {
    }

    // A file's chunk, whose run fails once the removal ends it.
    Task<void> transcribeFile()
    {
        // Failure is the expected end here, so it is swallowed and the task just completes, which
        // is what isDone() reports.
        try {
            co_await model->engines().localWhisperRecognizer.transcribe(
                std::vector<std::uint8_t>(32'000, 0x40), "en-US");
        } catch (...) {
        }
    }

    // The requests read so far by processes launched with the final run's wider beam, or by the others.
    std::size_t requestsRead(bool finalBeam) const
    {
        // Filled while reading from the top, so a process's launch line must precede its requests.
        // With a launch of 12 carrying --beam-size, then one request each from 12 and 15, the
        // count is 1 for true and 1 for false.
        std::set<std::string> finalProcesses;
        std::size_t count = 0;
        // Opened afresh on each call, since the record grows between polls; a file not yet there
        // counts as no requests.
        std::ifstream in(recordFile);
        for (std::string line; std::getline(in, line);) {
            std::stringstream fields(line);
            std::string kind;
            std::string pid;
            std::getline(fields, kind, '\t');
            std::getline(fields, pid, '\t');
            if (kind == "launch" && line.find("--beam-size") != std::string::npos) {
                finalProcesses.insert(pid);
            } else if (kind == "request" && finalProcesses.contains(pid) == finalBeam) {
                ++count;
            }
        }
        return count;
    }
};

TEST_F(WhisperHungEndToEnd, HoldsNeitherTheRemovalNorTheEnd)
{
    model->engines().installLocalWhisper();
    ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingLocalWhisper; }));
    model->dictation().handleDictationTrigger(true);
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    ASSERT_NE(engine, nullptr);
    engine->waitUntilSourceDrained();
    model->dictation().handleDictationTrigger(true);
    ASSERT_TRUE(runUntil([&] { return requestsRead(true) == 1; })) << "the final run hangs";
    // Partial runs during the dictation may already have been counted, so the file's request is
    // recognised as one more than this. Taking the figure before the final run hangs could mistake
    // a late partial for it.
    auto const partialRequests = requestsRead(false);
    auto file = spawn(executor_, transcribeFile());
    ASSERT_TRUE(runUntil([&] { return requestsRead(false) == partialRequests + 1; })) << "the file's run hangs";

    // Removing deletes on the installer's pool, which the hung runs do not hold.
    model->engines().removeLocalWhisper();
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(dataFolder.path() / "Lumora" / "ASR" / "current"); }));
    // The removal ends the hung runs with their files: the dictation and the file's run end, and the application's
    // end is not held.
    ASSERT_TRUE(runUntil([&] {
        // Any status other than finalizing will do, since a run that was cut short need not end in
        // the resting status.
        return *model->dictation().dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing)
            && file.isDone();
    }));
    // The hung run never replied, so nothing may reach the field.
    EXPECT_TRUE(desk.fieldText().empty());
}

} // namespace
} // namespace lumora
