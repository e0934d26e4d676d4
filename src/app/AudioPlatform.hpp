#pragma once

#include "audio/DictationAudioSession.hpp"
#include "platform/audio/AudioHardware.hpp"
#include "platform/audio/SystemAudioService.hpp"
#include "platform/speech/ModernSpeechFramework.hpp"
#include "platform/speech/SpeechFramework.hpp"

#include <memory>

namespace lumora {

// What the model's dictation capture and system recogniser run on: the device list and screens, the engine each
// capture opens, and the system speech framework. Tests give scripted ones.
struct AudioPlatform {
    std::shared_ptr<audio::AudioHardware const> hardware;
    std::shared_ptr<audio::ScreenInventory const> screens;
    DictationAudioSession::EngineFactory makeEngine;
    std::shared_ptr<speech::SpeechFramework> speechFramework;
    // The newer system speech interface; null where there is none (its recogniser then has no backend and its
    // assets never count as ready).
    std::shared_ptr<speech::ModernSpeechFramework> modernSpeechFramework = nullptr;
    // What a meeting records the system audio from; null where nothing can (a meeting then has no display).
    std::shared_ptr<audio::SystemAudioService> systemAudio = nullptr;

    // This machine: no enumerable input devices and no screens, an engine without input (a capture then fails to
    // start and dictation reports the microphone unavailable), and PocketSphinx, whose model loads at the launch
    // prewarm or the first recognition, with the newer interface whose assets cannot be installed here. Does no I/O.
    static AudioPlatform standard();
    // The microphones of the desktop's PulseAudio (or PipeWire) server and the monitor of its default output,
    // reached whenever one answers, and PocketSphinx as above.
    static AudioPlatform thisDesktop();
};

} // namespace lumora
