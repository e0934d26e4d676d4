// Installation and removal of the on-device engines from the settings. Main actor only.
#include "app/LumoraModel.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "account/BackendURL.hpp"
#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/files/FileError.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/net/HttpError.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// A download that never reached its server: what the person can check, in place of the transport's words.
std::optional<std::string> unreachableServerMessage(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (net::HttpError const& error) {
        switch (error.kind()) {
        case net::HttpError::Kind::nameNotResolved:
        case net::HttpError::Kind::cannotConnect:
            return localizedText("desktop.install.unreachable", uiLanguageCode());
        case net::HttpError::Kind::timedOut:
            return localizedText("desktop.install.timedOut", uiLanguageCode());
        default:
            return std::nullopt;
        }
    } catch (velquor::DownloadError const& error) {
        return error.underlying() ? unreachableServerMessage(error.underlying()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::string installFailureMessage(std::exception_ptr const& failure)
{
    return unreachableServerMessage(failure).value_or(describeException(failure, "Erreur inconnue."));
}

} // namespace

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

namespace {

// The bundle beside the executable, read afresh: the manager asks its providers on its pool thread, where only the
// bundle and the user defaults may be read.
std::optional<BundleInfo> installedBundle()
{
    try {
        return BundleInfo::loadDefault();
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

LocalWhisperModelManager::Providers whisperProviders(UserDefaults& defaults)
{
    return {
        []() -> std::optional<std::string> {
            auto const bundle = installedBundle();
            auto const key = bundle ? bundle->stringForKey("ASRModelPublicKey") : std::nullopt;
            if (!key) {
                return std::nullopt;
            }
            try {
                return crypto::Base64::decode(*key);
            } catch (crypto::CryptoError const&) {
                return std::nullopt; // a damaged key verifies nothing
            }
        },
        [&defaults]() -> std::optional<std::string> {
            auto const bundle = installedBundle();
            if (!bundle) {
                return std::nullopt;
            }
            return validatedBackendURL(defaults.stringForKey(backendURLDefaultsKey), *bundle);
        },
        []() -> std::optional<std::string> {
            auto const bundle = installedBundle();
            return bundle ? bundle->stringForKey("ASRRuntimeTeamIdentifier") : std::nullopt;
        },
    };
}

} // namespace

std::shared_ptr<LocalWhisperModelManager> EngineState::whisperManager()
{
    if (!localWhisperManager) {
        localWhisperManager = std::make_shared<LocalWhisperModelManager>(
            files::ApplicationSupport::fromEnvironment().applicationFolder() / "ASR", net::HttpClient::create({}),
            whisperProviders(model_.defaults()), model_.mainExecutor(), pool_);
    }
    return localWhisperManager;
}

std::shared_ptr<LocalWhisperModelManager> EngineState::recognizerWhisperManager()
{
    try {
        return whisperManager();
    } catch (files::FileError const&) {
        return nullptr; // no data folder: nothing can be installed
    }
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
        parakeetMessage = installFailureMessage(failure);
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
        installation = co_await whisperManager()->install(std::move(localeIdentifier), variant);
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        refreshLocalEngineAvailability();
        model_.recordErrorEvent(LocalUsageErrorCategory::engineInstall);
        localWhisperMessage = installFailureMessage(failure);
    } else {
        // A refresh that looked before the promotion would undo the adoption.
        localWhisperRefresh_.cancel();
        localWhisperRecognizer.adoptInstallation(std::move(installation));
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
        whisperManager()->removeInstallation();
    } catch (...) {
        localWhisperMessage = describeException(std::current_exception(), "Erreur inconnue.");
        return;
    }
    localWhisperRecognizer.adoptInstallation(std::nullopt);
    refreshLocalEngineAvailability();
    localWhisperMessage
        = LocalizedCatalog::text("whisper.toast.removed", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

void EngineState::applyLocalWhisperVariant()
{
    model_.mainExecutor().assertCurrent();
    localWhisperRecognizer.variant = *localWhisperModelVariant;
    localWhisperRecognizer.adoptInstallation(std::nullopt);
    refreshLocalEngineAvailability();
    model_.library().saveLibrary();
}

} // namespace lumora
