#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "account/AccountState.hpp"
#include "app/AudioPlatform.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "system/DesktopAccess.hpp"
#include "system/ExternalApplicationTracker.hpp"

namespace lumora::test {

// What a dictation reaches on a desktop; all of it must outlive the model.
struct DictationDesktop {
    appkit::Pasteboard& pasteboard;
    DesktopAccess access;
    std::shared_ptr<UniversalTextInserter> inserter;
    ExternalApplicationTracker& tracker;
    std::function<bool()> accessibilityTrusted;
};

// A signed-in model over a loaded library, on the desktop and audio platform a fixture gives, with an overlay, key
// monitors, the microphone and speech permissions granted, no cloud consent and no sounds. A fixture that owns the
// desktop ends the model in its own destructor, before the desktop goes.
class DictationModelFixture : public LibraryModelFixture {
public:
    ~DictationModelFixture() override { endDictationModel(); }

    void buildDictationModel(DictationDesktop desktop, AudioPlatform platform)
    {
        trustProvider_ = std::move(desktop.accessibilityTrusted);
        LumoraModel::Services services { defaults_, executor_, trustProvider_, std::move(platform) };
        services.pasteboard = &desktop.pasteboard;
        auto store = std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder_ / "Lumora"));
        model = std::make_unique<LumoraModel>(services, store, nullptr, LocalUsageStore(defaults_), audio_);
        model->library().loadLibrary();
        model->insertion().insertionDesktop
            = std::make_shared<InsertionDesktop>(InsertionDesktop { desktop.access, std::move(desktop.inserter) });
        model->applicationTracker = &desktop.tracker;
        desktop.tracker.start();
        model->attachOverlays(&overlay, nullptr);
        model->dictation().eventMonitors = &keys;
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
        permissions->setSpeechRecognitionStatus(permissions::AuthorizationStatus::authorized);
        model->onboarding().systemPermissions = permissions;
        model->account().accountEmail = std::string("ada@example.com");
        model->engines().cloudTranscriptionConsent = false;
        model->dictationSoundsEnabled = false;
    }

    void endDictationModel()
    {
        if (model) {
            model->attachOverlays(nullptr, nullptr);
            model->capture().dictationAudioSession.stop();
            model.reset();
        }
    }

    // Runs the main actor until `done` holds; a recogniser and a capture work on their own threads meanwhile.
    template <typename Condition>
    bool runUntil(Condition done)
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 3000 && !done(); ++i) {
            executor_.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    // The same with the main clock moving 20 ms a turn, for work that waits on its timers too.
    template <typename Condition>
    bool advanceUntil(Condition done)
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 3000 && !done(); ++i) {
            executor_.advance(20ms);
            executor_.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    std::shared_ptr<permissions::ScriptedSystemPermissions> permissions
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    appkit::Screens screens { std::vector<appkit::Screen> {
        { 1, "Écran intégré", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } } } };
    appkit::WindowRegistry windows;
    DictationOverlayController overlay { { defaults_, screens, windows, executor_, nullptr } };
    events::SimulatedDesktopEvents keys { executor_ };
    std::unique_ptr<LumoraModel> model;
};

} // namespace lumora::test
