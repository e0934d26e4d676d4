#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dictation/ScriptedRecognizer.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionDesktopFixture.hpp"
#include "library/LibraryModelFixture.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/speech/ScriptedSpeechFramework.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora::test {

// A signed-in model over a loaded library, a simulated desktop (the editor in front with an empty focused field), a
// microphone that plays half a second of silence, an overlay, key monitors, French with the system recogniser, every
// permission granted and a scripted recogniser in place of the route's.
class DictationStartFixture : public LibraryModelFixture {
public:
    DictationStartFixture()
    {
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
        trustProvider_ = [this] { return desk.fields.isProcessTrusted(); };
        LumoraModel::Services services { defaults_, executor_, trustProvider_, tonePlatform() };
        services.pasteboard = &desk.pasteboard;
        auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora"));
        model = std::make_unique<LumoraModel>(services, store, nullptr, LocalUsageStore(defaults_), audio_);
        model->loadLibrary();
        model->insertionDesktop = std::make_shared<InsertionDesktop>(InsertionDesktop { desk.access(), desk.inserter });
        model->applicationTracker = &tracker;
        tracker.start();
        model->attachOverlays(&overlay, nullptr);
        model->eventMonitors = &keys;
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
        permissions->setSpeechRecognitionStatus(permissions::AuthorizationStatus::authorized);
        model->systemPermissions = permissions;
        model->accountEmail = std::string("ada@example.com");
        model->recognizerOverride = &recognizer;
        model->asrProviderPreference = ASRProviderPreference::localOnly;
        model->cloudTranscriptionConsent = false;
        model->localWhisperAvailable = true; // routed on the device, so no speech permission is asked
        model->dictationSoundsEnabled = false;
        model->languageMode = LanguageMode::french;
        speechFramework->setLocale(localeIdentifier(LanguageMode::french), {});
        executor_.runUntilIdle();
    }

    ~DictationStartFixture() override
    {
        if (model) {
            model->attachOverlays(nullptr, nullptr);
            model->dictationAudioSession.stop();
        }
    }

    AudioPlatform tonePlatform()
    {
        return { hardware, hardware,
            [] {
                audio::AudioFormat const format { 16000, 1, audio::SampleType::float32, true };
                return std::make_unique<audio::SourceAudioEngine>(
                    audio::GeneratedAudioSource::sine(format, 0.5, 440.0, 0.0),
                    audio::SourceAudioEngine::Pacing::asFastAsConsumed);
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
        return *model->dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing);
    }

    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<speech::ScriptedSpeechFramework> speechFramework
        = std::make_shared<speech::ScriptedSpeechFramework>();
    InsertionDesktopParts desk { executor_ };
    ExternalApplicationTracker tracker { desk.workspace, executor_ };
    std::shared_ptr<permissions::ScriptedSystemPermissions> permissions
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    ScriptedRecognizer recognizer;
    appkit::Screens screens { std::vector<appkit::Screen> {
        { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } } } };
    appkit::WindowRegistry windows;
    DictationOverlayController overlay { { defaults_, screens, windows, executor_, nullptr } };
    events::SimulatedDesktopEvents keys { executor_ };
    std::unique_ptr<LumoraModel> model;
};

} // namespace lumora::test
