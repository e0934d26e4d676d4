/*
 * Cuts a stream of audio into overlapping windows, decodes them one after another with a carried
 * decoder state, and gathers the text as confirmed and volatile parts. streamAudio() fills a
 * queue; the task begun by startStreaming() resamples its buffers, decodes a window whenever
 * enough samples are there and sends an update. finish() closes the queue, waits until the task
 * has flushed the rest, and returns the text. The state lives in a shared Core that the task keeps
 * alive. Its mutex is released while a window is decoded, and a generation number shows afterwards
 * whether reset() came in between. Models must be loaded before startStreaming().
 */
#include "engine/asr/streaming/SlidingWindowAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrManager.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/streaming/SlidingWindowAsrError.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/NumberText.hpp"
#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "engine/vocabulary/CtcKeywordSpotter.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/Spawn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <deque>
#include <mutex>

namespace velquor {
namespace {

using lumora::audio::AudioPCMBuffer;

constexpr std::int64_t slidingWindowRate = 16000;
constexpr std::int64_t slidingWindowMaxOverlap = 12;
constexpr double rescoringMarginSeconds = 0.5;

// Truncates toward zero: 11.0 s gives 176000 samples, 2.0 s gives 32000.
std::int64_t samplesFor(double seconds) { return static_cast<std::int64_t>(seconds * slidingWindowRate); }

// The buffers between streamAudio() and the recognition task: unbounded, pushed from any thread without waiting,
// awaited by one task at a time, which resumes on the executor it named.
class SlidingWindowInputQueue {
public:
    using Buffer = std::shared_ptr<AudioPCMBuffer const>;

    // A buffer that arrives after close() is dropped without an error.
    void push(Buffer buffer)
    {
        lumora::detail::Resumption waiter;
        lumora::Executor* executor = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            buffers_.push_back(std::move(buffer));
            // Taken out under the lock, so that one push() or close() resumes the suspended task.
            // This relies on a moved-from Resumption testing false: a second push() before the
            // task runs must not post it again.
            waiter = std::move(waiter_);
            executor = waiterExecutor_;
        }
        // Posted after the lock is released, because the resumed task takes the same lock to fetch
        // its buffer.
        wake(std::move(waiter), executor);
    }

    // Buffers already queued are still handed out; nothing more is taken.
    void close()
    {
        // A task waiting on an empty queue has to be woken here, or it would wait for a buffer
        // that can no longer come.
        lumora::detail::Resumption waiter;
        lumora::Executor* executor = nullptr;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            waiter = std::move(waiter_);
            executor = waiterExecutor_;
        }
        wake(std::move(waiter), executor);
    }

    // Waiting goes in three stages: await_ready() tries to take a buffer without suspending,
    // await_suspend() registers the waiter, and await_resume() takes the buffer if the first try
    // did not. The awaiter refers to the queue, which must outlive it.
    class NextAwaiter {
    public:
        NextAwaiter(SlidingWindowInputQueue& queue, lumora::Executor& executor)
            : queue_(queue)
            , executor_(executor)
        {
        }
        // Also true when the queue is closed and empty; value_ then stays empty and the awaiting
        // task gets none.
        bool await_ready() { return queue_.take(value_); }
        template <lumora::detail::ChainPromise P>
        bool await_suspend(std::coroutine_handle<P> self)
        {
            std::lock_guard lock(queue_.mutex_);
            // Looks again under the lock: a push() or close() after await_ready() found no waiter
            // to wake, so suspending now could wait for ever. Returning false goes straight on to
            // await_resume().
            if (!queue_.buffers_.empty() || queue_.closed_) {
                return false;
            }
            // There is a single slot: a second task awaiting the queue would overwrite the first,
            // which would then not be resumed.
            queue_.waiter_ = lumora::detail::Resumption::of(self);
            queue_.waiterExecutor_ = &executor_;
            return true;
        }
        // None once the queue is closed and empty.
        std::optional<Buffer> await_resume()
        {
            // Empty after a suspension, after the second look above found something, or at the end
            // of the queue. In the last case take() leaves it empty again.
            if (!value_) {
                queue_.take(value_);
            }
            return std::move(value_);
        }

    private:
        SlidingWindowInputQueue& queue_;
        lumora::Executor& executor_;
        std::optional<Buffer> value_;
    };

    NextAwaiter next(lumora::Executor& executor) { return NextAwaiter(*this, executor); }

private:
    // Posts the task to its executor instead of resuming it here, so the thread that delivers
    // audio does not run the decoding.
    static void wake(lumora::detail::Resumption waiter, lumora::Executor* executor)
    {
        if (waiter && executor != nullptr) {
            executor->post(std::move(waiter).intoFunction());
        }
    }

    // The result says whether waiting is needless, not whether a value was set: true with a value
    // for a queued buffer, true without one when closed and empty, false when open and empty.
    // Buffers are looked at before closed_, so that those queued before close() are still handed
    // out.
    bool take(std::optional<Buffer>& value)
    {
        std::lock_guard lock(mutex_);
        if (buffers_.empty()) {
            return closed_;
        }
        value = std::move(buffers_.front());
        buffers_.pop_front();
        return true;
    }

    std::mutex mutex_;
    // guards: buffers_, closed_, waiter_, waiterExecutor_
    std::deque<Buffer> buffers_;
    bool closed_ = false;
    lumora::detail::Resumption waiter_;
    lumora::Executor* waiterExecutor_ = nullptr;
};

// A state of its own arrays: the decoder advances a state's arrays in place, so the stored state never goes into a
// decoding call itself.
TdtDecoderState detachedState(TdtDecoderState const& state)
{
    // The first dimension of the hidden state is the layer count, which gives the copy arrays of
    // matching shape.
    auto copy = TdtDecoderState::make(state.hiddenState->shape()[0]);
    std::vector<float> values(static_cast<std::size_t>(state.hiddenState->count()));
    state.hiddenState->copyToContiguous(values.data());
    copy.hiddenState->copyFromContiguous(values.data());
    // The scratch vector is used again, resized because the cell state's own count decides how
    // much is copied.
    values.resize(static_cast<std::size_t>(state.cellState->count()));
    state.cellState->copyToContiguous(values.data());
    copy.cellState->copyFromContiguous(values.data());
    copy.lastToken = state.lastToken;
    copy.predictorOutput = state.predictorOutput;
    copy.timeJump = state.timeJump;
    return copy;
}

bool isBlankText(std::string const& text) { return lumora::text::trimmingWhitespaceAndNewlines(text).empty(); }

// The space is added just between two non-empty texts, so an empty window leaves no stray blank.
std::string joinedTranscripts(std::string const& first, std::string const& second)
{
    if (first.empty()) {
        return second;
    }
    return second.empty() ? first : first + " " + second;
}

} // namespace

// What the manager and its coroutines share. Coroutines hold it by shared_ptr, so it can outlive
// the manager. The const members are read without a lock, the queue has a lock of its own, and the
// rest belongs to the mutex.
struct SlidingWindowAsrManager::Core : std::enable_shared_from_this<Core> {
    // The parameter config has the member's name and is moved from, so the sample counts read
    // this->config. This needs config declared before them, as members are initialised in order of
    // declaration.
    Core(SlidingWindowAsrConfig config, lumora::Executor* executor, lumora::Clock const& clock)
        : config(std::move(config))
        , logger("SlidingWindowASR", clock)
        , executor(executor)
        , clock(clock)
        , chunk(samplesFor(this->config.chunkSeconds))
        , left(samplesFor(this->config.leftContextSeconds))
        , right(samplesFor(this->config.rightContextSeconds))
    {
    }

    // Ends the reader's stream when the last owner goes. The callback made in
    // transcriptionUpdates() can no longer lock its weak pointer by then, so it would leave this
    // object alone.
    ~Core()
    {
        if (updates) {
            updates->finish();
        }
    }

    using Lock = std::unique_lock<std::mutex>;

    // What one configuration of vocabulary boosting made; replaced whole, never changed.
    struct BoostingSet {
        CustomVocabularyContext vocabulary;
        CtcKeywordSpotter spotter;
        VocabularyRescorer rescorer;
        VocabSizeConfig sizeConfig;
    };

    static lumora::Task<void> runRecognition(std::shared_ptr<Core> self);
    lumora::Task<void> appendSamples(std::vector<float> samples, std::stop_token stop);
    lumora::Task<void> flushRemainingAudio(std::stop_token stop);
    lumora::Task<void> processWindow(std::vector<float> samples, std::int64_t windowStart, bool isLastChunk,
        std::uint64_t startedIn, std::stop_token stop);
    lumora::Task<std::optional<VocabularyRescorer::RescoreOutput>> rescoreWindow(
        std::shared_ptr<BoostingSet const> boost, std::string text, std::vector<TokenTiming> tokenTimings,
        std::vector<float> audioSamples);
    void updateTranscripts(ASRResult const& result, bool isConfirmed, double contextSeconds);
    void recover(SlidingWindowAsrError const& error);
    void resetDecoderState();
    void trim();
    // The absolute index just past the last sample received, counted from the last reset. With
    // bufferStartIndex at 144000 and 64000 samples held it is 208000, however much has been
    // trimmed away.
    std::int64_t bufferEnd() const { return bufferStartIndex + static_cast<std::int64_t>(sampleBuffer.size()); }

    SlidingWindowAsrConfig const config;
    AppLogger const logger;
    AudioConverter const audioConverter;
    lumora::Executor* const executor;
    lumora::Clock const& clock;
    std::int64_t const chunk;
    std::int64_t const left;
    std::int64_t const right;
    SlidingWindowInputQueue input;

    // Must not be held across a co_await: the coroutine may resume on another thread, and a
    // std::mutex has to be unlocked by the thread that locked it.
    mutable std::mutex mutex;
    // guards: every field below
    std::shared_ptr<SlidingWindowUpdateStream::Channel> updates;
    std::shared_ptr<AsrManager> asrManager;
    lumora::TaskHandle recognizerTask;
    AudioSource audioSource = AudioSource::microphone;
    // Empty until startStreaming(), or a reset() with models loaded, makes one; a window without
    // it is not decoded.
    std::optional<TdtDecoderState> decoderState;
    // The tokens of the decoded windows after removal of repeats. The next window is compared with
    // them, and finish() can build the text from them.
    std::vector<std::int64_t> accumulatedTokens;
    std::vector<float> sampleBuffer;
    // The absolute index of sampleBuffer's first element; it must move by as much as trim()
    // erases.
    std::int64_t bufferStartIndex = 0;
    // The absolute index of the next window's first new sample. The left context lies before it,
    // so it is not where the window's samples begin.
    std::int64_t nextWindowCenterStart = 0;
    std::string volatileTranscript;
    std::string confirmedTranscript;
    // Counts windows that were decoded; finish() reports a failure instead of a text while it is
    // zero and a window has failed.
    std::int64_t processedChunks = 0;
    std::int64_t failedWindowCount = 0;
    std::optional<SlidingWindowAsrError> lastWindowError;
    // A window takes a copy of this pointer, so a new configuration does not pull the set from
    // under a rescoring in progress.
    std::shared_ptr<BoostingSet const> boosting;
    // Bumped by reset(): a window that began before it is dropped when its decoding returns.
    std::uint64_t generation = 0;
};

// The shared_ptr is taken by value and so lives in the coroutine frame, which keeps the Core alive
// until the task ends.
lumora::Task<void> SlidingWindowAsrManager::Core::runRecognition(std::shared_ptr<Core> self)
{
    auto const stop = co_await lumora::currentStopToken();
    lumora::Executor* executor = nullptr;
    {
        std::lock_guard lock(self->mutex);
        // With models loaded this is the executor startStreaming() spawns on, so the task resumes
        // there after each wait for audio.
        executor = self->asrManager ? &self->asrManager->executor() : self->executor;
    }
    self->logger.info("Recognition task started, waiting for audio...");
    while (!stop.stop_requested()) {
        auto buffer = co_await self->input.next(*executor);
        // No buffer means the queue was closed and is drained, which leads to the flush below. The
        // stop is tested again because it may have come during the wait.
        if (!buffer || stop.stop_requested()) {
            break;
        }
        std::vector<float> samples;
        try {
            samples = self->audioConverter.resampleBuffer(**buffer);
        } catch (lumora::CancelledError const&) {
            co_return;
        } catch (...) {
            if (stop.stop_requested()) {
                co_return;
            }
            auto const error = SlidingWindowAsrError::audioBufferProcessingFailed(std::current_exception());
            self->logger.error("Audio buffer processing error: " + error.errorDescription());
            std::lock_guard lock(self->mutex);
            // For this kind recover() just logs, so the buffer is lost and the task goes on with
            // the next one. The failure does not count as a failed window, so finish() does not
            // throw for it.
            self->recover(error);
            continue;
        }
        co_await self->appendSamples(std::move(samples), stop);
    }
    // A cancelled task leaves the rest of its audio undecoded.
    if (stop.stop_requested()) {
        co_return;
    }
    co_await self->flushRemainingAudio(stop);
    self->logger.info("Recognition task completed");
}

lumora::Task<void> SlidingWindowAsrManager::Core::appendSamples(std::vector<float> samples, std::stop_token stop)
{
    // A sample that is not a number would spoil every frame of the window around it.
    for (auto& sample : samples) {
        if (!std::isfinite(sample)) {
            sample = 0.0F;
        }
    }
    {
        std::lock_guard lock(mutex);
        sampleBuffer.insert(sampleBuffer.end(), samples.begin(), samples.end());
    }
    // One large buffer may complete several windows, so this goes on until the next one lacks
    // samples.
    while (!stop.stop_requested()) {
        std::vector<float> window;
        std::int64_t windowStart = 0;
        std::uint64_t startedIn = 0;
        {
            std::lock_guard lock(mutex);
            // A window waits for its full right context. With the defaults the first needs 0 +
            // 176000 + 32000 = 208000 samples (13 s), the second 176000 + 208000 = 384000 (24 s).
            auto const windowEnd = nextWindowCenterStart + chunk + right;
            if (bufferEnd() < windowEnd) {
                co_return;
            }
            // The first window has no audio before it, so it begins at 0 and is shorter than the
            // later ones.
            windowStart = std::max<std::int64_t>(0, nextWindowCenterStart - left);
            // From absolute to buffer positions: the second default window begins at 144000, where
            // the trimmed buffer begins too, so it takes elements 0 up to 384000 - 144000 =
            // 240000.
            auto const localStart = std::max<std::int64_t>(0, windowStart - bufferStartIndex);
            auto const localEnd = windowEnd - bufferStartIndex;
            if (static_cast<std::int64_t>(sampleBuffer.size()) < localEnd || localEnd - localStart <= 0) {
                co_return;
            }
            // Copied, because reset() may clear the buffer while the window is decoded without the
            // lock.
            window.assign(sampleBuffer.begin() + localStart, sampleBuffer.begin() + localEnd);
            startedIn = generation;
        }
        co_await processWindow(std::move(window), windowStart, false, startedIn, stop);
        std::lock_guard lock(mutex);
        // After a reset() the position is already back at 0, and adding a chunk would skip the
        // start of the new audio. Otherwise it advances even when the window failed, so a failing
        // window is not tried again for ever.
        if (generation == startedIn) {
            nextWindowCenterStart += chunk;
            trim();
        }
    }
}

// Decodes what is left once no more audio can come, without waiting for a right context. Less than
// a chunk plus right context remains, but that can still take two rounds: 200000 new samples give
// one window with 176000 of them and one with 24000.
lumora::Task<void> SlidingWindowAsrManager::Core::flushRemainingAudio(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::vector<float> window;
        std::int64_t windowStart = 0;
        std::int64_t length = 0;
        bool isLast = false;
        std::uint64_t startedIn = 0;
        {
            std::lock_guard lock(mutex);
            auto const end = bufferEnd();
            auto const centre = nextWindowCenterStart;
            if (centre >= end) {
                co_return;
            }
            // The window ends with its new samples: audio behind them is left to the next round,
            // not added as right context.
            length = std::min(end - centre, chunk);
            windowStart = std::max<std::int64_t>(0, centre - left);
            auto const localStart = std::max<std::int64_t>(0, windowStart - bufferStartIndex);
            auto const localEnd = centre + length - bufferStartIndex;
            if (localStart >= localEnd) {
                co_return;
            }
            window.assign(sampleBuffer.begin() + localStart, sampleBuffer.begin() + localEnd);
            // True for the window that reaches the end of the audio, in the example the second
            // one; the decoder is told so through isLastChunk.
            isLast = centre + length >= end;
            startedIn = generation;
        }
        co_await processWindow(std::move(window), windowStart, isLast, startedIn, stop);
        std::lock_guard lock(mutex);
        if (generation == startedIn) {
            // Moves by the samples really taken, so the position lands exactly on the end and the
            // loop stops.
            nextWindowCenterStart += length;
            trim();
        }
    }
}

// Drops the samples no later window needs, so a long stream does not keep its whole audio. The
// caller holds the mutex. The next window's left context stays: with the position at 176000 and
// 32000 samples of context, those before 144000 go.
void SlidingWindowAsrManager::Core::trim()
{
    auto const keep = std::max<std::int64_t>(0, nextWindowCenterStart - left);
    auto const drop = keep - bufferStartIndex;
    if (drop > 0 && static_cast<std::int64_t>(sampleBuffer.size()) >= drop) {
        sampleBuffer.erase(sampleBuffer.begin(), sampleBuffer.begin() + drop);
        bufferStartIndex += drop;
    }
}

// Decodes and rescores outside the lock. A window during which a reset() (after `startedIn`) came in belongs to an
// utterance that is gone and leaves no trace.
lumora::Task<void> SlidingWindowAsrManager::Core::processWindow(std::vector<float> samples, std::int64_t windowStart,
    bool isLastChunk, std::uint64_t startedIn, std::stop_token stop)
{
    auto const t0 = clock.uptime();
    Lock lock(mutex);
    // A reset() may have come after the window was copied out and before this lock.
    if (generation != startedIn) {
        co_return;
    }
    if (!decoderState) {
        logger.error("Decoder state not initialized");
        co_return;
    }
    if (!asrManager) {
        co_return;
    }
    // Copies taken under the lock for use without it. The shared pointer keeps the manager alive
    // if cleanup() runs meanwhile, and the detached state can be thrown away if decoding fails.
    auto const manager = asrManager;
    auto const previous = accumulatedTokens;
    auto state = detachedState(*decoderState);
    auto const windowSampleCount = static_cast<std::int64_t>(samples.size());
    lock.unlock();

    // The spotter of a confirmed window hears the window's own samples, unpadded.
    auto const windowSamples = samples;
    std::vector<std::int64_t> tokens;
    std::vector<std::int64_t> frames;
    std::vector<float> confidences;
    std::exception_ptr failure;
    try {
        auto [padded, length] = AsrManager::padToEncoderFrames(std::move(samples), previous.empty());
        // The rest of the model's input is filled with zeros. The request carries the length from
        // before this filling, so the decoder can tell audio from filler.
        if (padded.size() < static_cast<std::size_t>(ASRConstants::maxModelSamples)) {
            padded.resize(static_cast<std::size_t>(ASRConstants::maxModelSamples), 0.0F);
        }
        AsrManager::InferenceRequest request;
        request.validSampleCount = length;
        request.isLastChunk = isLastChunk;
        // Advances the local state in place; the stored one is replaced further down, after the
        // generation check.
        auto hypothesis = manager->runInference(padded, state, request, stop).first;
        tokens = std::move(hypothesis.ySequence);
        frames = std::move(hypothesis.timestamps);
        confidences = std::move(hypothesis.tokenConfidences);
        // The left context was heard by the window before as well, so the first tokens may repeat
        // the end of the accumulated ones.
        if (!previous.empty() && !tokens.empty()) {
            auto [kept, removed] = manager->dropRepeatedTokens(previous, tokens, slidingWindowMaxOverlap);
            tokens = std::move(kept);
            // Frames and confidences lose as many leading entries as the tokens did, so that index
            // i still means the same token in the three lists: with 3 tokens removed, entry 3
            // becomes entry 0. The minimum keeps the erase inside a shorter list.
            auto const cut = [removed](auto& values) {
                values.erase(
                    values.begin(), values.begin() + std::min(removed, static_cast<std::int64_t>(values.size())));
            };
            cut(frames);
            cut(confidences);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A stop request or a CancelledError counts as cancellation, whichever shows it: such a
        // window is neither counted as failed nor reported.
        bool cancelled = stop.stop_requested();
        try {
            std::rethrow_exception(failure);
        } catch (lumora::CancelledError const&) {
            cancelled = true;
        } catch (...) {
        }
        lock.lock();
        if (generation != startedIn || cancelled) {
            co_return;
        }
        ++failedWindowCount;
        auto const error = SlidingWindowAsrError::modelProcessingFailed(failure);
        // Kept for finish(), which throws it if no window could be decoded.
        lastWindowError = error;
        logger.error("Model processing error (window failure #" + std::to_string(failedWindowCount)
            + "): " + error.errorDescription());
        recover(error);
        co_return;
    }

    // The decoder counts frames from the window's first sample; adding the window's start in whole
    // frames makes them frames of the stream.
    auto const frameShift = windowStart / ASRConstants::samplesPerEncoderFrame;
    std::vector<std::int64_t> globalFrames;
    globalFrames.reserve(frames.size());
    for (auto const frame : frames) {
        globalFrames.push_back(frame + frameShift);
    }
    auto const elapsed = std::chrono::duration<double>(clock.uptime() - t0).count();
    ASRResult result;
    result.text = manager->textFromTokens(tokens);
    auto timings = manager->buildTokenTimings(tokens, globalFrames, confidences, {});
    result.confidence
        = manager->averageConfidence(static_cast<std::int64_t>(tokens.size()), isBlankText(result.text), confidences);
    // Taken before padding and with both contexts included: a full default window of 240000
    // samples lasts 15.0 s.
    result.duration = static_cast<double>(windowSampleCount) / static_cast<double>(manager->config().sampleRate);
    result.processingTime = elapsed;
    result.tokenTimings = timings;

    lock.lock();
    // Decoding ran without the lock, so a reset() may have emptied the state; writing now would
    // bring old tokens into the new utterance.
    if (generation != startedIn) {
        co_return;
    }
    // State and tokens are stored under one lock, so the next window finds a decoder state that
    // fits the tokens it is compared with.
    decoderState = std::move(state);
    accumulatedTokens.insert(accumulatedTokens.end(), tokens.begin(), tokens.end());
    ++processedChunks;
    logger.debug("Chunk " + std::to_string(processedChunks) + ": '" + result.text
        + "', time: " + fmt::format("{:.3f}", elapsed) + "s)");
    // Counts the audio received so far, decoded or not. When the first default window runs with
    // just its 208000 samples received, this is 13.0 s, above the default minimum of 10.0 s.
    auto const contextSeconds = static_cast<double>(bufferEnd()) / static_cast<double>(slidingWindowRate);
    auto const isConfirmed = static_cast<double>(result.confidence) >= config.confirmationThreshold
        && contextSeconds >= config.minContextForConfirmation;
    // Rescoring is limited to confirmed windows. The pointer is copied while the lock is still
    // held, then the lock is released for the slow work.
    if (auto const boost = isConfirmed ? boosting : nullptr) {
        lock.unlock();
        // The rescorer matches words to the spotter's rows, which begin at the window's first sample.
        auto localTimings = manager->buildTokenTimings(tokens, frames, confidences, {});
        auto output = co_await rescoreWindow(boost, result.text, std::move(localTimings), windowSamples);
        if (output) {
            // Just the text changes; tokens and timings stay as decoded. That is why finish()
            // takes the transcripts instead of the tokens when boosting is set.
            result.text = std::move(output->text);
        }
        lock.lock();
        // A reset() during the rescoring has also cleared the tokens and state stored above, so
        // there is nothing to undo.
        if (generation != startedIn) {
            co_return;
        }
    }
    updateTranscripts(result, isConfirmed, contextSeconds);
    // Without a reader the update is dropped; the transcripts have been changed by then all the
    // same.
    if (updates) {
        updates->yield(
            { result.text, isConfirmed, result.confidence, clock.now(), std::move(tokens), std::move(timings) });
    }
}

lumora::Task<std::optional<VocabularyRescorer::RescoreOutput>> SlidingWindowAsrManager::Core::rescoreWindow(
    std::shared_ptr<BoostingSet const> boost, std::string text, std::vector<TokenTiming> tokenTimings,
    std::vector<float> audioSamples)
{
    // None, here and below, means that the decoded text stays. A failure in rescoring costs the
    // correction, not the window.
    if (tokenTimings.empty()) {
        co_return std::nullopt;
    }
    CtcKeywordSpotter::SpotKeywordsResult spot;
    std::exception_ptr failure;
    try {
        spot = co_await boost->spotter.spotKeywordsWithLogProbs(std::move(audioSamples), boost->vocabulary);
    } catch (lumora::CancelledError const&) {
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger.warning("Vocabulary rescoring failed: " + lumora::describeException(failure, "unknown error"));
        co_return std::nullopt;
    }
    if (spot.logProbs.empty()) {
        logger.debug("Vocabulary rescoring skipped: no log probs from CTC");
        co_return std::nullopt;
    }
    // The size settings are those current now; the vocabulary, spotter and rescorer stay the ones taken above.
    VocabSizeConfig size;
    {
        std::lock_guard lock(mutex);
        // The lock was not held during the spotting, so another configuration may have been stored
        // since the window took its set.
        size = boosting ? boosting->sizeConfig : boost->sizeConfig;
    }
    // The stricter of the two limits holds: 0.5 from the size settings and 0.6 from the vocabulary
    // give 0.6.
    auto const minSimilarity = std::max(size.minSimilarity, boost->vocabulary.minSimilarity);
    auto output = boost->rescorer.ctcTokenRescore(
        text, tokenTimings, spot.logProbs, spot.frameDuration, size.cbw, rescoringMarginSeconds, minSimilarity);
    if (!output.wasModified) {
        co_return std::nullopt;
    }
    logger.info("Vocabulary rescoring applied " + std::to_string(output.replacements.size())
        + " replacement(s) in streaming chunk");
    for (auto const& replacement : output.replacements) {
        if (replacement.shouldReplace) {
            logger.debug(
                "  '" + replacement.originalWord + "' \xE2\x86\x92 '" + replacement.replacementWord.value_or("") + "'");
        }
    }
    co_return output;
}

// An unconfirmed window adds its text to the volatile text rather than replacing it: each window carries audio of its
// own, so replacing would lose the earlier window's words from both transcripts.
void SlidingWindowAsrManager::Core::updateTranscripts(ASRResult const& result, bool isConfirmed, double contextSeconds)
{
    auto const confidence = shortestFloatText(result.confidence);
    // A confirmed window confirms the volatile text before it and becomes the volatile text
    // itself. For windows A (unconfirmed), B (confirmed), C (unconfirmed) and D (confirmed),
    // volatile runs "A", "B", "B C", "D", while confirmed runs empty, "A", "A", "A B C". The full
    // text is therefore both parts joined.
    if (isConfirmed) {
        confirmedTranscript = joinedTranscripts(confirmedTranscript, volatileTranscript);
        volatileTranscript = result.text;
        logger.debug("CONFIRMED (" + confidence + ", " + fmt::format("{:.1f}", contextSeconds)
            + "s context): promoted to confirmed; new volatile '" + result.text + "'");
        return;
    }
    volatileTranscript = joinedTranscripts(volatileTranscript, result.text);
    // When both conditions fail, the log names the missing context, not the confidence.
    auto const reason = contextSeconds >= config.minContextForConfirmation
        ? std::string("low confidence")
        : "insufficient context (" + fmt::format("{:.1f}", contextSeconds) + "s)";
    logger.debug("VOLATILE (" + confidence + "): " + reason + " - updated volatile '" + result.text + "'");
}

// The caller holds the mutex. A model failure is the one kind that changes state here; the other
// branches just log, and the caller decides whether to go on.
void SlidingWindowAsrManager::Core::recover(SlidingWindowAsrError const& error)
{
    logger.warning(std::string("Attempting error recovery for: ") + error.what());
    switch (error.kind()) {
    case SlidingWindowAsrError::Kind::audioBufferProcessingFailed:
        logger.info("Recovering from audio buffer error");
        break;
    case SlidingWindowAsrError::Kind::audioConversionFailed:
        logger.info("Recovering from audio conversion error");
        break;
    case SlidingWindowAsrError::Kind::modelProcessingFailed:
        logger.info("Recovering from model processing error - resetting decoder state");
        resetDecoderState();
        break;
    case SlidingWindowAsrError::Kind::invalidConfiguration:
        logger.error("Configuration error cannot be recovered automatically");
        break;
    case SlidingWindowAsrError::Kind::bufferOverflow:
        logger.info("Buffer overflow handled automatically");
        break;
    case SlidingWindowAsrError::Kind::modelsNotLoaded:
        logger.error("Models not loaded - cannot recover automatically");
        break;
    case SlidingWindowAsrError::Kind::streamAlreadyExists:
        logger.error("Stream already exists - cannot recover automatically");
        break;
    }
}

// Makes the next window start from a fresh decoder state. The accumulated tokens stay, so the text
// so far is kept and repeats are still removed against it. Without a manager the layer count is
// unknown and the old state remains.
void SlidingWindowAsrManager::Core::resetDecoderState()
{
    if (!asrManager) {
        return;
    }
    decoderState = TdtDecoderState::make(asrManager->decoderLayerCount());
    logger.info("Successfully reset decoder state during error recovery");
}

// The clock is kept by reference and the executor as a plain pointer, so both must outlive the
// Core, which a running task may hold longer than this object.
SlidingWindowAsrManager::SlidingWindowAsrManager(
    SlidingWindowAsrConfig config, lumora::Executor* executor, lumora::Clock const& clock)
    : core_(std::make_shared<Core>(std::move(config), executor, clock))
{
    core_->logger.info(
        "Initialized SlidingWindowAsrManager with config: chunk=" + shortestDoubleText(core_->config.chunkSeconds)
        + "s left=" + shortestDoubleText(core_->config.leftContextSeconds)
        + "s right=" + shortestDoubleText(core_->config.rightContextSeconds) + "s");
}

// Does not wait for the task. Closing the queue wakes it if it waits for audio, the cancellation
// asks it to stop, and its own pointer keeps the Core valid until it has ended.
SlidingWindowAsrManager::~SlidingWindowAsrManager()
{
    core_->input.close();
    std::lock_guard lock(core_->mutex);
    core_->recognizerTask.cancel();
}

SlidingWindowAsrConfig const& SlidingWindowAsrManager::config() const { return core_->config; }

lumora::Task<void> SlidingWindowAsrManager::loadModels(
    std::optional<std::filesystem::path> folder, DownloadProgressHandler progressHandler, BundleHub hub)
{
    // Hands over the Core, not this object, so the manager may be destroyed while the download
    // runs.
    return downloadAndLoad(core_, std::move(folder), std::move(progressHandler), std::move(hub));
}

lumora::Task<void> SlidingWindowAsrManager::downloadAndLoad(std::shared_ptr<Core> core,
    std::optional<std::filesystem::path> folder, DownloadProgressHandler progressHandler, BundleHub hub)
{
    core->logger.info("Loading ASR models...");
    // The progress handler and the hub are not moved here because the load below needs them again.
    auto const directory = co_await AsrModels::download(
        std::move(folder), false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, progressHandler, hub);
    auto models = co_await AsrModels::load(directory, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
        std::nullopt, progressHandler, hub);
    SlidingWindowAsrManager::loadInto(*core, std::move(models));
}

void SlidingWindowAsrManager::loadModels(AsrModels models) { loadInto(*core_, std::move(models)); }

// Makes a new manager and puts it in place of an earlier one; a window being decoded keeps the
// manager it took.
void SlidingWindowAsrManager::loadInto(Core& core, AsrModels models)
{
    core.logger.info("Loading SlidingWindowAsrManager with provided models");
    auto asrConfig = ASRConfig::defaults();
    // Must be the rate the window positions are counted in, as a window's duration is its sample
    // count divided by this.
    asrConfig.sampleRate = slidingWindowRate;
    asrConfig.tdtConfig = core.config.tdtConfig.value_or(TdtConfig::defaults());
    auto manager = AsrManager::create(std::move(asrConfig), std::nullopt, core.executor, core.clock);
    {
        // The lock covers just the exchange of the pointer; loading the models runs outside it, so
        // other calls need not wait for it.
        std::lock_guard lock(core.mutex);
        core.asrManager = manager;
    }
    manager->loadModels(std::move(models));
    core.logger.info("SlidingWindowAsrManager loaded successfully");
}

lumora::Task<void> SlidingWindowAsrManager::configureVocabularyBoosting(
    CustomVocabularyContext vocabulary, CtcModels ctcModels, std::optional<VocabularyRescorer::Config> config)
{
    return configureIn(core_, std::move(vocabulary), std::move(ctcModels), std::move(config));
}

lumora::Task<void> SlidingWindowAsrManager::configureIn(std::shared_ptr<Core> core, CustomVocabularyContext vocabulary,
    CtcModels ctcModels, std::optional<VocabularyRescorer::Config> config)
{
    // The blank follows the last entry: ids with a gap or beyond the count would put it on a real token or past the
    // row, and blank frames would then cost nothing.
    auto const entries = static_cast<std::int64_t>(ctcModels.vocabulary.size());
    // With distinct ids, as many entries as the count and each id below it leave no gap: 3 entries
    // with ids 0, 1 and 3 fail because 3 is not below 3. An empty vocabulary is refused as well.
    auto const dense = entries > 0
        && std::all_of(ctcModels.vocabulary.begin(), ctcModels.vocabulary.end(),
            [&](auto const& entry) { return entry.first >= 0 && entry.first < entries; });
    if (!dense) {
        throw AsrModelsError::loadingFailed("the CTC vocabulary of " + std::to_string(entries)
            + " entries does not hold exactly the ids 0 to " + std::to_string(entries - 1));
    }
    CtcKeywordSpotter spotter(ctcModels, entries);
    // This and the term count below are read before the vocabulary is moved into the set.
    auto const sizeConfig = ContextBiasingConstants::rescorerConfig(static_cast<std::int64_t>(vocabulary.terms.size()));
    auto const tokenizerFolder
        = ctcModels.folder ? *ctcModels.folder : CtcModels::defaultCacheDirectory(ctcModels.variant);
    auto rescorer = co_await VocabularyRescorer::create(
        spotter, vocabulary, config.value_or(VocabularyRescorer::Config::defaults()), tokenizerFolder);
    auto const termCount = vocabulary.terms.size();
    auto boost = std::make_shared<Core::BoostingSet const>(
        Core::BoostingSet { std::move(vocabulary), std::move(spotter), std::move(rescorer), sizeConfig });
    {
        // The set is complete before it is stored, so an exception on the way here leaves the
        // earlier set in force.
        std::lock_guard lock(core->mutex);
        core->boosting = std::move(boost);
    }
    core->logger.info("Vocabulary boosting configured with " + std::to_string(termCount) + " terms (isLargeVocab: "
        + (static_cast<std::int64_t>(termCount) > ContextBiasingConstants::largeVocabThreshold ? "true" : "false")
        + ")");
}

// There is one channel at a time: a later call puts its own in place, and new updates go there.
// The callback holds the Core weakly, since the Core owns the channel and a strong pointer back
// could keep both alive for ever.
SlidingWindowUpdateStream SlidingWindowAsrManager::transcriptionUpdates()
{
    // Only the stream that is still the stored one may clear it: an earlier reader going away leaves the current
    // reader its updates.
    auto [stream, channel] = SlidingWindowUpdateStream::make(
        [weak = std::weak_ptr<Core>(core_)](SlidingWindowUpdateStream::Channel const& ended) {
            if (auto core = weak.lock()) {
                std::lock_guard lock(core->mutex);
                if (core->updates.get() == &ended) {
                    core->updates.reset();
                }
            }
        });
    std::lock_guard lock(core_->mutex);
    core_->updates = std::move(channel);
    return stream;
}

// Checks the settings, then the models, then that no task is running, before it changes anything,
// so a refused start leaves a running stream as it was.
void SlidingWindowAsrManager::startStreaming(AudioSource source)
{
    core_->config.validate();
    std::lock_guard lock(core_->mutex);
    if (!core_->asrManager) {
        throw ASRError::notInitialized();
    }
    if (!core_->recognizerTask.isDone()) {
        // Names the source of the running stream, not the one asked for.
        throw SlidingWindowAsrError::streamAlreadyExists(core_->audioSource);
    }
    core_->logger.info("Starting sliding-window ASR engine for source: " + std::string(caseName(source)) + "...");
    core_->audioSource = source;
    // A new start gets a fresh decoder state, no tokens and no failures. Transcripts, samples and
    // positions are not touched here; reset() clears those.
    core_->decoderState = TdtDecoderState::make(core_->asrManager->decoderLayerCount());
    core_->accumulatedTokens.clear();
    core_->failedWindowCount = 0;
    core_->lastWindowError.reset();
    // The mutex is held here and the task locks it near its start, so spawn() must not run the
    // task's body within this call.
    core_->recognizerTask = lumora::spawn(core_->asrManager->executor(), Core::runRecognition(core_));
    core_->logger.info("Sliding-window ASR engine started successfully");
}

// Returns without waiting for the decoding and ignores a null buffer. Audio given before
// startStreaming() stays queued until the task takes it.
void SlidingWindowAsrManager::streamAudio(std::shared_ptr<AudioPCMBuffer const> buffer)
{
    if (buffer) {
        core_->input.push(std::move(buffer));
    }
}

lumora::Task<std::string> SlidingWindowAsrManager::finish() { return finishIn(core_); }

lumora::Task<std::string> SlidingWindowAsrManager::finishIn(std::shared_ptr<Core> core)
{
    core->logger.info("Finishing sliding-window ASR...");
    // Must come before the join: the open queue would keep the task waiting for more audio, and
    // the join would not end.
    core->input.close();
    std::optional<lumora::TaskHandle::JoinAwaiter> join;
    bool cancelled = false;
    {
        std::lock_guard lock(core->mutex);
        if (core->recognizerTask) {
            // The join is prepared under the lock but awaited outside it, as the task needs the
            // mutex to decode its last windows.
            join.emplace(core->recognizerTask.join());
            cancelled = core->recognizerTask.isCancelled();
        }
    }
    if (join) {
        std::exception_ptr failure;
        try {
            co_await *join;
        } catch (lumora::CancelledError const&) {
            // The CancelledError of a task that was cancelled is expected, and the text gathered
            // so far is returned. From a task nobody cancelled it is a failure like others.
            if (!cancelled) {
                failure = std::current_exception();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            core->logger.error("Recognition task failed: " + lumora::describeException(failure, "unknown error"));
            std::rethrow_exception(failure);
        }
    }

    std::string transcript;
    {
        std::lock_guard lock(core->mutex);
        // Throws just when windows failed and none was decoded. With one success the text is
        // returned with a warning, and a stream too short for a window gives an empty text without
        // an error.
        if (core->processedChunks == 0 && core->lastWindowError) {
            core->logger.error("All " + std::to_string(core->failedWindowCount)
                + " window(s) failed to process; throwing last error instead of returning an empty transcript");
            throw *core->lastWindowError;
        }
        if (core->failedWindowCount > 0) {
            core->logger.warning(std::to_string(core->failedWindowCount)
                + " window(s) failed during streaming; transcript may be missing segments");
        }
        // Decoding the whole token list at once joins words that were split between two windows.
        // Rescored words exist in the transcripts alone, so boosting takes the other branch, as
        // does a manager already removed by cleanup().
        if (!core->boosting && !core->accumulatedTokens.empty() && core->asrManager) {
            transcript = core->asrManager->textFromTokens(core->accumulatedTokens);
        } else {
            transcript = joinedTranscripts(core->confirmedTranscript, core->volatileTranscript);
        }
    }
    core->logger.info(
        "Final transcription: " + std::to_string(lumora::text::graphemeCount(transcript)) + " characters");
    co_return transcript;
}

// Starts a new utterance without stopping the task. The queue, the reader, the models and the
// boosting set stay; buffers still queued will be decoded as part of the new utterance.
void SlidingWindowAsrManager::reset()
{
    std::lock_guard lock(core_->mutex);
    core_->confirmedTranscript.clear();
    core_->volatileTranscript.clear();
    core_->processedChunks = 0;
    core_->failedWindowCount = 0;
    core_->bufferStartIndex = 0;
    core_->nextWindowCenterStart = 0;
    core_->lastWindowError.reset();
    core_->sampleBuffer.clear();
    if (core_->asrManager) {
        core_->decoderState = TdtDecoderState::make(core_->asrManager->decoderLayerCount());
    }
    core_->accumulatedTokens.clear();
    // Raised under the same lock as the clearing above, so a returning window sees either the old
    // state with the old number or the new state with the new one.
    ++core_->generation;
    core_->logger.info("SlidingWindowAsrManager reset for source: " + std::string(caseName(core_->audioSource)));
}

// Does not wait for the task; a window being decoded may still run for a while.
void SlidingWindowAsrManager::cancel()
{
    core_->input.close();
    std::shared_ptr<SlidingWindowUpdateStream::Channel> updates;
    {
        std::lock_guard lock(core_->mutex);
        core_->recognizerTask.cancel();
        updates = core_->updates;
    }
    // Finished after the lock is released, because the callback made in transcriptionUpdates()
    // takes the same mutex.
    if (updates) {
        updates->finish();
    }
    core_->logger.info("SlidingWindowAsrManager cancelled");
}

// Cancels first, then takes the manager out under the lock and cleans it up outside. Windows that
// begin later find no manager and return, and startStreaming() throws until models are loaded
// again.
void SlidingWindowAsrManager::cleanup()
{
    cancel();
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(core_->mutex);
        manager = std::move(core_->asrManager);
    }
    if (manager) {
        manager->cleanup();
    }
    core_->logger.info("SlidingWindowAsrManager resources cleaned up");
}

// Returns a copy made under the lock, as the recognition task may change the text at the same
// time. Two separate calls for the volatile and the confirmed text may straddle a window and so
// not fit together.
std::string SlidingWindowAsrManager::volatileTranscript() const
{
    std::lock_guard lock(core_->mutex);
    return core_->volatileTranscript;
}

std::string SlidingWindowAsrManager::confirmedTranscript() const
{
    std::lock_guard lock(core_->mutex);
    return core_->confirmedTranscript;
}

AudioSource SlidingWindowAsrManager::source() const
{
    std::lock_guard lock(core_->mutex);
    return core_->audioSource;
}

} // namespace velquor
