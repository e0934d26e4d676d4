#pragma once

#include <memory>
#include <optional>

#include "app/AudioPlatform.hpp"
#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/foundation/ModelRegistry.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"
#include "support/LoopbackHub.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::test {

// A data folder of the test's own, the engine's hub client pointed at a loopback hub that serves the designed version 3
// bundle, and one microphone whose capture plays a recording; the hub settings are undone at the end.
struct ParakeetHubEnvironment {
    ParakeetHubEnvironment()
    {
        environment.set("XDG_DATA_HOME", dataFolder.path().string());
        for (auto const* name :
            { "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN", "https_proxy", "http_proxy" }) {
            environment.set(name, std::nullopt);
        }
        velquor::ModelRegistry::setBaseURL(hub.baseURL());
        velquor::ModelHub::setSessionConfiguration(hub.clientConfiguration());
        velquor::test::serveV3Bundle(hub);
        hardware->addDevice(audio::InMemoryAudioHardware::Device::make(1, "mic-1", "Micro", 1, { { 0, 0.8f } }));
        hardware->setDefaultInput(1);
    }

    ~ParakeetHubEnvironment()
    {
        velquor::ModelRegistry::setBaseURL(std::nullopt);
        velquor::ModelHub::setSessionConfiguration({});
    }

    // The audio of the application: the microphone above, each capture reading `recording` from its start.
    AudioPlatform audioPlatform(std::filesystem::path recording)
    {
        return { hardware, hardware,
            [this, recording] {
                auto made
                    = std::make_unique<audio::SourceAudioEngine>(std::make_shared<audio::FileAudioSource>(recording));
                engine = made.get();
                return made;
            },
            std::make_shared<speech::PocketSphinxSpeechFramework>() };
    }

    velquor::test::EnvironmentChanges environment;
    TemporaryFolder dataFolder { "parakeet-data" };
    LoopbackHub hub;
    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    audio::SourceAudioEngine* engine = nullptr; // the last capture's
};

} // namespace lumora::test
