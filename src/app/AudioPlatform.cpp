#include "app/AudioPlatform.hpp"

#include "platform/audio/InMemoryAudioHardware.hpp"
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

} // namespace lumora
