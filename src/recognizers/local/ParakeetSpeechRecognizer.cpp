/*
 * Recognises dictated speech with the local Parakeet engine, showing partial texts while audio
 * comes in and a final text after stop. Appended audio gathers in the active buffer; partialLoop
 * transcribes it again and again on the background executor, and the window and agreement turn
 * each result into the text to show. stop() takes the remaining audio and starts finalPass when
 * the window asks for one. A dictation that was started ends through finish(), which delivers the
 * last text and then the outcome. The state belongs to the main executor: tasks copy what they
 * need before they leave it and compare generations or flags after they return.
 */
#include "recognizers/local/ParakeetSpeechRecognizer.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstring>

#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "recognizers/local/ParakeetError.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/SleepFor.hpp"
#include "runtime/ThreadPool.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The pause before each look at the buffer, whether or not the last look led to a pass.
constexpr auto partialPause = 400ms;
constexpr std::size_t partialMinimumBytes = 32'000; // 1 s
constexpr std::size_t partialMinimumGrowthBytes = 24'000; // 0.75 s
constexpr std::chrono::nanoseconds partialPauseCap = 8s;
constexpr auto sessionLimitDuration = 900s;
constexpr int sampleRate = 16'000;

Executor& recognizerPool()
{
    // Shared by the recognisers that were given no background executor of their own.
    static ThreadPool pool(2);
    return pool;
}

// For text that is all blanks the first search ends at the end and the second at the beginning, so
// the comparison yields an empty string. isspace needs the unsigned char, as bytes above 127 could
// otherwise be negative.
std::string trimmed(std::string_view text)
{
    auto const blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto const first = std::find_if_not(text.begin(), text.end(), blank);
    auto const last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

static_assert(std::endian::native == std::endian::little, "samples are read and written in place as little-endian");

// memcpy because the bytes need not be aligned for 16-bit reads.
std::int16_t littleEndianSample(std::uint8_t const* bytes, std::size_t index)
{
    std::int16_t sample = 0;
    std::memcpy(&sample, bytes + 2 * index, sizeof sample);
    return sample;
}

// floatSamples(normalizedRecognitionAudio(pcm16)) without the gained copy of the audio: the gain depends on the peak
// alone, so the gain itself works out the gained float of every level within the peak, and each sample looks its
// float up. Audio the gain leaves alone is converted directly.
std::vector<float> engineSamples(std::span<std::uint8_t const> pcm16, RecognitionAudioLevels const& measured)
{
    auto const count = pcm16.size() / 2;
    auto const* __restrict bytes = pcm16.data();
    // The levels must have been measured on this same audio, since a louder sample would read
    // outside the table. A peak of 1000 gives the levels -1000 to 1000, 2001 entries; a peak of
    // 32768 is cut to 32767 on the positive side, the largest 16-bit value.
    auto const lowest = static_cast<std::int16_t>(-std::min(measured.peak, 32768));
    auto const highest = static_cast<std::int16_t>(std::min(measured.peak, 32767));
    std::vector<std::int16_t> levels(static_cast<std::size_t>(highest - lowest + 1));
    for (std::size_t k = 0; k < levels.size(); ++k) {
        levels[k] = static_cast<std::int16_t>(lowest + static_cast<int>(k));
    }
    std::span const levelBytes(reinterpret_cast<std::uint8_t const*>(levels.data()), 2 * levels.size());
    auto const gained = normalizedRecognitionAudio(levelBytes);
    // Unchanged levels mean that the gain does nothing to this audio, so the table is not needed.
    if (std::equal(gained.begin(), gained.end(), levelBytes.begin())) {
        return floatSamples(pcm16);
    }
    auto const table = floatSamples(gained);
    std::vector<float> samples(count);
    auto* __restrict out = samples.data();
    // Shifted so that a level is its own index: with lowest at -1000, level -1000 reads entry 0
    // and level 0 reads entry 1000.
    auto const* __restrict byLevel = table.data() - lowest;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = byLevel[littleEndianSample(bytes, i)];
    }
    return samples;
}

} // namespace

// Builds each sample from its low byte and its high byte and scales it to -1 up to just below 1:
// the bytes 0x00 0x40 make 16384, which becomes 0.5. An odd last byte is left out.
std::vector<float> floatSamples(std::span<std::uint8_t const> pcm16)
{
    std::vector<float> samples(pcm16.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto const value = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(pcm16[2 * i]) | static_cast<std::uint16_t>(pcm16[2 * i + 1] << 8));
        samples[i] = static_cast<float>(value) * (1.0F / 32768.0F);
    }
    return samples;
}

// Silent audio gives nothing, which partialLoop takes as a reason to wait for more sound without
// calling the engine.
std::optional<std::vector<float>> parakeetPartialSamples(std::span<std::uint8_t const> pcm16)
{
    auto const levels = measureRecognitionAudio(pcm16, sampleRate);
    if (levels.isSilent()) {
        return std::nullopt;
    }
    return engineSamples(pcm16, levels);
}

// The engine is used without a null check and must be set, while the release callback may be
// empty. The executors are kept as plain pointers and have to outlive the recogniser.
ParakeetSpeechRecognizer::ParakeetSpeechRecognizer(MainExecutor& mainExecutor,
    std::shared_ptr<ParakeetTranscribing> engine, std::function<void()> releaseSharedCapture, Executor* background)
    : mainExecutor_(&mainExecutor)
    , engine_(std::move(engine))
    , releaseSharedCapture_(std::move(releaseSharedCapture))
    , background_(background != nullptr ? background : &recognizerPool())
{
}

// The task handles cancel their tasks, which then end at their next step on the main executor.
ParakeetSpeechRecognizer::~ParakeetSpeechRecognizer() = default;

std::exception_ptr ParakeetSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(ParakeetError(ParakeetError::Kind::notReady));
}

void ParakeetSpeechRecognizer::append(DictationAudioFrame const& frame) { activeStore_.append(frame.pcm16k); }

void ParakeetSpeechRecognizer::appendPCM16(PCMBytes const& bytes) { activeStore_.append(bytes); }

// Takes the first non-empty piece in lower case and accepts it only with two or three characters:
// "fr-CA" gives "fr", while an empty identifier or a longer word gives no code.
std::optional<std::string> ParakeetSpeechRecognizer::languageCode(std::string_view localeIdentifier)
{
    std::string first;
    for (std::size_t start = 0; start <= localeIdentifier.size();) {
        auto const end = std::min(localeIdentifier.find('-', start), localeIdentifier.size());
        if (end > start) {
            first = localeIdentifier.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
    if (first.size() < 2 || first.size() > 3 || first == "auto") {
        return std::nullopt;
    }
    return first;
}

void ParakeetSpeechRecognizer::start(
    std::string const& localeIdentifier, std::vector<std::string> const&, TextHandler onText, EndHandler onEnd)
{
    // Ends a dictation still running without calling its handlers, and keeps the shared capture
    // for the new one. It comes before the installation check, so a start that throws has also
    // dropped the earlier dictation.
    teardown(false);
    if (!engine_->isReady() && !engine_->isInstalled()) {
        throw ParakeetError(ParakeetError::Kind::notInstalled);
    }
    mainExecutor_->assertCurrent();
    auto buffer = std::make_shared<LocalAudioBufferStore>();
    activeStore_.replace(buffer);
    agreement_ = TranscriptAgreement {};
    window_.reset();
    localeIdentifier_ = localeIdentifier;
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
    active_ = true;
    stopping_ = false;
    // The new number makes tasks left from an earlier dictation recognisable; they compare it
    // before they touch the state.
    auto const generation = ++partialGeneration_;
    partialTask_ = spawn(*mainExecutor_, partialLoop(generation, std::move(buffer)));
    sessionLimitTask_ = spawn(*mainExecutor_, sessionLimit());
    // Audio is already collected while the engine prepares. Until it is ready the partial loop
    // transcribes nothing.
    if (!engine_->isReady()) {
        preparationTask_ = spawn(*mainExecutor_, prepareForDictation(generation));
    }
}

// Runs for one dictation, leaving the main executor to copy, convert and transcribe the audio and
// coming back to publish the text. It ends at the first wake-up that finds the dictation over,
// stopping or replaced.
Task<void> ParakeetSpeechRecognizer::partialLoop(
    std::uint64_t generation, std::shared_ptr<LocalAudioBufferStore> buffer)
{
    // Copies: after a hop away from the main executor nothing of the recogniser is read until the hop back, which
    // throws once the recogniser has cancelled this task.
    auto& main = *mainExecutor_;
    auto& background = *background_;
    auto const engine = engine_;
    auto const code = languageCode(localeIdentifier_);
    std::size_t lastCount = 0;
    std::chrono::nanoseconds earliest { 0 };
    for (;;) {
        co_await sleepFor(main, partialPause);
        if (!active_ || stopping_ || partialGeneration_ != generation) {
            co_return;
        }
        // Needs one second of audio, 0.75 s more than at the last attempt and the end of the rest
        // after it. After an attempt at 40,000 bytes, the next one waits for 64,000.
        auto const tooSoon = [&](std::size_t count) {
            return count < partialMinimumBytes || count < lastCount + partialMinimumGrowthBytes
                || main.clock().uptime() < earliest;
        };
        // The count alone first, so that an attempt with too little new audio never leaves the main executor.
        if (tooSoon(buffer->byteCount())) {
            continue;
        }
        bool const ready = engine->isReady();
        co_await resumeOn(background);
        auto const bytes = buffer->data();
        auto const count = bytes.size();
        // Asked again on the copy, because the buffer may have been emptied or shortened during
        // the hop.
        if (tooSoon(count)) {
            continue;
        }
        auto samples = ready ? parakeetPartialSamples(bytes) : std::nullopt;
        // Counts as an attempt, so silence or an engine that is not ready is looked at again only
        // after another 0.75 s of audio.
        if (!samples) {
            lastCount = count;
            continue;
        }
        auto const startedAt = main.clock().uptime();
        std::optional<std::string> text;
        try {
            text = co_await engine->transcribe(std::move(*samples), code);
        } catch (...) {
            // A failed pass waits for more audio; a cancelled one ends at the hop back.
        }
        co_await resumeOn(main);
        if (!text) {
            lastCount = count;
            continue;
        }
        auto const endedAt = main.clock().uptime();
        // The dictation may have stopped or been replaced during the pass, and its text must then
        // not reach the handler or the window.
        if (active_ && !stopping_ && partialGeneration_ == generation) {
            if (auto const cleaned = cleanedTranscript(trimmed(*text))) {
                auto const outcome = window_.partialStep(*cleaned, agreement_, *buffer);
                if (outcome.text && onText_) {
                    onText_(*outcome.text);
                }
                // The old count no longer serves as a measure after a commit. With it at 0, the
                // next pass needs just the one-second minimum and no rest.
                if (outcome.committed) {
                    lastCount = 0;
                    earliest = std::chrono::nanoseconds { 0 };
                    continue;
                }
            }
        }
        lastCount = count;
        // Rests as long as the pass took, so a slow machine is not kept busy all the time: 2 s
        // after a pass of 2 s, but 8 s after one of 10 s.
        earliest = endedAt + std::clamp(endedAt - startedAt, std::chrono::nanoseconds { 0 }, partialPauseCap);
    }
}

// Goes through stop(), so audio recorded up to the limit still gets its final pass. If a stop is
// already under way, the call does nothing.
Task<void> ParakeetSpeechRecognizer::sessionLimit()
{
    co_await sleepFor(*mainExecutor_, sessionLimitDuration);
    stop();
}

// Success needs no further step, as the partial loop asks the engine itself. The failure is stored
// first because C++ does not allow co_await inside a catch block, and the hop back must come
// before the state is read.
Task<void> ParakeetSpeechRecognizer::prepareForDictation(std::uint64_t generation)
{
    auto& main = *mainExecutor_;
    auto const engine = engine_;
    std::exception_ptr failure;
    try {
        co_await resumeOn(*background_);
        co_await engine->prepare();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOn(main);
    if (failure && generation == partialGeneration_) {
        finish(RecognitionOutcome::failure(failure), std::nullopt, true, true);
    }
}

void ParakeetSpeechRecognizer::stop()
{
    if (!active_ || stopping_) {
        return;
    }
    auto const buffer = activeStore_.current();
    if (!buffer) {
        return;
    }
    // Set before the capture is released, so a stop() called from that callback returns at once.
    stopping_ = true;
    partialTask_.cancel();
    if (releaseSharedCapture_) {
        // finish() calls this callback again for the same dictation, so it has to bear a second
        // call.
        releaseSharedCapture_();
    }
    auto bytes = buffer->takeAll();
    bool const hasSound = !bytes.empty() && !isSilentAudio(bytes, sampleRate);
    // The window decides from the size and sound of what is left whether another pass is worth it;
    // if not, the text committed so far settles the outcome.
    if (window_.needsFinalPass(bytes.size(), hasSound)) {
        finalTask_
            = spawn(*mainExecutor_, finalPass(partialGeneration_, std::move(bytes), languageCode(localeIdentifier_)));
        return;
    }
    finishWithoutNewText();
}

// Owns the audio and the language code, since the buffer and the locale may belong to a new
// dictation before the pass ends.
Task<void> ParakeetSpeechRecognizer::finalPass(
    std::uint64_t generation, PCMBytes bytes, std::optional<std::string> code)
{
    auto& main = *mainExecutor_;
    auto const engine = engine_;
    std::exception_ptr failure;
    std::string text;
    try {
        co_await resumeOn(*background_);
        // A short dictation can stop before its preparation is done, so the engine is prepared
        // here when needed.
        if (!engine->isReady()) {
            co_await engine->prepare();
        }
        text = co_await engine->transcribe(engineSamples(bytes, measureRecognitionAudio(bytes, 0)), std::move(code));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOn(main);
    if (generation != partialGeneration_) {
        co_return; // the result of an earlier dictation
    }
    if (failure) {
        finish(RecognitionOutcome::failure(failure), std::nullopt, true, true);
    } else if (auto cleaned = cleanedTranscript(trimmed(text))) {
        finish(RecognitionOutcome::success(), std::move(*cleaned), true, true);
    } else {
        finishWithoutNewText();
    }
}

// Text committed by partial passes makes the dictation a success, and the empty string lets
// finish() deliver it through the window's final step. With nothing committed, the dictation fails
// with noAudioCaptured.
void ParakeetSpeechRecognizer::finishWithoutNewText()
{
    if (!window_.committed.empty()) {
        finish(RecognitionOutcome::success(), std::string(), true, true);
    } else {
        finish(
            RecognitionOutcome::failure(std::make_exception_ptr(ParakeetError(ParakeetError::Kind::noAudioCaptured))),
            std::nullopt, true, true);
    }
}

void ParakeetSpeechRecognizer::finish(
    RecognitionOutcome outcome, std::optional<std::string> finalText, bool deliverOutcome, bool releaseCapture)
{
    // Lets only the first ending count. A cancelled dictation keeps its generation until the next
    // start, so this check is what drops a final pass that comes back late.
    if (!active_) {
        return;
    }
    active_ = false;
    partialTask_.cancel();
    sessionLimitTask_.cancel();
    if (releaseCapture && releaseSharedCapture_) {
        releaseSharedCapture_();
    }
    // Moved out, with the state reset before either is called, so a handler may start a new
    // dictation without its handlers being overwritten here.
    auto const onText = std::move(onText_);
    auto const onEnd = std::move(onEnd_);
    activeStore_.replace(nullptr);
    onText_ = nullptr;
    onEnd_ = nullptr;
    stopping_ = false;
    if (finalText && onText) {
        // The final text always comes before the outcome. Without one, the agreement is cleared
        // instead.
        onText(window_.finalStep(*finalText, agreement_));
    } else {
        agreement_ = TranscriptAgreement {};
    }
    if (deliverOutcome && onEnd) {
        onEnd(std::move(outcome));
    }
}

// An active dictation ends without a text or an outcome. With none active, the tasks are still
// cancelled and the capture is still released when asked for, so cancel() works at any time.
void ParakeetSpeechRecognizer::teardown(bool releaseCapture)
{
    if (active_) {
        finish(RecognitionOutcome::success(), std::nullopt, false, releaseCapture);
        return;
    }
    partialTask_.cancel();
    sessionLimitTask_.cancel();
    if (releaseCapture && releaseSharedCapture_) {
        releaseSharedCapture_();
    }
    activeStore_.replace(nullptr);
    onText_ = nullptr;
    onEnd_ = nullptr;
    stopping_ = false;
}

void ParakeetSpeechRecognizer::cancel() { teardown(true); }

// Works apart from any dictation and touches none of its state. The audio and locale are taken by
// value because the coroutine must still have them after it suspends.
Task<std::string> ParakeetSpeechRecognizer::transcribe(PCMBytes audio, std::string localeIdentifier)
{
    auto const engine = engine_;
    if (!engine->isReady() && !engine->isInstalled()) {
        throw ParakeetError(ParakeetError::Kind::notInstalled);
    }
    if (!engine->isReady()) {
        co_await engine->prepare();
    }
    auto const levels = measureRecognitionAudio(audio, 0);
    // Quiet audio gives an empty text without a call to the engine.
    if (audio.empty() || levels.isQuiet()) {
        co_return std::string();
    }
    auto text = co_await engine->transcribe(engineSamples(audio, levels), languageCode(localeIdentifier));
    // Only trimmed, unlike dictated text, which also goes through cleanedTranscript.
    co_return trimmed(text);
}

void ParakeetSpeechRecognizer::prewarm()
{
    if (!engine_->isReady() && !engine_->isInstalled()) {
        return;
    }
    // The engine is a parameter and not a capture: the lambda is gone when prewarm() returns, but
    // parameters live in the coroutine's own frame.
    auto warm = [](std::shared_ptr<ParakeetTranscribing> engine) -> Task<void> {
        try {
            co_await engine->prepare();
        } catch (...) {
            // A failed warm-up is tried again by the next use.
        }
    };
    prewarmTask_ = spawn(*background_, warm(engine_));
}

} // namespace lumora
