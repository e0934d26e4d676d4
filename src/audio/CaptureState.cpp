/*
 * Builds the capture topic's parts from the audio platform and joins them: the session is given
 * the level meter and signal watch, and both recognisers get a callback that stops the session.
 * Members are initialised in the header's declaration order, so the session comes last.
 */
#include "audio/CaptureState.hpp"

#include "app/LumoraModel.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

// The parameter is moved into `audioPlatform` early, so the later initialisers must read the
// member.
CaptureState::CaptureState(LumoraModel& model, AudioPlatform audio, MainExecutor& mainExecutor)
    : ModelTopic(model)
    , audioPlatform(std::move(audio))
    , levelMeter(mainExecutor, mainExecutor.clock())
    , signalWatch(mainExecutor.clock())
    , recognizer(*audioPlatform.speechFramework, mainExecutor, [this] { dictationAudioSession.stop(); })
    , modernRecognizer(
          mainExecutor, [this] { dictationAudioSession.stop(); },
          [framework = audioPlatform.modernSpeechFramework](std::string const& localeIdentifier) {
              return ModernAppleSpeechRecognizer::makeDefaultBackend(framework.get(), localeIdentifier);
          })
    , dictationAudioSession({ audioPlatform.makeEngine, *audioPlatform.hardware, *audioPlatform.screens,
          mainExecutor.clock(), &levelMeter, &signalWatch })
{
}

CaptureState::~CaptureState() = default;

} // namespace lumora
