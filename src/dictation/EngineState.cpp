#include "dictation/EngineState.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/BackendURL.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/cloud/CloudTranscriptionSessionClient.hpp"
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
          &whisperPool_,
          [this] { releaseSharedCapture(); },
          nullptr,
          {},
      })
    , cloudRecognizer(CloudSpeechRecognizer::Services {
          &mainExecutor,
          [this] { releaseCloudCapture(); },
          [this](std::string locale, std::vector<std::string> vocabulary, std::string profile, UUID requestID) {
              return requestCloudGrant(std::move(locale), std::move(vocabulary), std::move(profile), requestID);
          },
          [this] { return cloudSocketConfiguration(); },
          [this] { return cloudBackendConfigured(); },
      })
{
}

// Made for each request, so that the backend address and the session are read anew.
Task<CloudTranscriptionSession> EngineState::requestCloudGrant(
    std::string locale, std::vector<std::string> vocabulary, std::string profile, UUID requestID)
{
    auto const* services = model_.account().accountServices();
    if (!services) {
        throw CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unauthenticated);
    }
    CloudTranscriptionSessionClient const client(
        services->backendEnvironment(model_.defaults()), model_.mainExecutor());
    auto const address = model_.defaults().stringForKey(backendURLDefaultsKey).value_or("");
    try {
        co_return co_await client.createSession(
            std::move(locale), std::move(vocabulary), std::move(profile), requestID);
    } catch (CloudSpeechRecognitionError const& error) {
        // The next dictations start on this machine's engine instead of waiting for this refusal again.
        using Kind = CloudSpeechRecognitionError::Kind;
        if (error.kind() == Kind::unavailable || error.kind() == Kind::serviceUnavailable) {
            cloudServiceUnavailableAt = address;
        }
        throw;
    }
}

// The realtime service is trusted and reached as the backend is.
net::HttpClientConfiguration EngineState::cloudSocketConfiguration() const
{
    auto const* services = model_.account().accountServices();
    return services ? services->http.configuration() : net::HttpClientConfiguration {};
}

// A grant request gets past the backend address only with a valid one in the settings.
bool EngineState::cloudBackendConfigured() const
{
    auto const* services = model_.account().accountServices();
    return services
        && validatedBackendURL(model_.defaults().stringForKey(backendURLDefaultsKey), services->bundle).has_value();
}

void EngineState::releaseSharedCapture() { model_.capture().dictationAudioSession.stop(); }

// A capture closed and opened again loses what is said in between, and the recogniser taking over would get the
// utterance from two captures: the microphone stays open until the dictation has decided on the session's end.
void EngineState::releaseCloudCapture()
{
    auto& dictation = model_.dictation();
    bool const mayTakeOver = dictation.takeoverBuffer && *dictation.isRecording
        && *dictation.dictationStatus != DictationStatus::phase(DictationStatus::Phase::finalizing);
    if (mayTakeOver) {
        dictation.holdCloudCapture();
    } else {
        releaseSharedCapture();
    }
}

EngineState::~EngineState() = default;

} // namespace lumora
