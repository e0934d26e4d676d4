/*
 * Runs a streaming transcription on a thread of its own while audio arrives through other calls.
 * start() launches runSession(), which prepares the transcriber, resolves the analyzer's format,
 * starts the analyzer and passes results on until they end. append() queues buffers until the
 * format is known and then sends them straight into the input stream. The Intake is the state both
 * sides share, and its lock settles who closes the stream and who finalises the analyzer when
 * finish() arrives during the set-up.
 */
#include "audio/DictationTranscriberBackend.hpp"

#include "app/StartupLog.hpp"
#include "audio/ModernTranscriptProgress.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/Errors.hpp"

#include <deque>

namespace lumora {

using Buffer = std::shared_ptr<audio::AudioPCMBuffer const>;

// The stream is closed by whoever exchanges continuation for null under the lock, and closed after
// the lock is released, so two callers cannot both finish it.
struct DictationTranscriberBackend::Intake {
    std::mutex lock;
    // guards: every member below
    std::shared_ptr<speech::AnalyzerInputStream> continuation;
    std::optional<audio::AudioFormat> analyzerFormat;
    std::unique_ptr<audio::AudioConverter> converter;
    std::deque<Buffer> pending;
    bool formatResolved = false;
    std::shared_ptr<speech::SpeechAnalyzer> analyzer;
    bool inputEnded = false;
    // The analyzer has transcribed audio: a result came after the audio reached it.
    bool transcribed = false;

    // Called with `lock` held. Nothing when the buffer cannot be converted or yields no frames.
    Buffer convert(Buffer const& buffer, audio::AudioFormat const& target)
    {
        if (buffer->format() == target) {
            return buffer;
        }
        // The converter is kept between buffers and rebuilt only when either format changes.
        if (!converter || converter->inputFormat() != buffer->format() || converter->outputFormat() != target) {
            converter = audio::AudioConverter::create(buffer->format(), target);
            if (!converter) {
                return nullptr;
            }
        }
        // 2048 frames from 48000 Hz to 16000 Hz give 682, plus 1024 spare frames: 1706.
        auto const capacity = static_cast<std::uint32_t>(static_cast<double>(buffer->frameLength()) * target.sampleRate
                                  / buffer->format().sampleRate)
            + 1024;
        auto output = audio::AudioPCMBuffer::make(target, capacity);
        if (converter->convert(*buffer, *output) == audio::AudioConverter::Status::error
            || output->frameLength() == 0) {
            return nullptr;
        }
        return output;
    }

    // Takes the lock itself, so callers must not hold it. Conversion happens under it because the
    // converter is shared; the yield happens outside it. Once finish() or cancel() has taken the
    // stream, the buffer is dropped.
    void send(Buffer const& buffer)
    {
        std::shared_ptr<speech::AnalyzerInputStream> stream;
        Buffer out;
        {
            std::lock_guard guard(lock);
            stream = continuation;
            out = analyzerFormat ? convert(buffer, *analyzerFormat) : buffer;
        }
        if (out && stream) {
            stream->yield(std::move(out));
        }
    }

    // Flushes the queued buffers in order, then lets later ones go straight through. Input that already ended is
    // finished right after its queued audio.
    void resolveFormat(std::optional<audio::AudioFormat> format)
    {
        std::unique_lock guard(lock);
        analyzerFormat = format;
        // formatResolved stays false during the flush, so append() keeps queueing and nothing
        // overtakes the older buffers. The loop ends only when the queue is found empty with the
        // lock held, and the flag is set under that same hold, so no buffer is left behind.
        while (!pending.empty()) {
            auto taken = std::exchange(pending, {});
            guard.unlock();
            for (auto const& buffer : taken) {
                send(buffer);
            }
            guard.lock();
        }
        formatResolved = true;
        std::shared_ptr<speech::AnalyzerInputStream> ending;
        if (inputEnded) {
            ending = std::exchange(continuation, nullptr);
        }
        guard.unlock();
        if (ending) {
            ending->finish();
        }
    }
};

namespace {

std::string describeBackendFailure(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

void finalize(speech::SpeechAnalyzer& analyzer)
{
    try {
        analyzer.finalizeAndFinishThroughEndOfInput();
    } catch (...) {
        // The end of the results, or the recogniser's time-out, ends the session either way.
    }
}

// What the session thread works with. The framework is held by reference and has to outlive that
// thread, which the backend's destructor joins.
struct SessionContext {
    speech::ModernSpeechFramework& framework;
    std::string locale;
    std::shared_ptr<DictationTranscriberBackend::Intake> intake;
    std::shared_ptr<speech::AnalyzerInputStream> input;
    ModernSpeechBackend::TextHandler onText;
    ModernSpeechBackend::EndHandler onEnd;
};

std::shared_ptr<speech::DictationTranscriber> prepareTranscriber(SessionContext const& context, std::stop_token stop)
{
    auto const chosen = context.framework.supportedLocale(context.locale).value_or(context.locale);
    auto preset = speech::DictationTranscriberPreset::progressiveShortDictation();
    preset.volatileResults = true;
    preset.punctuation = true;
    auto transcriber = std::make_shared<speech::DictationTranscriber>(chosen, preset);
    startupLogger().log("asr:modern-locale demande=" + context.locale + " retenue=" + chosen);

    if (auto request = context.framework.assetInstallationRequest(*transcriber)) {
        startupLogger().log("asr:modern-asset-install");
        request->downloadAndInstall(stop);
    }
    try {
        context.framework.reserve(chosen);
    } catch (...) {
        // A refused reservation only means the assets may be reclaimed later.
    }
    return transcriber;
}

void startAnalyzer(SessionContext const& context, std::shared_ptr<speech::DictationTranscriber> const& transcriber)
{
    auto const format = context.framework.bestAvailableAudioFormat(*transcriber);
    // The audio queued so far goes into the stream before the analyzer is started on it. Without a
    // format, buffers pass unconverted.
    context.intake->resolveFormat(format);
    auto analyzer = context.framework.makeAnalyzer(transcriber);
    analyzer->start(context.input);
    bool finalizeNow = false;
    {
        std::lock_guard guard(context.intake->lock);
        // When the audio already ended, finish() found no analyzer to finalise: that is done here.
        finalizeNow = context.intake->inputEnded;
        // Publishing the analyzer in the same hold as the check leaves no gap: a finish() that
        // comes later finds it and finalises it.
        if (!finalizeNow) {
            context.intake->analyzer = analyzer;
        }
    }
    startupLogger().log(std::string("asr:modern-analyzer-start format=") + (format ? "true" : "false"));
    if (finalizeNow) {
        finalize(*analyzer);
    }
}

void runSession(SessionContext const& context, std::stop_token stop)
{
    try {
        auto transcriber = prepareTranscriber(context, stop);
        if (stop.stop_requested()) {
            return;
        }
        startAnalyzer(context, transcriber);
        ModernTranscriptProgress progress;
        while (auto result = transcriber->nextResult(stop)) {
            {
                std::lock_guard guard(context.intake->lock);
                context.intake->transcribed = true;
            }
            // Called with the lock released, so the handler may ask hasDeliveredAudio() without a
            // deadlock.
            context.onText(progress.add(result->text, result->isFinal));
        }
        startupLogger().log("asr:modern-results-end");
        context.onEnd(RecognitionOutcome::success());
    } catch (CancelledError const&) {
        // A cancelled session reports nothing.
    } catch (...) {
        // An error that follows a stop request is taken as its effect and not reported.
        if (stop.stop_requested()) {
            return;
        }
        auto const error = std::current_exception();
        startupLogger().log("asr:modern-failure " + describeBackendFailure(error));
        context.onEnd(RecognitionOutcome::failure(error));
    }
}

} // namespace

DictationTranscriberBackend::DictationTranscriberBackend(
    speech::ModernSpeechFramework& framework, std::string localeIdentifier)
    : framework_(framework)
    , locale_(std::move(localeIdentifier))
    , intake_(std::make_shared<Intake>())
{
}

DictationTranscriberBackend::~DictationTranscriberBackend() { cancel(); }

// The first argument is ignored. The intake is reset before the thread exists, so buffers appended
// before this call are lost and later ones wait in the queue until the format is resolved.
void DictationTranscriberBackend::start(std::vector<std::string> const&, TextHandler onText, EndHandler onEnd)
{
    auto input = std::make_shared<speech::AnalyzerInputStream>();
    {
        std::lock_guard guard(intake_->lock);
        intake_->continuation = input;
        intake_->formatResolved = false;
        intake_->transcribed = false;
        intake_->pending.clear();
    }
    auto context = std::make_shared<SessionContext>(
        SessionContext { framework_, locale_, intake_, std::move(input), std::move(onText), std::move(onEnd) });
    session_ = std::jthread([context](std::stop_token stop) { runSession(*context, stop); });
}

void DictationTranscriberBackend::append(std::shared_ptr<audio::AudioPCMBuffer const> buffer)
{
    if (!buffer) {
        return;
    }
    {
        std::lock_guard guard(intake_->lock);
        if (intake_->inputEnded) {
            return;
        }
        // When the queue is full the newest buffer is dropped, which keeps the beginning of the
        // audio.
        if (!intake_->formatResolved) {
            if (intake_->pending.size() < maximumPendingBuffers) {
                intake_->pending.push_back(std::move(buffer));
            }
            return;
        }
    }
    intake_->send(buffer);
}

// Stream and analyzer are taken out under the lock and finished after it, the stream first, so
// that the analyzer finalises an input that has ended. If the analyzer is not published yet,
// startAnalyzer() sees inputEnded and does the finalising.
void DictationTranscriberBackend::finish()
{
    std::shared_ptr<speech::AnalyzerInputStream> stream;
    std::shared_ptr<speech::SpeechAnalyzer> analyzer;
    std::size_t waiting = 0;
    {
        std::lock_guard guard(intake_->lock);
        intake_->inputEnded = true;
        waiting = intake_->pending.size();
        analyzer = std::exchange(intake_->analyzer, nullptr);
        // While the format is unknown the stream stays open for the queued audio; the flush finishes it.
        if (intake_->formatResolved) {
            stream = std::exchange(intake_->continuation, nullptr);
        }
    }
    startupLogger().log(std::string("asr:modern-finish analyzer=") + (analyzer ? "true" : "false")
        + " pending=" + std::to_string(waiting));
    if (stream) {
        stream->finish();
    }
    if (analyzer) {
        finalize(*analyzer);
    }
}

// Tears the session down and may be called repeatedly, as the destructor does after an explicit
// call. Clearing the intake makes append() drop further buffers. The lock is released before the
// join because the session thread takes it too, and once this returns the handlers are no longer
// called. It must not be called from a handler, which runs on the thread being joined.
void DictationTranscriberBackend::cancel()
{
    std::shared_ptr<speech::AnalyzerInputStream> stream;
    {
        std::lock_guard guard(intake_->lock);
        stream = std::exchange(intake_->continuation, nullptr);
        intake_->analyzer.reset();
        intake_->pending.clear();
        intake_->formatResolved = false;
        intake_->converter.reset();
        intake_->analyzerFormat.reset();
        intake_->inputEnded = true;
    }
    if (stream) {
        stream->finish();
    }
    if (session_.joinable()) {
        session_.request_stop();
        session_.join();
    }
}

bool DictationTranscriberBackend::hasDeliveredAudio() const
{
    std::lock_guard guard(intake_->lock);
    // A resolved format alone only shows that audio could be passed on; a result shows that some
    // was transcribed.
    return intake_->formatResolved && intake_->transcribed;
}

} // namespace lumora
