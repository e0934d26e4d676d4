/*
 * Follows one dictation from the shortcut to the text in the editor's field, with a real
 * recogniser working on a recorded sentence. The fixture builds the model from simulated audio
 * hardware, an engine that plays the recording, PocketSphinx and a simulated desktop. The test
 * loads the recogniser, presses the shortcut, lets the recording run out, presses again and waits
 * for the status to return to its initial value. It then compares the field, the transcript, the
 * history entry, the usage events and the kept audio, which must all belong to the same dictation.
 */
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
#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Raw samples without a header, so the file cannot describe itself and its format has to be given
// where it is opened.
std::filesystem::path const goForwardRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

// The whole road on the simulated desktop: the dictation shortcut, a real recording played through the shared
// capture into the system recogniser (PocketSphinx), the finalisation and the insertion into the editor's field.
class DictationEndToEnd : public test::DictationModelFixture {
protected:
    DictationEndToEnd()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        AudioPlatform platform { hardware, hardware,
            [this] {
                auto made = std::make_unique<audio::SourceAudioEngine>(std::make_shared<audio::FileAudioSource>(
                    goForwardRecording, audio::AudioFormat { 16000, 1, audio::SampleType::int16 }));
                // Keeps a plain pointer for the test while the ownership goes to the caller. It is
                // null until the model asks for an engine, and is valid only as long as that
                // engine lives.
                engine = made.get();
                return made;
            },
            speechFramework };
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            std::move(platform));
        // Granted in advance, because no one is there to answer a permission request during the
        // test.
        model->onboarding().speechGranted = true;
        // No local engine and no cloud consent: the system recogniser serves, in English (its only model).
        model->engines().asrProviderPreference = ASRProviderPreference::automatic;
        model->library().languageMode = LanguageMode::english;
        model->library().dictationAudioRetention = DictationAudioRetention::forever;
        // Lets work queued while the model was built finish, so that it does not run in the middle
        // of the dictation.
        executor_.runUntilIdle();
    }

    // The model belongs to the base class and would outlive the members below, such as desk and
    // tracker, which it was built with. It has to be ended here, while they still exist.
    ~DictationEndToEnd() override { endDictationModel(); }

    // Counts the events read back from the usage store, so an event counts only if it was really
    // recorded there.
    std::size_t eventsOf(LocalUsageEvent::Kind kind) const
    {
        auto const events = model->usageStore.loadEvents();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [kind](auto const& event) { return event.kind == kind; }));
    }

    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::PocketSphinxSpeechFramework> speechFramework
        = std::make_shared<speech::PocketSphinxSpeechFramework>();
    audio::SourceAudioEngine* engine = nullptr;
    test::InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
};

TEST_F(DictationEndToEnd, ASpokenSentenceLandsInTheFocusedFieldWithItsHistoryEventsAndAudio)
{
    ASSERT_TRUE(std::filesystem::exists(goForwardRecording)) << "scripts/bootstrap installs pocketsphinx-testdata";
    // Loaded before the dictation, as the launch prewarm does.
    std::promise<void> loaded;
    // The callback runs once the framework gets to this piece of work, and waiting for it keeps
    // the loading time out of the dictation itself.
    speechFramework->enqueue([&](auto*, std::exception_ptr, std::stop_token) { loaded.set_value(); });
    loaded.get_future().wait();

    model->dictation().handleDictationTrigger(true); // the dictation shortcut, pressed
    ASSERT_TRUE(*model->dictation().isRecording) << model->authorizationMessage->value_or("");
    EXPECT_EQ(model->dictation().recognitionProviderIdentifier, model->capture().recognizer.identifier());
    ASSERT_NE(engine, nullptr);
    // The recording is shorter than the first seconds the system recogniser waits for: its text comes at the stop.
    engine->waitUntilSourceDrained();

    model->dictation().handleDictationTrigger(true); // pressed again: stop
    EXPECT_FALSE(*model->dictation().isRecording);
    // Moves the executor past the delay that the recogniser leaves for the last audio after a
    // stop, without really waiting for it.
    executor_.advance(SpeechRecognizer::audioDrainDelay);
    ASSERT_TRUE(runUntil([&] { return *model->dictation().dictationStatus == DictationStatus {}; }))
        << "the recogniser ends and the dictation is finalised";

    EXPECT_EQ(desk.fieldText(), *model->dictation().transcript);
    // Looks for a phrase and not the whole sentence, so a slip of the recogniser elsewhere does
    // not fail the test; the line above already ties the field to the transcript.
    EXPECT_NE(desk.fieldText().find("forward ten meters"), std::string::npos) << desk.fieldText();
    ASSERT_EQ(model->library().history->size(), 1U);
    EXPECT_EQ(model->library().history->front().text, *model->dictation().transcript);
    EXPECT_EQ(eventsOf(LocalUsageEvent::Kind::dictationStarted), 1U);
    EXPECT_EQ(eventsOf(LocalUsageEvent::Kind::dictationFinished), 1U);
    // The recording is looked up by the id of the history entry, which is what links the two.
    auto const audio = audio_->recordingURL(model->library().history->front().id);
    ASSERT_TRUE(audio.has_value()) << "the recording is kept with the entry";
    // A WAV header alone takes 44 bytes, so anything above that means that samples were written.
    EXPECT_GT(std::filesystem::file_size(*audio), 44U);
    EXPECT_FALSE(*model->dictation().isRecording);
}

} // namespace
} // namespace lumora
