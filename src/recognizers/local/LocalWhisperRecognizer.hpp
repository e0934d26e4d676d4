#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/SpeechRecognitionProvider.hpp"
#include "audio/TranscriptAgreement.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "recognizers/local/LocalActiveAudioStore.hpp"
#include "recognizers/local/LocalPartialWindow.hpp"
#include "recognizers/local/LocalWhisperDaemon.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "text/VoiceProfile.hpp"

namespace lumora {

class Executor;
class LocalAudioBufferStore;
class LocalWhisperPartialSession;
class MainExecutor;

// The dictation recogniser on the local Whisper runtime: keeps the dictation's 16 kHz audio, re-transcribes it at most
// every 1.25 s to show and commit partial text, runs a final transcription after stop, and transcribes recorded audio
// for files and meetings. Session state lives on the main actor; runs go to the background executor and their results
// come back to the main actor, where a result of an earlier dictation is dropped. append() and appendPCM16() may run
// from any thread; the pinned language is read under its lock; everything else is the main actor's.
class LocalWhisperRecognizer final : public SpeechRecognitionProvider {
public:
    struct Services {
        // The installations' manager, asked on the main actor at each use so that the owner may replace it (none:
        // nothing is installed).
        std::function<std::shared_ptr<LocalWhisperModelManager>()> manager;
        MainExecutor* main = nullptr; // session state, handlers and timers, on its clock
        Executor* background = nullptr; // the runs: a thread pool
        std::function<void()> releaseSharedCapture; // stops the shared dictation capture
        LocalWhisperRuntimeSupport* support = nullptr; // none: the application's record
        LocalWhisperDaemon::Timing timing {};
    };

    static constexpr std::size_t promptLimit = 500;
    static constexpr std::chrono::nanoseconds partialCadence = std::chrono::milliseconds(1250);
    static constexpr std::chrono::nanoseconds sessionLimit = std::chrono::seconds(900);

    // Without services nothing is ever installed: look-ups find nothing and a start throws notInstalled.
    LocalWhisperRecognizer();
    explicit LocalWhisperRecognizer(Services services);
    ~LocalWhisperRecognizer() override;
    LocalWhisperRecognizer(LocalWhisperRecognizer const&) = delete;
    LocalWhisperRecognizer& operator=(LocalWhisperRecognizer const&) = delete;

    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return true; }
    DictationAudioFormats const& requiredAudioFormats() const override { return requiredAudioFormats_; }
    std::exception_ptr audioUnavailableError() const override;

    void append(DictationAudioFrame const& frame) override;
    void appendPCM16(PCMBytes const& bytes) override;
    // Ends a running session without delivery, then starts on the cached installation once its files and runtime
    // pass the quick check; otherwise forgets it and throws LocalWhisperError(notInstalled).
    void start(std::string const& localeIdentifier, std::vector<std::string> const& contextualStrings,
        TextHandler onText, EndHandler onEnd) override;
    void stop() override;
    void cancel() override { teardown(true); }

    // The full check of the installation for the locale and variant, kept in verifiedInstallation. Main actor; hashes
    // both files there, so the model goes through refreshAvailability().
    bool isAvailable(std::string const& localeIdentifier);
    // The same with the check on the background executor; continues on the main actor.
    Task<bool> refreshAvailability(std::string localeIdentifier);
    // An installation just installed (or none after a removal or a change of size): kept, and the runtime process
    // started with the former files is shut down.
    void adoptInstallation(std::optional<LocalWhisperModelManager::Installation> installation);
    // Starts the long-running runtimes of the next dictation's partial and final runs, in the background; failures
    // are ignored.
    void prewarm();
    // One recording or file chunk: its cleaned text, "" for quiet audio or audio the runtime hears nothing in. Throws
    // LocalWhisperError(notInstalled), and the run's own failure. Continues on the main actor.
    Task<std::string> transcribe(std::vector<std::uint8_t> audio, std::string localeIdentifier);

    // The language of a dictation in this locale: whisperLanguageCode(), or the pinned one when that is "auto".
    std::string runLanguage() const;

    LocalWhisperModelVariant variant = LocalWhisperModelVariant::balanced;
    VoiceProfile voiceProfile = VoiceProfile::speech;
    // The installation found by the last availability check or installation; none makes the next look-up search.
    std::optional<LocalWhisperModelManager::Installation> verifiedInstallation;

    // The first language the runtime detected in a dictation whose language is "auto"; cleared at each start.
    std::optional<std::string> pinnedLanguage() const;
    void setPinnedLanguage(std::optional<std::string> language);

private:
    using Generation = std::uint64_t;

    void teardown(bool releaseCapture);
    void finish(std::exception_ptr error, std::optional<std::string> text, bool deliver);
    void startPartialTranscription(
        std::shared_ptr<LocalAudioBufferStore> store, LocalWhisperModelManager::Installation installation);
    void stopPartialTranscription();
    Task<void> partialLoop(std::shared_ptr<LocalAudioBufferStore> store,
        LocalWhisperModelManager::Installation installation, std::string prompt, bool singing,
        std::shared_ptr<LocalWhisperPartialSession> session);
    void partialStep(std::string const& text, LocalAudioBufferStore& store);
    Task<void> stopAfterLimit(Generation generation);
    void startFinalRun(std::vector<std::uint8_t> bytes);
    void releaseCapture() const;
    LocalWhisperRuntimeSupport& support() const;
    std::shared_ptr<LocalWhisperModelManager> manager() const;

    // The process of a run's beam size: the runtime takes it at launch, so the final run's wider beam has its own
    // long-running process beside the one of the partial, recording and prewarm runs, and neither restarts the other.
    std::shared_ptr<LocalWhisperDaemon> const& daemonFor(int beamSize) const;

    Services services_;
    std::shared_ptr<LocalWhisperDaemon> daemon_;
    std::shared_ptr<LocalWhisperDaemon> finalDaemon_;
    // Handed weakly to work posted back to the main actor, which is dropped once the recogniser is gone.
    std::shared_ptr<LocalWhisperRecognizer*> alive_;

    LocalActiveAudioStore activeStore_;
    TranscriptAgreement agreement_;
    LocalPartialWindow window_;
    std::optional<LocalWhisperModelManager::Installation> installation_; // of the running dictation
    std::string localeIdentifier_ = "en-US";
    std::string prompt_;
    TextHandler onText_;
    EndHandler onEnd_;
    std::shared_ptr<LocalWhisperPartialSession> finalProcesses_; // the final run's one-shot processes
    bool active_ = false;
    bool stopping_ = false;
    Generation generation_ = 0; // the dictation that results belong to
    TaskHandle sessionLimitTask_;
    TaskHandle partialTranscriptionTask_;
    std::shared_ptr<LocalWhisperPartialSession> partialSession_;

    mutable std::mutex pinnedLanguageLock; // guards: pinnedLanguage_
    std::optional<std::string> pinnedLanguage_;

    std::string const identifier_ = "localWhisper";
    DictationAudioFormats const requiredAudioFormats_;
};

} // namespace lumora
