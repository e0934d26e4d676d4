#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AudioPlatform.hpp"
#include "app/ModelTopic.hpp"
#include "audio/AudioInputDevice.hpp"
#include "audio/DictationAudioSession.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "audio/DictationSignalWatch.hpp"
#include "audio/ModernAppleSpeechRecognizer.hpp"
#include "audio/SpeechRecognizer.hpp"
#include "platform/ui/Observable.hpp"

namespace lumora {

class LumoraModel;
class MainExecutor;

// The microphones, the shared capture and the system recognisers it feeds: the model's capture topic. Main actor
// only, like the model that owns it.
class CaptureState : public ModelTopic {
public:
    // The capture and the system recognisers run on `audio`; their timers on the main executor's clock.
    CaptureState(LumoraModel& model, AudioPlatform audio, MainExecutor& mainExecutor);
    ~CaptureState();

    // --- Microphones ------------------------------------------------------------------------------
    ui::Published<std::vector<AudioInputDevice>> microphoneDevices { owner_, {} };
    ui::Published<std::vector<std::string>> microphoneOrder { owner_, {} };
    ui::Published<std::optional<std::string>> activeMicrophoneName { owner_, std::nullopt };

    // Lists the devices, drops unplugged ones from the saved priority order, and shows the saved order followed by
    // the default input and the other devices; names the microphone the next dictation will use.
    void refreshMicrophones();
    // Exchanges the device with the one `by` places away (clamped to the list), stores the whole order and refreshes.
    void moveMicrophone(std::string uid, std::int64_t by);

    // --- Shared capture and system recogniser (src/app/LumoraModel+Audio.cpp) ---------------------
    // Declared in this order so the capture stops before the recogniser it feeds is destroyed.
    AudioPlatform const audioPlatform;
    DictationLevelMeter levelMeter;
    DictationSignalWatch signalWatch;
    // The system recogniser (PocketSphinx here); releasing it stops the shared capture.
    SpeechRecognizer recognizer;
    // The recogniser on the newer system speech interface, with a backend per locale over
    // `audioPlatform.modernSpeechFramework` (none without it); releasing it also stops the shared capture.
    ModernAppleSpeechRecognizer modernRecognizer;
    // The process-wide microphone capture shared by dictation and meetings.
    DictationAudioSession dictationAudioSession;
};

} // namespace lumora
