#include "account/AccountServices.hpp"

#include "account/AccountState.hpp"
#include "account/BackendURL.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "diagnostics/BackendHealthCheck.hpp"
#include "dictation/EngineState.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;

// What is present on this machine, as the local choice reads it.
struct LocalEngines {
    bool parakeet = false; // P
    bool whisper = false; // W
    bool accurateWhisper = false; // L: W with the accurate variant
    bool modernSystem = false; // the newer speech interface exists
    bool modernAssets = false; // S, read only with the newer interface
};

// The best local engine; `appleSupportsLanguage` is asked only when nothing local is present.
std::optional<Provider> localChoice(LocalEngines const& e, std::function<bool()> const& appleSupportsLanguage)
{
    if (e.modernSystem) {
        if (!e.parakeet && !e.whisper && !e.modernAssets) {
            return appleSupportsLanguage() ? std::optional(Provider::appleSpeech) : std::nullopt;
        }
        if (e.accurateWhisper || (!e.parakeet && !e.modernAssets)) {
            return Provider::localWhisper;
        }
        return e.parakeet ? Provider::localParakeet : Provider::appleSpeech;
    }
    if (!e.parakeet && !e.whisper) {
        return appleSupportsLanguage() ? std::optional(Provider::appleSpeech) : std::nullopt;
    }
    if (e.accurateWhisper) {
        return Provider::localWhisper;
    }
    return e.parakeet ? Provider::localParakeet : Provider::localWhisper;
}

// Writes the flag and announces the write even when its value is unchanged.
void announceEvenIfUnchanged(LumoraModel& model, ui::Published<bool>& flag, bool value)
{
    bool const unchanged = *flag == value;
    flag = value;
    if (unchanged) {
        // Published stays silent on an equal value; its observers must still hear the refresh.
        flag.changed().emit(value);
        model.objectChanged().emit();
    }
}

} // namespace

bool EngineState::prefersParakeet(bool routedToParakeet, bool localParakeetAvailable, bool localWhisperAvailable,
    LocalWhisperModelVariant whisperVariant)
{
    if (!localParakeetAvailable) {
        return false;
    }
    if (routedToParakeet || !localWhisperAvailable) {
        return true;
    }
    return whisperVariant != LocalWhisperModelVariant::accurate;
}

bool EngineState::recordingPrefersParakeet()
{
    bool const routed = asrRoutingDecision().provider == Provider::localParakeet;
    return prefersParakeet(routed, *localParakeetAvailable, *localWhisperAvailable, *localWhisperModelVariant);
}

ASRRoutingDecision EngineState::asrRoutingDecision()
{
    model_.mainExecutor().assertCurrent();
    bool const consent = *cloudTranscriptionConsent;
    auto const preference = *asrProviderPreference;
    // Without a service that can serve, the cloud is neither chosen automatically nor worth a consent prompt: the
    // dictation starts on an engine of this machine rather than failing over to it after its first words.
    bool const cloud = cloudServiceCanServe();
    if (preference == ASRProviderPreference::cloudOnly) {
        return consent ? ASRRoutingDecision { Provider::cloudStreaming, false }
                       : ASRRoutingDecision { Provider::unavailable, cloud };
    }
    if (consent && cloud && preference == ASRProviderPreference::automatic) {
        return { Provider::cloudStreaming, false };
    }
    bool const modern = model_.capture().audioPlatform.modernSpeechFramework != nullptr;
    LocalEngines const engines { *localParakeetAvailable, *localWhisperAvailable,
        *localWhisperAvailable && *localWhisperModelVariant == LocalWhisperModelVariant::accurate, modern,
        modern && *modernSpeechAssetsReady };
    auto const local = localChoice(engines, [this] {
        return model_.capture().recognizer.supportsOnDeviceRecognition(
            localeIdentifier(*model_.library().languageMode));
    });
    if (local) {
        return { *local, false };
    }
    return { Provider::unavailable, cloud && preference == ASRProviderPreference::automatic };
}

bool EngineState::cloudServiceCanServe() const
{
    auto const& unavailableAt = *cloudServiceUnavailableAt;
    return cloudRecognizer.hasTranscriptionService()
        && (!unavailableAt || *unavailableAt != model_.defaults().stringForKey(backendURLDefaultsKey).value_or(""));
}

void EngineState::checkCloudService()
{
    model_.mainExecutor().assertCurrent();
    auto const* services = model_.account().accountServices();
    if (!services || !cloudRecognizer.hasTranscriptionService()) {
        return;
    }
    auto check = [](LumoraModel& model, AccountServices const& services, std::string address) -> Task<void> {
        auto state = co_await BackendHealthCheck::run(address, services.bundle, services.http, services.background);
        co_await resumeOn(model.mainExecutor());
        if (!state.backend) {
            co_return; // no answer says nothing of the service
        }
        if (!state.backend->services.openai) {
            model.engines().cloudServiceUnavailableAt = address;
        } else if (*model.engines().cloudServiceUnavailableAt == address) {
            model.engines().cloudServiceUnavailableAt = std::nullopt;
        }
    };
    cloudServiceCheck_ = spawn(model_.mainExecutor(),
        check(model_, *services, model_.defaults().stringForKey(backendURLDefaultsKey).value_or("")));
}

SpeechRecognitionProvider& EngineState::recognizerForCurrentRoute()
{
    switch (asrRoutingDecision().provider) {
    case Provider::localParakeet:
        return parakeetRecognizer;
    case Provider::localWhisper:
        return localWhisperRecognizer;
    case Provider::cloudStreaming:
        return cloudRecognizer;
    case Provider::appleSpeech:
        return appleSpeechRecognizer();
    case Provider::unavailable:
        break;
    }
    // Only the cloud was asked for: its own refusal says what to change, where "no local engine" would mislead.
    if (*asrProviderPreference == ASRProviderPreference::cloudOnly) {
        throw CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unavailable);
    }
    throw LocalWhisperError(LocalWhisperError::Kind::notInstalled);
}

SpeechRecognitionProvider& EngineState::appleSpeechRecognizer()
{
    model_.mainExecutor().assertCurrent();
    // Asked only to fill the recogniser's per-locale cache before it starts.
    (void)model_.capture().recognizer.supportsOnDeviceRecognition(localeIdentifier(*model_.library().languageMode));
    if (model_.capture().audioPlatform.modernSpeechFramework && *modernSpeechAssetsReady) {
        return model_.capture().modernRecognizer;
    }
    return model_.capture().recognizer;
}

std::string EngineState::recognitionLanguageIdentifier() const
{
    if (*model_.library().languageMode == LanguageMode::detect && model_.library().detectedLanguage->has_value()) {
        return **model_.library().detectedLanguage;
    }
    return localeIdentifier(*model_.library().languageMode);
}

void EngineState::refreshLocalEngineAvailability()
{
    model_.mainExecutor().assertCurrent();
    localWhisperRefresh_ = spawn(model_.mainExecutor(), refreshLocalWhisperAvailability());
    refreshParakeetAvailability();
}

Task<void> EngineState::refreshLocalWhisperAvailability()
{
    // The check hashes the model: the recogniser runs it on its pool and comes back to the main actor.
    bool const available
        = co_await localWhisperRecognizer.refreshAvailability(localeIdentifier(*model_.library().languageMode));
    announceEvenIfUnchanged(model_, localWhisperAvailable, available);
}

Task<void> EngineState::localEngineAvailabilityRefreshed()
{
    model_.mainExecutor().assertCurrent();
    // A cancelled refresh publishes nothing: there is nothing to wait for.
    if (localWhisperRefresh_ && !localWhisperRefresh_.isCancelled()) {
        co_await localWhisperRefresh_.join();
    }
}

void EngineState::refreshParakeetAvailability()
{
    model_.mainExecutor().assertCurrent();
    bool available = parakeetRecognizer.engine().isReady();
    if (!available) {
        try {
            auto const folder = velquor::MLModelConfigurationUtils::defaultModelsDirectory(velquor::Repo::parakeetV3);
            available = velquor::AsrModels::modelsExist(
                folder, velquor::AsrModelVersion::v3, velquor::ParakeetEncoderPrecision::int8);
        } catch (std::exception const&) {
            // No data folder to look in: the models cannot be there.
            available = false;
        }
    }
    announceEvenIfUnchanged(model_, localParakeetAvailable, available);
}

void EngineState::setCloudTranscriptionConsent(bool consent)
{
    model_.mainExecutor().assertCurrent();
    if (model_.account().teamPolicy->disableCloudTranscription) {
        model_.authorizationMessage = localizedText("policy.refusal.cloudTranscription", uiLanguageCode());
        return;
    }
    cloudTranscriptionConsent = consent;
    // Either may turn the consent off again.
    model_.applyManagedConfiguration();
    model_.account().enforceTeamPolicy();
    model_.library().saveLibrary();
}

} // namespace lumora
