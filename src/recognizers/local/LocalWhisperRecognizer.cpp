/*
 * Carries a dictation from start() to its end handler. start() needs the installation an earlier
 * availability check cached, then spawns the partial loop and the time limit. Each pass of the
 * loop waits on the main actor, transcribes on the background executor and returns to the main
 * actor to update the window and the agreement. stop() closes the loop, takes the audio still
 * stored and either ends at once or posts a final run; both ways lead to finish(), the one place
 * that calls the end handler. Late results are stopped by the closed partial session, the
 * generation number and the weak alive_ pointer.
 */
#include "recognizers/local/LocalWhisperRecognizer.hpp"

#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/LocalWhisperPartialPacing.hpp"
#include "recognizers/local/LocalWhisperPartialSession.hpp"
#include "recognizers/local/LocalWhisperRuns.hpp"
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora {
namespace {

using RecognizerErrorKind = LocalWhisperError::Kind;
using RunKind = LocalWhisperRunSettings::Kind;

std::exception_ptr whisperError(RecognizerErrorKind kind) { return std::make_exception_ptr(LocalWhisperError(kind)); }

} // namespace

LocalWhisperRecognizer::LocalWhisperRecognizer()
    : LocalWhisperRecognizer(Services {})
{
}

// support() reads services_, so services_ has to be initialised before the two daemons; the
// declaration order of the members ensures it.
LocalWhisperRecognizer::LocalWhisperRecognizer(Services services)
    : services_(std::move(services))
    , daemon_(std::make_shared<LocalWhisperDaemon>(support(), services_.timing))
    , finalDaemon_(std::make_shared<LocalWhisperDaemon>(support(), services_.timing))
    , alive_(std::make_shared<LocalWhisperRecognizer*>(this))
{
}

LocalWhisperRecognizer::~LocalWhisperRecognizer()
{
    // Dropped first, so that a final result already posted finds nothing to lock. The destructor
    // belongs on the main actor, where those results run: alive_ holds only a raw pointer, and
    // destruction on another thread could come between the lock and its use.
    alive_.reset();
    // A hung request of any kind must not hold the pool's end, and the application's with it.
    daemon_->abortRequest();
    finalDaemon_->abortRequest();
    if (finalProcesses_) {
        finalProcesses_->close();
    }
    if (partialSession_) {
        partialSession_->close();
    }
}

std::shared_ptr<LocalWhisperDaemon> const& LocalWhisperRecognizer::daemonFor(int beamSize) const
{
    // A beam size of 1 runs on daemon_, one of 5 on finalDaemon_.
    return beamSize > 1 ? finalDaemon_ : daemon_;
}

LocalWhisperRuntimeSupport& LocalWhisperRecognizer::support() const
{
    return services_.support ? *services_.support : LocalWhisperRuntimeSupport::shared();
}

std::shared_ptr<LocalWhisperModelManager> LocalWhisperRecognizer::manager() const
{
    return services_.manager ? services_.manager() : nullptr;
}

std::exception_ptr LocalWhisperRecognizer::audioUnavailableError() const
{
    return whisperError(RecognizerErrorKind::audioInputUnavailable);
}

void LocalWhisperRecognizer::append(DictationAudioFrame const& frame) { activeStore_.append(frame.pcm16k); }

void LocalWhisperRecognizer::appendPCM16(PCMBytes const& bytes) { activeStore_.append(bytes); }

void LocalWhisperRecognizer::releaseCapture() const
{
    if (services_.releaseSharedCapture) {
        services_.releaseSharedCapture();
    }
}

std::string LocalWhisperRecognizer::runLanguage() const
{
    auto code = whisperLanguageCode(localeIdentifier_);
    // Only "auto" gives way to the pinned language. Once a pass of such a dictation has detected
    // "de", the later partial passes and the final run ask for "de" and no longer detect; a locale
    // with a code of its own ignores the pin.
    if (code == "auto") {
        if (auto pinned = pinnedLanguage()) {
            return std::move(*pinned);
        }
    }
    return code;
}

// --- Session --------------------------------------------------------------------------------------------------

void LocalWhisperRecognizer::start(std::string const& localeIdentifier,
    std::vector<std::string> const& contextualStrings, TextHandler onText, EndHandler onEnd)
{
    // Comes before the installation check, so a start that then throws has still ended the earlier
    // session, without calling its handlers.
    teardown(false);
    // The full check hashes up to 2 GB: a start trusts the cached installation once its files pass the quick check.
    auto const manager = this->manager();
    if (!verifiedInstallation || !manager || !services_.main || !manager->isStillValid(*verifiedInstallation)) {
        // Forgetting it makes the following starts fail too, until an availability check or
        // adoptInstallation() supplies an installation again.
        verifiedInstallation.reset();
        throw LocalWhisperError(RecognizerErrorKind::notInstalled);
    }
    auto store = std::make_shared<LocalAudioBufferStore>();
    activeStore_.replace(store);
    agreement_ = TranscriptAgreement {};
    window_.reset();
    installation_ = verifiedInstallation;
    localeIdentifier_ = localeIdentifier;
    prompt_ = whisperPrompt(contextualStrings, promptLimit);
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
    setPinnedLanguage(std::nullopt);
    stopping_ = false;
    active_ = true;
    // Raised before the limit task takes its copy. A final run or a timer of the former dictation
    // carries the lower number, and so cannot end this one.
    ++generation_;
    startPartialTranscription(std::move(store), *installation_);
    sessionLimitTask_ = spawn(*services_.main, stopAfterLimit(generation_));
}

Task<void> LocalWhisperRecognizer::stopAfterLimit(Generation generation)
{
    co_await sleepFor(*services_.main, sessionLimit);
    // The limit goes through the ordinary stop(), so a dictation that reaches 900 seconds still
    // gets its final transcription and its end handler.
    if (generation == generation_) {
        stop();
    }
}

void LocalWhisperRecognizer::stop()
{
    auto store = activeStore_.current();
    // A second stop() returns here while the final run is pending. active_ stays true until
    // finish(), so that a cancel in between can still end the session.
    if (!active_ || stopping_ || !installation_ || !store) {
        return;
    }
    stopping_ = true;
    // Closed before the audio is taken: a pass still running then returns without touching window_
    // or agreement_, which finish() needs as they stand now.
    stopPartialTranscription();
    releaseCapture();
    auto bytes = store->takeAll();
    // No final run for empty or quiet audio, nor when fewer than finalPassMinimumBytes lie beyond
    // the bytes the window retains. Text committed earlier then makes the dictation a success;
    // without any, it ends with noAudioCaptured.
    if (bytes.empty() || isQuietAudio(bytes)
        || bytes.size() < window_.retainedBytes + LocalPartialWindow::finalPassMinimumBytes) {
        if (!window_.committed.empty()) {
            // The empty string is a value, unlike nullopt: finish() calls the text handler only
            // when a text is present, and this is how the committed text gets delivered.
            finish(nullptr, std::string(), true);
        } else {
            finish(whisperError(RecognizerErrorKind::noAudioCaptured), std::nullopt, true);
        }
        return;
    }
    startFinalRun(std::move(bytes));
}

void LocalWhisperRecognizer::startFinalRun(std::vector<std::uint8_t> bytes)
{
    auto settings = LocalWhisperRunSettings::make(
        RunKind::final, runLanguage(), prompt_, voiceProfile == VoiceProfile::singing, support());
    // Kept in a member as well as in the posted work, so that teardown() and the destructor can
    // kill a one-shot process while the run blocks a background thread.
    finalProcesses_ = std::make_shared<LocalWhisperPartialSession>();
    auto* main = services_.main;
    // The work holds copies and shared pointers and never reads the recogniser, which may be
    // destroyed meanwhile. The support record is held by plain pointer and must outlive the run.
    services_.background->post(
        [main, alive = std::weak_ptr(alive_), generation = generation_, daemon = daemonFor(settings.beamSize),
            support = &support(), processes = finalProcesses_, installation = *installation_,
            settings = std::move(settings), timing = services_.timing, bytes = std::move(bytes)] {
            std::exception_ptr error;
            std::optional<std::string> text;
            try {
                auto const audio = normalizedRecognitionAudio(bytes);
                text = runFinalTranscription(
                    *daemon, audio, installation, settings, *support, *processes, timing.limit, timing.grace)
                           .text;
            } catch (...) {
                error = std::current_exception();
            }
            main->post([alive, generation, error, text = std::move(text)] {
                auto const self = alive.lock();
                // A result of an earlier dictation never finishes the current one.
                if (self && (*self)->generation_ == generation) {
                    (*self)->finish(error, error ? std::nullopt : text, true);
                }
            });
        });
}

// Ends the active session once; later calls return at the first test. A missing text skips the
// text handler and resets the agreement, and `deliver` decides whether the end handler is called.
void LocalWhisperRecognizer::finish(std::exception_ptr error, std::optional<std::string> text, bool deliver)
{
    if (!active_) {
        return;
    }
    active_ = false;
    stopPartialTranscription();
    sessionLimitTask_ = TaskHandle {};
    releaseCapture();
    finalProcesses_.reset();
    // The handlers move to locals and the session's fields are cleared before either is called, so
    // a handler may call start() at once without its new session being wiped here. The explicit
    // nullptr matters because a moved-from handler need not be empty.
    auto onText = std::move(onText_);
    auto onEnd = std::move(onEnd_);
    onText_ = nullptr;
    onEnd_ = nullptr;
    installation_.reset();
    activeStore_.replace(nullptr);
    if (text && onText) {
        // The final run's text goes through the agreement and follows what partial passes had
        // already committed, since its audio is only what the store still held.
        onText(joinedTranscript(window_.committed, agreement_.commit(*text)));
    } else {
        agreement_ = TranscriptAgreement {};
    }
    if (deliver && onEnd) {
        onEnd(error ? RecognitionOutcome::failure(error) : RecognitionOutcome::success());
    }
}

void LocalWhisperRecognizer::teardown(bool releaseSharedCapture)
{
    // Must precede finish(), which only lets go of the pointer and would leave a one-shot process
    // running.
    if (finalProcesses_) {
        finalProcesses_->close();
    }
    if (active_) {
        // Neither handler is called on this path. finish() releases the capture itself, so the
        // parameter counts only when no session is active.
        finish(nullptr, std::nullopt, false);
        return;
    }
    stopPartialTranscription();
    sessionLimitTask_ = TaskHandle {};
    if (releaseSharedCapture) {
        releaseCapture();
    }
    finalProcesses_.reset();
    installation_.reset();
    activeStore_.replace(nullptr);
    onText_ = nullptr;
    onEnd_ = nullptr;
    stopping_ = false;
}

// --- Partial results ------------------------------------------------------------------------------------------

void LocalWhisperRecognizer::startPartialTranscription(
    std::shared_ptr<LocalAudioBufferStore> store, LocalWhisperModelManager::Installation installation)
{
    // Leaves one loop at a time on the window and the agreement. Prompt and singing are fixed here
    // for the whole loop, while the language is worked out again for each pass.
    stopPartialTranscription();
    partialSession_ = std::make_shared<LocalWhisperPartialSession>();
    partialTranscriptionTask_ = spawn(*services_.main,
        partialLoop(std::move(store), std::move(installation), prompt_, voiceProfile == VoiceProfile::singing,
            partialSession_));
}

void LocalWhisperRecognizer::stopPartialTranscription()
{
    // Dropping the task alone would not interrupt a pass blocked on the background executor;
    // closing the session kills the process attached to it.
    if (partialSession_) {
        partialSession_->close();
        partialSession_.reset();
    }
    partialTranscriptionTask_ = TaskHandle {};
}

// Runs on the main actor but for the run itself; cancelling the task (the recogniser's end or its destruction)
// ends it at its next suspension, before it touches the recogniser again.
Task<void> LocalWhisperRecognizer::partialLoop(std::shared_ptr<LocalAudioBufferStore> store,
    LocalWhisperModelManager::Installation installation, std::string prompt, bool singing,
    std::shared_ptr<LocalWhisperPartialSession> session)
{
    // What a pass needs away from the main actor is held in locals and parameters, as the
    // recogniser may go while the run is under way.
    auto& main = *services_.main;
    auto& clock = main.clock();
    auto daemon = daemon_;
    auto& runtimeSupport = support();
    LocalWhisperPartialPacing pacing;
    for (;;) {
        co_await sleepFor(main, partialCadence);
        if (session->isClosed()) {
            co_return;
        }
        auto const bytes = store->data();
        auto const size = bytes.size();
        if (!pacing.allows(size, clock.uptime())) {
            continue;
        }
        auto const settings
            = LocalWhisperRunSettings::make(RunKind::partial, runLanguage(), prompt, singing, runtimeSupport);
        auto const started = clock.uptime();
        co_await resumeOn(*services_.background);
        std::optional<LocalWhisperTranscriptionResult> result;
        if (!isQuietAudio(bytes)) {
            try {
                result = runWithRetries(*daemon, normalizedRecognitionAudio(bytes), installation, settings,
                    runtimeSupport, true, session.get());
            } catch (...) {
                // A partial run that fails only delays the next one.
            }
        }
        co_await resumeOn(main);
        auto const ended = clock.uptime();
        // The session may have been closed during the run; its result then belongs to audio that
        // stop() has already taken over.
        if (session->isClosed()) {
            co_return;
        }
        if (!result || result->text.empty()) {
            // Quiet, failed and empty passes count as runs, or the same audio would be tried again
            // at each wake-up. A pass over 64,000 bytes from 10 s to 11.5 s allows the next one
            // from 13 s, once 88,000 bytes are there.
            pacing.ran(size, started, ended);
            continue;
        }
        if (result->detectedLanguage && whisperLanguageCode(localeIdentifier_) == "auto") {
            // Test and assignment share one lock, so the first detected language stays; a later
            // pass that detects another does not replace it.
            std::lock_guard const lock(pinnedLanguageLock);
            if (!pinnedLanguage_) {
                pinnedLanguage_ = result->detectedLanguage;
            }
        }
        auto const outcome = window_.partialStep(result->text, agreement_, *store);
        if (outcome.text && onText_) {
            onText_(*outcome.text);
        }
        if (outcome.committed) {
            pacing.committed();
        } else {
            pacing.ran(size, started, ended);
        }
    }
}

// --- Installation, prewarm and recording runs -----------------------------------------------------------------

bool LocalWhisperRecognizer::isAvailable(std::string const& localeIdentifier)
{
    auto const manager = this->manager();
    verifiedInstallation = manager ? manager->installation(localeIdentifier, variant) : std::nullopt;
    return verifiedInstallation.has_value();
}

Task<bool> LocalWhisperRecognizer::refreshAvailability(std::string localeIdentifier)
{
    auto manager = this->manager();
    if (!manager || !services_.main) {
        verifiedInstallation.reset();
        co_return false;
    }
    auto const wanted = variant;
    // Read before leaving: the pool may outlive the recogniser, and the check then ends on its cancelled task.
    auto* const main = services_.main;
    co_await resumeOn(*services_.background);
    auto found = manager->installation(localeIdentifier, wanted);
    co_await resumeOn(*main);
    // Returns without touching verifiedInstallation, since what was found belongs to the former
    // variant.
    if (variant != wanted) {
        co_return false; // the size changed meanwhile: that change looks the installation up again
    }
    verifiedInstallation = std::move(found);
    co_return verifiedInstallation.has_value();
}

void LocalWhisperRecognizer::adoptInstallation(std::optional<LocalWhisperModelManager::Installation> installation)
{
    verifiedInstallation = std::move(installation);
    // The runtime of the former files may be hung in a request, which would hold the shutdown.
    for (auto const& daemon : { daemon_, finalDaemon_ }) {
        daemon->abortRequest();
        if (services_.background) {
            services_.background->post([daemon] { daemon->shutdown(); });
        }
    }
}

void LocalWhisperRecognizer::prewarm()
{
    if (!verifiedInstallation || !services_.background) {
        return;
    }
    // The final run's process too: each dictation then finds both of its runtimes loaded.
    for (auto const kind : { RunKind::prewarm, RunKind::final }) {
        // Language and prompt come from the last start; before the first one they are those of
        // "en-US" and an empty prompt.
        auto const settings = LocalWhisperRunSettings::make(
            kind, runLanguage(), prompt_, voiceProfile == VoiceProfile::singing, support());
        if (kind == RunKind::final && daemonFor(settings.beamSize) == daemon_) {
            continue; // one process serves both
        }
        services_.background->post(
            [daemon = daemonFor(settings.beamSize), installation = *verifiedInstallation, settings] {
                try {
                    auto const held = daemon->lock();
                    daemon->ensureRunning(held, installation, settings.language, settings.prompt, settings.singing,
                        settings.modernAudio, settings.beamSize, settings.threads);
                } catch (...) {
                    // A runtime that cannot start now is started, or reported, by the next run.
                }
            });
    }
}

Task<std::string> LocalWhisperRecognizer::transcribe(std::vector<std::uint8_t> audio, std::string localeIdentifier)
{
    // Copied on the main actor before the switch. When there is none, the full check below runs on
    // the background executor, and what it finds serves this call only.
    auto installation = verifiedInstallation;
    auto manager = this->manager();
    if (!manager || !services_.main) {
        throw LocalWhisperError(RecognizerErrorKind::notInstalled);
    }
    auto const wanted = variant;
    auto daemon = daemon_;
    auto& runtimeSupport = support();
    std::exception_ptr failure;
    std::string text;
    auto* const main = services_.main;
    co_await resumeOn(*services_.background);
    try {
        if (!installation) {
            installation = manager->installation(localeIdentifier, wanted);
        }
        if (!installation) {
            throw LocalWhisperError(RecognizerErrorKind::notInstalled);
        }
        if (!isQuietAudio(audio)) {
            // The language comes from the argument and the prompt is empty, so a dictation's
            // pinned language and context never reach a recording.
            auto const settings = LocalWhisperRunSettings::make(
                RunKind::recording, whisperLanguageCode(localeIdentifier), {}, false, runtimeSupport);
            text = runWithRetries(
                *daemon, normalizedRecognitionAudio(audio), *installation, settings, runtimeSupport, false)
                       .text;
        }
    } catch (LocalWhisperError const& error) {
        // Audio the runtime hears nothing in is silence; any other failure is the run's, never an empty chunk.
        if (error.kind() != RecognizerErrorKind::noAudioCaptured) {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOn(*main);
    // Rethrown only after the return to the main actor, so that failures too reach the caller
    // there; a co_await inside a catch handler is not allowed, hence the stored exception.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return text;
}

std::optional<std::string> LocalWhisperRecognizer::pinnedLanguage() const
{
    std::lock_guard const lock(pinnedLanguageLock);
    return pinnedLanguage_;
}

void LocalWhisperRecognizer::setPinnedLanguage(std::optional<std::string> language)
{
    std::lock_guard const lock(pinnedLanguageLock);
    pinnedLanguage_ = std::move(language);
}

} // namespace lumora
