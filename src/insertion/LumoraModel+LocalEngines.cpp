// Installation and removal of the on-device engines from the settings. Main actor only.
#include "app/LumoraModel.hpp"

#include <exception>

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryState.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
bool LumoraModel::isOnDeviceRecognition()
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

LocalWhisperModelManager& LumoraModel::whisperManager()
{
    if (!localWhisperManager) {
        localWhisperManager = std::make_shared<LocalWhisperModelManager>(
            files::ApplicationSupport::fromEnvironment().applicationFolder() / "LocalWhisper");
    }
    return *localWhisperManager;
}

void LumoraModel::installParakeetEngine()
{
    mainExecutor().assertCurrent();
    if (*isInstallingParakeet || *isRecording) {
        return;
    }
    isInstallingParakeet = true;
    parakeetMessage = std::string("Téléchargement du moteur Parakeet (Neural Engine)…");
    startTransformTask(runParakeetInstallation());
}

Task<void> LumoraModel::runParakeetInstallation()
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
    if (failure) {
        refreshParakeetAvailability();
        recordErrorEvent(ErrorEventCategory::engineInstall);
        parakeetMessage = describeException(failure, "Erreur inconnue.");
    } else {
        localParakeetAvailable = true;
        prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::modelInstalled);
        parakeetMessage = std::string("Parakeet local est prêt. C’est le moteur hors-ligne par défaut.");
    }
    isInstallingParakeet = false;
}

void LumoraModel::installLocalWhisper()
{
    mainExecutor().assertCurrent();
    if (*isInstallingLocalWhisper || *isRecording) {
        return;
    }
    isInstallingLocalWhisper = true;
    localWhisperMessage = std::string("Téléchargement et vérification du moteur local…");
    startTransformTask(
        runLocalWhisperInstallation(localeIdentifier(*library().languageMode), *localWhisperModelVariant));
}

Task<void> LumoraModel::runLocalWhisperInstallation(std::string localeIdentifier, LocalWhisperModelVariant variant)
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
        recordErrorEvent(ErrorEventCategory::engineInstall);
        localWhisperMessage = describeException(failure, "Erreur inconnue.");
    } else {
        localWhisperRecognizer.installation = std::move(installation);
        localWhisperAvailable = true;
        prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::modelInstalled);
        localWhisperMessage = std::string("Whisper local est installé et sa signature a été vérifiée.");
    }
    isInstallingLocalWhisper = false;
}

void LumoraModel::removeLocalWhisper()
{
    mainExecutor().assertCurrent();
    if (*isRecording) {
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

void LumoraModel::applyLocalWhisperModelVariant()
{
    mainExecutor().assertCurrent();
    localWhisperRecognizer.variant = *localWhisperModelVariant;
    localWhisperRecognizer.installation.reset();
    refreshLocalEngineAvailability();
    library().saveLibrary();
}

} // namespace lumora
