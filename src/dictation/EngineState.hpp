#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ModelTopic.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "diagnostics/ASRRoutingDecision.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "platform/net/HttpClientConfiguration.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"
#include "recognizers/cloud/CloudTranscriptionSession.hpp"
#include "recognizers/local/LocalWhisperRecognizer.hpp"
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "runtime/ThreadPool.hpp"
#include "text/VoiceProfile.hpp"

namespace lumora {

class LumoraModel;
class MainExecutor;
class SpeechRecognitionProvider;
class LocalWhisperModelManager;

// The speech engines: recognition choices, the local and cloud recognisers, routing, and the installation of the
// local engines. The model's engine topic; main actor only, like the model that owns it.
class EngineState : public ModelTopic {
    // The Whisper installer's background work, and the Whisper recogniser's runs on a pool of their own, so that a
    // hung runtime holds no install or removal: declared before the recognisers, so they outlive them.
    ThreadPool pool_ { 2 };
    ThreadPool whisperPool_ { 2 };

public:
    // The recognisers run their sessions on `mainExecutor`; the model's capture need not exist yet.
    EngineState(LumoraModel& model, MainExecutor& mainExecutor);
    ~EngineState();

    // --- Speech engines and recognition choices ---------------------------------------------------
    ui::Published<ASRProviderPreference> asrProviderPreference { owner_, ASRProviderPreference::automatic };
    ui::Published<VoiceProfile> voiceProfile { owner_, VoiceProfile::speech };
    ui::Published<LocalWhisperModelVariant> localWhisperModelVariant { owner_, LocalWhisperModelVariant::balanced };
    ui::Published<bool> cloudTranscriptionConsent { owner_, true };
    ui::Published<bool> cloudConsentPromptPresented { owner_, false };
    // The user's choice; refused with the model's authorisation message while the organisation forbids the cloud.
    void setCloudTranscriptionConsent(bool consent);
    ui::Published<bool> localWhisperAvailable { owner_, false };
    ui::Published<bool> localParakeetAvailable { owner_, false };
    ui::Published<bool> modernSpeechAssetsReady { owner_, false };
    ui::Published<bool> isInstallingParakeet { owner_, false };
    ui::Published<std::optional<std::string>> parakeetMessage { owner_, std::nullopt };
    // The last installation, reinstallation or dictation of Parakeet failed in the engine; a success clears it.
    ui::Published<bool> parakeetFailed { owner_, false };
    ui::Published<bool> isInstallingLocalWhisper { owner_, false };
    ui::Published<std::optional<std::string>> localWhisperMessage { owner_, std::nullopt };
    ui::Published<bool> appleSpeechVerifiedInCurrentSession { owner_, false };

    // Asks, in a main-actor task, whether the newer system speech interface has the assets of the language mode's
    // locale, and publishes the answer in `modernSpeechAssetsReady` (false at once without that interface). Several
    // may run at once; the last to finish decides.
    void refreshModernSpeechAssets();
    // --- Engine routing ------------------------
    // Routing: src/dictation/LumoraModel+Routing.cpp.
    // The local and cloud recognisers beside the system ones; each is made once with the model.
    ParakeetSpeechRecognizer parakeetRecognizer;
    LocalWhisperRecognizer localWhisperRecognizer;
    CloudSpeechRecognizer cloudRecognizer;

    // The engine that dictates the next dictation from its first sample, given the account, the backend, the consent
    // and the engines present, recomputed from the published state at every call (the newer system recogniser
    // counts when `audioPlatform` has the newer speech interface). The cloud is chosen automatically only where its
    // service can serve (`cloudServiceCanServe`). Asks the system recogniser, through its per-locale cache, only
    // when no local engine is present. The pages that name the engine ask this.
    ASRRoutingDecision asrRoutingDecision();
    // A backend to ask for grants is set, and it was not found unable to give them.
    bool cloudServiceCanServe() const;
    // The backend address whose cloud transcription was found unable to serve: its health says the transcription
    // service is off, or it refused a grant as unavailable. None: not known to be unable. Another address, or a
    // health check saying the service is on, lifts it.
    ui::Published<std::optional<std::string>> cloudServiceUnavailableAt { owner_, std::nullopt };
    // Asks the backend's health, off the main actor, whether its transcription service is on, and notes the answer.
    void checkCloudService();
    // The recogniser of the decision; throws LocalWhisperError(notInstalled) when it is `unavailable`, or
    // CloudSpeechRecognitionError(unavailable) when only the cloud was asked for.
    SpeechRecognitionProvider& recognizerForCurrentRoute();
    // The on-device engine of a recording (an imported file, a meeting), among those installed: Parakeet when routing
    // chose it or when it is the only one; Whisper when it is the only one; with both, Parakeet unless the user asked
    // for Whisper's accurate model.
    static bool prefersParakeet(bool routedToParakeet, bool localParakeetAvailable, bool localWhisperAvailable,
        LocalWhisperModelVariant whisperVariant);
    // The same from the routing decision and the published engine state.
    bool recordingPrefersParakeet();
    // The newer system recogniser when its interface and assets are there, else the older one.
    SpeechRecognitionProvider& appleSpeechRecognizer();
    // The detected language in `detect` mode once one is known, else the language mode's locale identifier.
    std::string recognitionLanguageIdentifier() const;
    // Writes both engine flags, announcing each even when unchanged: Parakeet's at once, Whisper's from a main-actor
    // task once the recogniser has checked its installation off the main actor. A later refresh replaces an earlier.
    void refreshLocalEngineAvailability();
    // Ends when the Whisper refresh under way (if any) has published its flag.
    Task<void> localEngineAvailabilityRefreshed();
    // Ready engine, else the version 3 int8 models in the engine's default models folder.
    void refreshParakeetAvailability();
    // The route of the next dictation recognises on this device (Parakeet, Whisper or the system recogniser).
    bool isOnDeviceRecognition();
    // Installation and removal never start while recording; a second press during an installation does nothing.
    // Each reports in `parakeetMessage` or `localWhisperMessage`.
    void installParakeetEngine();
    // Downloads the whole bundle again beside the installed one, which it replaces once the new files load.
    void reinstallParakeetEngine();
    // The text a person is shown for a failed recognition (the engine's errors from the catalog, others as they are,
    // `fallback` without one); an engine failure marks Parakeet failed and refreshes its availability.
    std::string recognitionFailureMessage(std::exception_ptr const& failure, std::string fallback);
    void installLocalWhisper();
    void removeLocalWhisper();
    // After `localWhisperModelVariant` changed: the recogniser looks its installation up again for the new size.
    void applyLocalWhisperVariant();
    // The Parakeet preparation (none: the recogniser's engine) and the Whisper installer, which the Whisper recogniser
    // uses too (none: one over the application folder's "ASR", made at first use, with the bundle's key and runtime
    // team and the backend address from the settings).
    std::function<Task<void>()> parakeetEnginePreparation;
    std::shared_ptr<LocalWhisperModelManager> localWhisperManager;

private:
    // Stops the model's shared dictation capture, for a recogniser letting go of it.
    void releaseSharedCapture();
    // The cloud recogniser letting go of it: kept while the dictation may still hand the utterance over.
    void releaseCloudCapture();
    // The cloud recogniser's grant, from the signed-in account's backend, and its sockets' trust and mapping.
    Task<CloudTranscriptionSession> requestCloudGrant(
        std::string locale, std::vector<std::string> vocabulary, std::string profile, UUID requestID);
    net::HttpClientConfiguration cloudSocketConfiguration() const;
    bool cloudBackendConfigured() const;
    // The installer, made at first use; throws files::FileError without a home folder.
    std::shared_ptr<LocalWhisperModelManager> whisperManager();
    // The same for the recogniser, which finds nothing installed without one.
    std::shared_ptr<LocalWhisperModelManager> recognizerWhisperManager();
    Task<void> refreshLocalWhisperAvailability();
    void startParakeetInstallation(bool fresh);
    Task<void> runParakeetInstallation(bool fresh);
    Task<void> runLocalWhisperInstallation(std::string localeIdentifier, LocalWhisperModelVariant variant);
    Task<void> runLocalWhisperRemoval(std::shared_ptr<LocalWhisperModelManager> manager);

private:
    // Modern speech assets: refreshes under way, which reach the model only through this weak self.
    std::vector<TaskHandle> modernSpeechAssetsRefreshes_;
    std::shared_ptr<LumoraModel*> modernSpeechSelf_ = std::make_shared<LumoraModel*>(&model_);
    TaskHandle localWhisperRefresh_;
    // A removal runs: another removal and an installation do nothing until it ends.
    bool removingLocalWhisper_ = false;
    TaskHandle cloudServiceCheck_;
};

} // namespace lumora
