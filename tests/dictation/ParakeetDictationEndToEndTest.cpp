/*
 * Installs the Parakeet engine from a loopback hub, then checks the text it gives for a known
 * recording, once through a live dictation and once through imported files. The environment sets
 * the data folder, the hub and the microphone before the fixture builds the model, which is
 * restricted to local engines and English. In the dictation, the shortcut starts a capture that
 * plays the recording, a second press stops it, and the final text reaches the editor's field and
 * the history. In the import, converted copies go through the file queue. Both tests must wait for
 * the installation to end before they use the engine.
 */
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/ParakeetHubEnvironment.hpp"
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "files/FileTranscriptionState.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "recognizers/ToneAudio.hpp"
#include "support/LoopbackHub.hpp"
#include "support/MediaFixtures.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TranscribeFilePrinting.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

// The Parakeet engine installed from a loopback hub into a temporary data folder, then a dictation of a designed
// tone recording played through the shared capture, routed to it, finalised and inserted into the editor's field.
class ParakeetDictationEndToEnd : public test::DictationModelFixture, protected test::ParakeetHubEnvironment {
protected:
    // Both bases and the members below are ready when this body runs, so the model is built with
    // the hub settings, the data folder and the recording already in place.
    ParakeetDictationEndToEnd()
    {
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            audioPlatform(recording.file));
        // Local engines only, so a cloud provider cannot be routed to and the result depends on
        // the engine just installed.
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->library().languageMode = LanguageMode::english;
        executor_.runUntilIdle();
    }

    // The model is ended here, before the members and the hub environment it uses are destroyed.
    ~ParakeetDictationEndToEnd() override { endDictationModel(); }

    velquor::test::ToneRecording const recording = velquor::test::ToneRecording::named("tones_12s");
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(ParakeetDictationEndToEnd, TheInstalledEngineDictatesATonesRecordingIntoTheFocusedField)
{
    model->engines().installParakeetEngine();
    // The installation makes real requests to the loopback hub, so its end is waited for and not
    // reached by advancing a clock.
    ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingParakeet; }));
    EXPECT_EQ(*model->engines().parakeetMessage,
        std::optional<std::string>("Parakeet local est prêt. C’est le moteur hors-ligne par défaut."));
    EXPECT_TRUE(std::filesystem::exists(dataFolder.path() / "Velquor")) << "the bundle lands in the data folder";

    model->dictation().handleDictationTrigger(true); // the dictation shortcut, pressed
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, "localParakeet");
    ASSERT_NE(engine, nullptr);
    // The recording must be played to its end before the second press; stopping earlier would cut
    // the last words from the expected text.
    engine->waitUntilSourceDrained();

    model->dictation().handleDictationTrigger(true); // pressed again: stop
    EXPECT_FALSE(*model->dictation().isRecording);
    // A default status means idle again. Stopping the recording is not enough, since the final
    // pass inserts the text afterwards.
    ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }))
        << "the final pass ends the dictation";

    auto const expected = test::ToneAudio::named("tones_12s").text;
    EXPECT_EQ(desk.fieldText(), *model->dictation().transcript);
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().text, *model->dictation().transcript);
    // The formatter starts a paragraph every few sentences; the words are the recording's.
    auto text = desk.fieldText();
    // Each paragraph break becomes one space, so "one.\n\nTwo" compares as "one. Two". The search
    // resumes at the replaced position, which no longer holds a break, so the loop ends.
    for (auto at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at)) {
        text.replace(at, 2, " ");
    }
    EXPECT_EQ(text, expected);
}

TEST_F(ParakeetDictationEndToEnd, ImportedRecordingsOfEveryKindGiveTheRecordingsText)
{
    model->engines().installParakeetEngine();
    ASSERT_TRUE(runUntil([&] { return !*model->engines().isInstallingParakeet; }));
    test::TemporaryFolder imported { "parakeet-imported" };
    auto const wav = imported.path() / "tones.wav";
    auto const mp3 = imported.path() / "tones.mp3";
    auto const m4a = imported.path() / "tones.m4a";
    // The copies differ from one another in container and coding: stereo PCM at 44.1 kHz, MP3 and
    // AAC. The importer has to decode and convert each to give the same words.
    test::runFFmpeg({ "-i", recording.file.string(), "-ar", "44100", "-ac", "2", wav.string() });
    test::runFFmpeg({ "-i", recording.file.string(), "-b:a", "192k", mp3.string() });
    test::runFFmpeg({ "-i", recording.file.string(), "-c:a", "aac", "-b:a", "192k", m4a.string() });

    auto& files = model->fileTranscription();
    files.enqueueTranscriptionFiles({ wav, mp3, m4a });
    files.startFileTranscription();
    // The task is emptied when the queue has been worked through, so the states read below are
    // final.
    ASSERT_TRUE(runUntil([&] { return !files.transcribeFileTask.has_value(); }));
    auto const expected = test::ToneAudio::named("tones_12s").text;
    // The comparison covers both the finished state and the exact text, so a failed or unfinished
    // item does not pass.
    for (auto const& item : files.transcribeQueue->éléments) {
        EXPECT_EQ(item.état, TranscribeFileItem::État(TranscribeFileItem::terminé { expected })) << item.nom;
    }
}

} // namespace
} // namespace lumora
