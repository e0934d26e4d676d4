// Installation and removal of the on-device engines from the settings. Main actor only.
#include "app/LumoraModel.hpp"

#include <exception>

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
bool EngineState::isOnDeviceRecognition()
{
    switch (asrRoutingDecision().provider) {
    case ASRRoutingDecision::Provider::localParakeet:
    case ASRRoutingDecision::Provider::localWhisper:
    case ASRRoutingDecision::Provider::appleSpeech:
        return true;
    case ASRRoutingDecision::Provider::cloudStreaming:
    case ASRRoutingDecision::Provider::unavailable:
        return false;
    }
    return false;
}

LocalWhisperModelManager& EngineState::whisperManager()
{
    if (!localWhisperManager) {
        localWhisperManager = std::make_shared<LocalWhisperModelManager>(
            files::ApplicationSupport::fromEnvironment().applicationFolder() / "LocalWhisper");
    }
    return *localWhisperManager;
}

void EngineState::installParakeetEngine()
{
    model_.mainExecutor().assertCurrent();
    if (*isInstallingParakeet || *model_.dictation().isRecording) {
        return;
    }
    isInstallingParakeet = true;
    parakeetMessage = std::string("Téléchargement du moteur Parakeet (Neural Engine)…");
    model_.insertion().startTransformTask(runParakeetInstallation());
}

Task<void> EngineState::runParakeetInstallation()
{
    std::exception_ptr failure;
    try {
        if (parakeetEnginePreparation) {
            co_await parakeetEnginePreparation();
        } else {
            co_await parakeetRecognizer.engine().prepare();
        }
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The engine's preparation ends on one of its own threads.
    co_await resumeOn(model_.mainExecutor());
    if (failure) {
        refreshParakeetAvailability();
        model_.recordErrorEvent(LocalUsageErrorCategory::engineInstall);
        parakeetMessage = describeException(failure, "Erreur inconnue.");
    } else {
        localParakeetAvailable = true;
        model_.dictation().prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::modelInstalled);
        parakeetMessage = std::string("Parakeet local est prêt. C’est le moteur hors-ligne par défaut.");
    }
    isInstallingParakeet = false;
}

void EngineState::installLocalWhisper()
{
    model_.mainExecutor().assertCurrent();
    if (*isInstallingLocalWhisper || *model_.dictation().isRecording) {
        return;
    }
    isInstallingLocalWhisper = true;
    localWhisperMessage = std::string("Téléchargement et vérification du moteur local…");
    model_.insertion().startTransformTask(
        runLocalWhisperInstallation(localeIdentifier(*model_.library().languageMode), *localWhisperModelVariant));
}

Task<void> EngineState::runLocalWhisperInstallation(std::string localeIdentifier, LocalWhisperModelVariant variant)
{
    std::optional<LocalWhisperModelManager::Installation> installation;
    std::exception_ptr failure;
    try {
        installation = co_await whisperManager().install(std::move(localeIdentifier), variant);
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        refreshLocalEngineAvailability();
        model_.recordErrorEvent(LocalUsageErrorCategory::engineInstall);
        localWhisperMessage = describeException(failure, "Erreur inconnue.");
    } else {
        localWhisperRecognizer.installation = std::move(installation);
        localWhisperAvailable = true;
        model_.dictation().prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::modelInstalled);
        localWhisperMessage = std::string("Whisper local est installé et sa signature a été vérifiée.");
    }
    isInstallingLocalWhisper = false;
}

void EngineState::removeLocalWhisper()
{
    model_.mainExecutor().assertCurrent();
    if (*model_.dictation().isRecording) {
        return;
    }
    try {
        whisperManager().removeInstallation();
    } catch (...) {
        localWhisperMessage = describeException(std::current_exception(), "Erreur inconnue.");
        return;
    }
    localWhisperRecognizer.installation.reset();
    refreshLocalEngineAvailability();
    localWhisperMessage
        = LocalizedCatalog::text("whisper.toast.removed", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

void EngineState::applyLocalWhisperModelVariant()
{
    model_.mainExecutor().assertCurrent();
    localWhisperRecognizer.variant = *localWhisperModelVariant;
    localWhisperRecognizer.installation.reset();
    refreshLocalEngineAvailability();
    model_.library().saveLibrary();
}

} // namespace lumora
