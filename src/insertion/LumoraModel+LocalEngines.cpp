// Installation and removal of the on-device engines from the settings. Main actor only.
#include "app/LumoraModel.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "account/BackendURL.hpp"
#include "app/EngineFailureText.hpp"
#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/files/FileError.hpp"
#include "platform/net/HttpClient.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {
namespace {

// Installs, downloads again and removes the on-device recognition engines, and tells the settings
// how it went. An entry point refuses to start while a conflicting operation or a recording runs,
// sets a busy flag and hands a coroutine to the insertion state's transform tasks. The coroutine
// does the long work, then updates recognizer, availability and message and clears the flag.
// Failures are held as exception pointers and turned into text, with a generic description when no
// engine text fits. The Whisper manager is created on first use and shared by installation,
// removal and the recognizer.
std::string installFailureMessage(std::exception_ptr const& failure, bool bundleOnDisk = false)
{
    return engineFailureText(failure, uiLanguageCode(), bundleOnDisk)
        .value_or(describeException(failure, "Erreur inconnue."));
}

} // namespace

// Follows the current routing decision, so the answer can change with it. Apple's speech
// recognizer counts as on-device here, and an unavailable provider does not.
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
    // Reached only by a provider without a case above. Leaving out a default lets the compiler
    // warn when an enumerator is added and not handled.
    return false;
}

namespace {

// The bundle beside the executable, read afresh: the manager asks its providers on its pool thread, where only the
// bundle and the user defaults may be read.
std::optional<BundleInfo> installedBundle()
{
    // A bundle that cannot be loaded becomes an empty result, so the providers report a missing
    // value instead of throwing on the pool thread.
    try {
        return BundleInfo::loadDefault();
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// The three callbacks are matched to the fields by position: public key, backend address, team
// identifier. They share one return type, so swapping them would still compile. The second holds a
// reference to the defaults, which must therefore outlive the manager.
LocalWhisperModelManager::Providers whisperProviders(UserDefaults& defaults)
{
    return {
        []() -> std::optional<std::string> {
            auto const bundle = installedBundle();
            auto const key = bundle ? bundle->stringForKey("ASRModelPublicKey") : std::nullopt;
            // A missing bundle and a bundle without the key end the same way, with no key.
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
            // The address stored in the defaults is passed through the validation together with
            // the bundle, not handed to the manager as it stands.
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
    // Assigned only once construction succeeds. If finding the data folder throws, the pointer
    // stays empty and the next call tries again.
    if (!localWhisperManager) {
        localWhisperManager = std::make_shared<LocalWhisperModelManager>(
            files::ApplicationSupport::fromEnvironment().applicationFolder() / "ASR", net::HttpClient::create({}),
            whisperProviders(model_.defaults()), model_.mainExecutor(), pool_);
    }
    return localWhisperManager;
}

// Turns the missing folder into a null manager for callers that can go on without one; other
// exceptions still pass through. Installation and removal call whisperManager directly, because
// they have to show the error.
std::shared_ptr<LocalWhisperModelManager> EngineState::recognizerWhisperManager()
{
    try {
        return whisperManager();
    } catch (files::FileError const&) {
        return nullptr; // no data folder: nothing can be installed
    }
}

void EngineState::installParakeetEngine() { startParakeetInstallation(false); }

void EngineState::reinstallParakeetEngine() { startParakeetInstallation(true); }

void EngineState::startParakeetInstallation(bool fresh)
{
    model_.mainExecutor().assertCurrent();
    // Refused during a recording as well as during another installation, and without any message.
    if (*isInstallingParakeet || *model_.dictation().isRecording) {
        return;
    }
    // Set before the task starts, so a second request is turned away by the check above.
    isInstallingParakeet = true;
    parakeetMessage = localizedText(
        fresh ? "settings.localEngine.parakeetRedownloading" : "settings.localEngine.parakeetDownloading",
        uiLanguageCode());
    model_.insertion().startTransformTask(runParakeetInstallation(fresh));
}

Task<void> EngineState::runParakeetInstallation(bool fresh)
{
    // A handler cannot contain co_await, so the exception is stored here and dealt with after the
    // return to the main executor.
    std::exception_ptr failure;
    try {
        // When set, this function replaces both engine calls, and the choice between reinstalling
        // and preparing no longer matters.
        if (parakeetEnginePreparation) {
            co_await parakeetEnginePreparation();
        } else if (fresh) {
            co_await parakeetRecognizer.engine().reinstall();
        } else {
            co_await parakeetRecognizer.engine().prepare();
        }
    } catch (CancelledError const&) {
        // Cancellation is passed on, so it is not recorded or shown as a failed installation.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The engine's preparation ends on one of its own threads.
    co_await resumeOn(model_.mainExecutor());
    if (failure) {
        refreshParakeetAvailability();
        model_.recordErrorEvent(LocalUsageErrorCategory::engineInstall);
        parakeetFailed = true;
        // Whether the engine is on disk is looked up after the failure and goes into the choice of
        // text.
        parakeetMessage = installFailureMessage(failure, parakeetRecognizer.engine().isInstalled());
    } else {
        parakeetFailed = false;
        // Set ahead of the prewarm, which is told that a model has just been installed.
        localParakeetAvailable = true;
        model_.dictation().prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::modelInstalled);
        parakeetMessage = localizedText("settings.localEngine.parakeetReady", uiLanguageCode());
    }
    isInstallingParakeet = false;
}

// Gives the text for a failed recognition and, as a side effect, may mark the engine as failed in
// the settings. The fallback goes into the general description and is used when there is no engine
// text for the error; the settings stay untouched then.
std::string EngineState::recognitionFailureMessage(std::exception_ptr const& failure, std::string fallback)
{
    model_.mainExecutor().assertCurrent();
    auto const& engine = parakeetRecognizer.engine();
    auto text = engineFailureText(failure, uiLanguageCode(), engine.isInstalled());
    if (!text) {
        return describeException(failure, std::move(fallback));
    }
    // With an engine that is ready, the error concerns this recognition alone, so the engine's
    // state is left as it is.
    if (!engine.isReady()) {
        // The engine's load failed: the settings say so, with the action that repairs it.
        parakeetFailed = true;
        parakeetMessage = *text;
        refreshParakeetAvailability();
    }
    // The text may be moved out now, since the settings message above took a copy.
    return std::move(*text);
}

void EngineState::installLocalWhisper()
{
    model_.mainExecutor().assertCurrent();
    // Removal is checked too, since installing and removing work through the same manager.
    if (*isInstallingLocalWhisper || removingLocalWhisper_ || *model_.dictation().isRecording) {
        return;
    }
    isInstallingLocalWhisper = true;
    localWhisperMessage = localizedText("whisper.install.downloading", uiLanguageCode());
    // Language and variant are read now and passed by value, so changing the settings during the
    // download does not affect this installation.
    model_.insertion().startTransformTask(
        runLocalWhisperInstallation(localeIdentifier(*model_.library().languageMode), *localWhisperModelVariant));
}

Task<void> EngineState::runLocalWhisperInstallation(std::string localeIdentifier, LocalWhisperModelVariant variant)
{
    std::optional<LocalWhisperModelManager::Installation> installation;
    std::exception_ptr failure;
    try {
        // The manager is fetched inside the try, so a missing data folder is reported like any
        // other failed installation.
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
        // The recognizer takes over the installation before the prewarm is asked for, so the
        // prewarm does not meet the old state.
        localWhisperRecognizer.adoptInstallation(std::move(installation));
        localWhisperAvailable = true;
        model_.dictation().prewarmLocalEngines(ModelPrewarmPolicy::PrewarmTrigger::modelInstalled);
        localWhisperMessage = localizedText("whisper.install.verified", uiLanguageCode());
    }
    isInstallingLocalWhisper = false;
}

void EngineState::removeLocalWhisper()
{
    model_.mainExecutor().assertCurrent();
    if (*model_.dictation().isRecording || *isInstallingLocalWhisper || removingLocalWhisper_) {
        return;
    }
    // Fetched before the busy flag is set: if this fails, the message is shown and there is no
    // flag to undo.
    std::shared_ptr<LocalWhisperModelManager> manager;
    try {
        manager = whisperManager();
    } catch (...) {
        localWhisperMessage = describeException(std::current_exception(), "Erreur inconnue.");
        return;
    }
    removingLocalWhisper_ = true;
    model_.insertion().startTransformTask(runLocalWhisperRemoval(std::move(manager)));
}

// Holding its own shared pointer keeps the manager alive while the files are deleted on the pool.
Task<void> EngineState::runLocalWhisperRemoval(std::shared_ptr<LocalWhisperModelManager> manager)
{
    auto& main = model_.mainExecutor();
    std::exception_ptr failure;
    // Up to 2 GB of files: deleted on the installer's pool, never on the main actor.
    co_await resumeOn(pool_);
    try {
        manager->removeInstallation();
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag, recognizer and message belong to the main actor, so the coroutine returns there
    // before touching them, after a failure too.
    co_await resumeOn(main);
    // Cleared before the outcome is examined, so both paths allow the next installation or
    // removal.
    removingLocalWhisper_ = false;
    if (failure) {
        localWhisperMessage = describeException(failure, "Erreur inconnue.");
        co_return;
    }
    // The recognizer lets go of the deleted files first; the refresh then determines what is
    // available.
    localWhisperRecognizer.adoptInstallation(std::nullopt);
    refreshLocalEngineAvailability();
    localWhisperMessage
        = LocalizedCatalog::text("whisper.toast.removed", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

void EngineState::applyLocalWhisperVariant()
{
    model_.mainExecutor().assertCurrent();
    localWhisperRecognizer.variant = *localWhisperModelVariant;
    // Drops the installation adopted for the previous variant, so it is not used under the new one
    // while availability is worked out again.
    localWhisperRecognizer.adoptInstallation(std::nullopt);
    refreshLocalEngineAvailability();
    model_.library().saveLibrary();
}

} // namespace lumora
