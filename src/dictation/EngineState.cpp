#include "dictation/EngineState.hpp"

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "recognizers/local/VelquorParakeetEngine.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

// The capture is made after this topic, so the recognisers reach it through the model when they let go of it.
EngineState::EngineState(LumoraModel& model, MainExecutor& mainExecutor)
    : ModelTopic(model)
    , parakeetRecognizer(mainExecutor, VelquorParakeetEngine::create(), [this] { releaseSharedCapture(); })
    , localWhisperRecognizer(LocalWhisperRecognizer::Services {
          [this] { return recognizerWhisperManager(); },
          &mainExecutor,
          &pool_,
          [this] { releaseSharedCapture(); },
          nullptr,
          {},
      })
    , cloudRecognizer(&mainExecutor, [this] { releaseSharedCapture(); })
{
}

void EngineState::releaseSharedCapture() { model_.capture().dictationAudioSession.stop(); }

EngineState::~EngineState() = default;

} // namespace lumora
