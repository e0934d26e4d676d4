#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dictation/DictationModelFixture.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "dictation/ScriptedRecognizer.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora::test {

// A signed-in model over a loaded library, a simulated desktop (the editor in front with an empty focused field), a
// microphone that plays half a second of silence, an overlay, key monitors, French with the system recogniser, every
// permission granted and a scripted recogniser in place of the route's.
class DictationStartFixture : public DictationModelFixture {
public:
    DictationStartFixture()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        buildDictationModel({ desk.pasteboard, desk.access(), desk.inserter, tracker,
                                [this] { return desk.fields.isProcessTrusted(); } },
            tonePlatform());
        model->dictation().recognizerOverride = &recognizer;
        model->engines().asrProviderPreference = ASRProviderPreference::localOnly;
        model->engines().localWhisperAvailable = true; // routed on the device, so no speech permission is asked
        model->library().languageMode = LanguageMode::french;
        speechFramework->setLocale(localeIdentifier(LanguageMode::french), {});
        executor_.runUntilIdle();
    }

    ~DictationStartFixture() override { endDictationModel(); }

    AudioPlatform tonePlatform()
    {
        return { hardware, hardware,
            [this] {
                audio::AudioFormat const format { 16000, 1, audio::SampleType::float32, true };
                auto made = std::make_unique<audio::SourceAudioEngine>(
                    audio::GeneratedAudioSource::sine(format, 0.5, 440.0, 0.0),
                    audio::SourceAudioEngine::Pacing::asFastAsConsumed);
                engine = made.get();
                return made;
            },
            speechFramework };
    }

    std::vector<LocalUsageEvent> events() const { return model->usageStore.loadEvents(); }
    std::vector<std::string> outcomesOf(LocalUsageEvent::Kind kind) const
    {
        std::vector<std::string> outcomes;
        for (auto const& event : events()) {
            if (event.kind == kind) {
                outcomes.push_back(event.outcome.value_or(""));
            }
        }
        return outcomes;
    }

    bool isFinalizing() const
    {
        return *model->dictation().dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing);
    }

    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::ScriptedSpeechFramework> speechFramework
        = std::make_shared<speech::ScriptedSpeechFramework>();
    InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
    ScriptedRecognizer recognizer;
    audio::SourceAudioEngine* engine = nullptr; // the last capture's
};

} // namespace lumora::test
