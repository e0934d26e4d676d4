// The cloud-to-local take-over: a cloud dictation whose open session gives no text while the user spoke and paused
// continues, unnoticed, on a local engine fed with the audio captured so far.
#include <cmath>

#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationAudioConsumer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/DictationTakeoverAudio.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;

constexpr std::chrono::milliseconds takeoverWatchPeriod { 200 };
constexpr double takeoverThresholdSeconds = 4.0;
constexpr double pcm16kBytesPerSecond = 32'000.0;

Logger const& takeoverLog()
{
    static Logger const logger("com.orvalin.desktop", "Dictation");
    return logger;
}

double secondsOf(std::chrono::nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }

// One measurement of the watch; `opened` is none while the cloud session has not opened.
struct TakeoverReading {
    std::optional<double> opened;
    double speech = 0;
    double pause = 0;
};

TakeoverReading readTakeoverSignals(LumoraModel& model)
{
    auto const now = model.mainExecutor().clock().uptime();
    TakeoverReading reading;
    auto const& gate = model.engines().cloudRecognizer.readinessGate();
    if (gate.isOpen && gate.openedAt) {
        reading.opened = secondsOf(now - *gate.openedAt);
    }
    reading.speech = static_cast<double>(model.dictation().dictationRelay->speechBytes()) / pcm16kBytesPerSecond;
    if (auto const last = model.capture().signalWatch.lastSpeechUptime()) {
        reading.pause = secondsOf(now - *last);
    }
    if (!std::isfinite(reading.pause)) {
        reading.pause = 0;
    }
    return reading;
}

bool takeoverIsDue(LumoraModel const& model, TakeoverReading const& reading, Provider fallback)
{
    return reading.opened && *model.engines().asrProviderPreference == ASRProviderPreference::automatic
        && fallback != Provider::cloudStreaming && fallback != Provider::unavailable
        && *reading.opened >= takeoverThresholdSeconds && reading.speech >= takeoverThresholdSeconds
        && reading.pause >= takeoverThresholdSeconds;
}

Task<void> takeoverWatch(std::weak_ptr<LumoraModel*> self, MainExecutor& main, Provider fallback)
{
    auto const recording = [&self] {
        auto const alive = self.lock();
        return alive && *(*alive)->dictation().isRecording;
    };
    while (recording()) {
        try {
            co_await sleepFor(main, takeoverWatchPeriod);
        } catch (CancelledError const&) {
            // A cancelled watch would otherwise spin through its sleeps until the recording ends.
            co_return;
        }
        if (!recording()) {
            co_return;
        }
        auto& model = **self.lock();
        if (model.dictation().firstRecognitionResultAt) {
            co_return; // the cloud answers
        }
        auto const reading = readTakeoverSignals(model);
        if (!takeoverIsDue(model, reading, fallback)) {
            continue;
        }
        auto const whole = [](double seconds) { return static_cast<std::int64_t>(seconds); };
        takeoverLog().notice(fmt::format("asr:takeover providerReady={}s speech={}s pause={}s",
            reading.opened ? std::to_string(whole(*reading.opened)) : std::string("nil"), whole(reading.speech),
            whole(reading.pause)));
        model.dictation().performLocalTakeover(fallback);
        co_return;
    }
}

} // namespace

Provider DictationState::takeoverEngine()
{
    model_.mainExecutor().assertCurrent();
    bool const parakeet = *model_.engines().localParakeetAvailable;
    bool const whisper = *model_.engines().localWhisperAvailable;
    bool const accurateWhisper
        = whisper && *model_.engines().localWhisperModelVariant == LocalWhisperModelVariant::accurate;
    bool const modernSystem = model_.capture().audioPlatform.modernSpeechFramework != nullptr;
    if (accurateWhisper) {
        return Provider::localWhisper;
    }
    if (parakeet) {
        return Provider::localParakeet;
    }
    if (modernSystem && *model_.engines().modernSpeechAssetsReady) {
        return Provider::appleSpeech;
    }
    if (whisper) {
        return Provider::localWhisper;
    }
    if (model_.capture().recognizer.supportsOnDeviceRecognition(localeIdentifier(*model_.library().languageMode))) {
        return Provider::appleSpeech;
    }
    return Provider::unavailable;
}

void DictationState::armTakeoverWatch(Provider fallback)
{
    model_.mainExecutor().assertCurrent();
    if (takeoverWatchdog) {
        takeoverWatchdog->cancel();
    }
    if (!takeoverBuffer) {
        takeoverWatchdog.reset();
        return;
    }
    auto watch = takeoverWatch(std::weak_ptr(dictationSelf_), model_.mainExecutor(), fallback);
    takeoverWatchdog = spawn(model_.mainExecutor(), std::move(watch));
}

void DictationState::performLocalTakeover(Provider to)
{
    model_.mainExecutor().assertCurrent();
    if (!takeoverBuffer) {
        return;
    }
    SpeechRecognitionProvider* const local
        = takeoverRecognizerOverride ? takeoverRecognizerOverride : recognizerFor(to);
    if (!local) {
        return;
    }
    auto const generation = dictationGeneration; // the local session belongs to the same dictation
    try {
        local->start(activeLocaleIdentifier, activeContextualStrings, sessionTextHandler(generation),
            sessionEndHandler(generation));
    } catch (...) {
        return; // the cloud session goes on with its buffer
    }
    // The local recogniser is running first, so that the hand-over under the relay's lock loses no frame.
    dictationRelay->handOver(*local);
    if (auto const id = model_.engines().cloudRecognizer.activeID()) {
        model_.engines().cloudRecognizer.endSession(*id);
    }
    takeoverBuffer.reset();
    activeRecognizer = local;
    recognitionProviderIdentifier = local->identifier();
    takeoverLog().notice("asr:bascule-locale");
}

bool DictationState::continueLocallyAfterCloudFailure(RecognitionOutcome const& outcome)
{
    model_.mainExecutor().assertCurrent();
    // The buffer exists only for an automatic dictation routed to the cloud with a local engine to fall back on.
    bool const finalizing = *dictationStatus == DictationStatus::phase(DictationStatus::Phase::finalizing);
    if (outcome.succeeded() || !takeoverBuffer || activeRecognizer != &model_.engines().cloudRecognizer
        || firstRecognitionResultAt || !text::trimmingWhitespaceAndNewlines(*transcript).empty()
        || (!*isRecording && !finalizing)) {
        return false;
    }
    performLocalTakeover(takeoverFallback_);
    if (activeRecognizer == &model_.engines().cloudRecognizer) {
        return false; // the local engine refused to start
    }
    takeoverWatchdog.reset();
    if (!*isRecording) {
        // Stopped already: the local engine has all the audio there is and finishes from it.
        activeRecognizer->stop();
        return true;
    }
    if (model_.capture().dictationAudioSession.isRunning()) {
        return true; // the microphone stayed open: the local engine goes on from the same capture
    }
    // The microphone was let go of after all: it opens again for the local engine, into the same recording.
    auto const preferred
        = model_.defaults().stringArrayForKey("orvalin.microphone-priority").value_or(std::vector<std::string> {});
    try {
        model_.capture().dictationAudioSession.start(preferred, activeRecognizer->requiredAudioFormats(),
            dictationAudioConsumer(dictationRelay, model_.library().dictationAudioStore));
    } catch (...) {
        activeRecognizer->stop(); // what was heard so far is still written
    }
    return true;
}

void DictationState::releaseHeldCloudCapture(bool continued)
{
    model_.mainExecutor().assertCurrent();
    if (std::exchange(cloudCaptureHeld_, false) && !(continued && *isRecording)) {
        model_.capture().dictationAudioSession.stop();
    }
}

SpeechRecognitionProvider* DictationState::recognizerFor(Provider provider)
{
    model_.mainExecutor().assertCurrent();
    switch (provider) {
    case Provider::appleSpeech:
        return &model_.engines().appleSpeechRecognizer();
    case Provider::localParakeet:
        return &model_.engines().parakeetRecognizer;
    case Provider::localWhisper:
        return &model_.engines().localWhisperRecognizer;
    case Provider::cloudStreaming:
        return &model_.engines().cloudRecognizer;
    case Provider::unavailable:
        break;
    }
    return nullptr;
}

} // namespace lumora
