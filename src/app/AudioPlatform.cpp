#include "app/AudioPlatform.hpp"

#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/PulseAudioEngine.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseSystemAudioService.hpp"
#include "platform/audio/SourceAudioEngine.hpp"
#include "platform/speech/ModernSpeechFramework.hpp"
#include "platform/speech/PocketSphinxSpeechFramework.hpp"

namespace lumora {

AudioPlatform AudioPlatform::standard()
{
    auto const machine = std::make_shared<audio::InMemoryAudioHardware>();
    return {
        machine,
        machine,
        [] { return std::make_unique<audio::SourceAudioEngine>(nullptr); },
        std::make_shared<speech::PocketSphinxSpeechFramework>(),
        std::make_shared<speech::PlatformModernSpeechFramework>(),
    };
}

AudioPlatform AudioPlatform::thisDesktop()
{
    auto platform = standard();
    // A server that is not running yet is reached by the first capture after it starts, and until then a capture
    // is refused as having no sound server rather than no microphone.
    if (auto pulse = audio::PulseAudioHardware::connectWhenAvailable()) {
        platform.hardware = pulse;
        platform.makeEngine = [pulse] { return std::make_unique<audio::PulseAudioEngine>(pulse); };
        platform.systemAudio = std::make_shared<audio::PulseSystemAudioService>(pulse->connection());
    }
    return platform;
}

} // namespace lumora
