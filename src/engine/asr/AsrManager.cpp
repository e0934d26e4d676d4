/*
 * Takes audio as samples, a buffer or a file, and sends it to one of two decoders: a single model
 * window when it fits, or a ChunkProcessor when it does not. The overloads end in
 * transcribeSamples, except that a long file with streaming on goes to transcribeDiskBacked, which
 * chunks from a temporary file. Both routes run their work inside inProgressSession, so clean-up
 * and the end of the progress session happen in one fixed order. Model pointers, bundle and
 * vocabulary share one mutex, held just long enough to copy or swap them, so loading and clean-up
 * can happen between the steps of a transcription.
 */
#include "engine/asr/AsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/ChunkProcessor.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/AudioSourceFactory.hpp"
#include "engine/foundation/MLArrayCache.hpp"
#include "platform/audio/FileAudioSource.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/ThreadPool.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace velquor {
namespace {

using lumora::coreml::MLMultiArrayDataType;

// Overlap, mel context and warm-up of every chunked transcription.
constexpr double chunkOverlapSeconds = 2.0;
// 1280 samples at 16 kHz are 80 ms of audio.
constexpr std::int64_t chunkMelContextSamples = 1280;
constexpr std::int64_t chunkWarmupPrefixFrames = 0;

// The language makes initialisation of the static thread-safe, so concurrent first calls share one
// pool. hardware_concurrency may return 0 when the count is unknown; the floor of 4 covers that
// too, while 16 hardware threads give 16.
lumora::Executor& sharedExecutor()
{
    // Made on first use and joined at exit; enough threads for the default chunk pool beside other transcriptions.
    static lumora::ThreadPool pool(std::max(4U, std::thread::hardware_concurrency()));
    return pool;
}

// True for an empty string as well, since all_of holds over no elements. Comparing plain
// characters avoids std::isspace, whose answer depends on the locale and which is undefined for
// the negative char values UTF-8 bytes can have.
bool isWhitespaceOnly(std::string const& text)
{
    return std::all_of(text.begin(), text.end(),
        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

// The single place where the chunk settings are applied, so audio from memory and audio from disk
// are cut the same way.
ChunkProcessor chunkProcessorFor(std::shared_ptr<AudioSampleSource const> source, std::int64_t totalSamples)
{
    return ChunkProcessor(std::move(source), totalSamples, AppLogger("ChunkProcessor"), chunkOverlapSeconds,
        chunkMelContextSamples, chunkWarmupPrefixFrames);
}

} // namespace

// The vocabulary starts as an empty table instead of null, and later assignments also store a real
// object, so vocabulary() never returns null.
AsrManager::AsrManager(ASRConfig config, lumora::Executor& executor, lumora::Clock const& clock)
    : logger_("ASR")
    , config_(std::move(config))
    , audioConverter_(static_cast<double>(ASRConstants::sampleRate))
    , executor_(&executor)
    , clock_(&clock)
    , vocabulary_(std::make_shared<TokenVocabulary const>())
{
}

std::shared_ptr<AsrManager> AsrManager::create(
    ASRConfig config, std::optional<AsrModels> models, lumora::Executor* executor, lumora::Clock const& clock)
{
    // make_shared cannot reach the private constructor, hence the plain new. The object must be
    // owned by a shared_ptr, because the chunked paths call shared_from_this.
    std::shared_ptr<AsrManager> manager(
        new AsrManager(std::move(config), executor != nullptr ? *executor : sharedExecutor(), clock));
    // No lock is taken: no other thread can hold the manager yet. The bundle is moved last because
    // the lines before it still read from it.
    if (models) {
        manager->preprocessorModel_ = models->preprocessor;
        manager->encoderModel_ = models->encoder;
        manager->decoderModel_ = models->decoder;
        manager->jointModel_ = models->joint;
        manager->vocabulary_ = std::make_shared<TokenVocabulary const>(models->vocabulary);
        manager->asrModels_ = std::move(models);
    }
    MLArrayCache::shared().prewarm({ { { 1, ASRConstants::maxModelSamples }, MLMultiArrayDataType::float32 },
        { { 1 }, MLMultiArrayDataType::int32 },
        { { 2, 1, ASRConstants::decoderHiddenSize }, MLMultiArrayDataType::float32 } });
    manager->progressEmitter_.ensureSession();
    return manager;
}

std::int64_t AsrManager::decoderLayerCount() const
{
    std::lock_guard lock(mutex_);
    return asrModels_ ? decoderLayers(asrModels_->version) : 2;
}

std::optional<AsrModels> AsrManager::asrModels() const
{
    std::lock_guard lock(mutex_);
    return asrModels_;
}

// Callers share ownership of the table, so one they already hold stays valid after loadModels puts
// another in its place.
std::shared_ptr<TokenVocabulary const> AsrManager::vocabulary() const
{
    std::lock_guard lock(mutex_);
    return vocabulary_;
}

ProgressStream AsrManager::transcriptionProgressStream() { return progressEmitter_.ensureSession(); }

// A snapshot: cleanup on another thread can make the answer stale as soon as the lock is released,
// so later steps still have to check the models they read.
bool AsrManager::isAvailable() const
{
    std::lock_guard lock(mutex_);
    if (!decoderModel_ || !jointModel_) {
        return false;
    }
    // Without a split front end the preprocessor alone is enough, and a null encoder does not
    // count against availability.
    if (!asrModels_ || !asrModels_->usesSplitFrontend()) {
        return preprocessorModel_ != nullptr;
    }
    return preprocessorModel_ && encoderModel_;
}

void AsrManager::loadModels(AsrModels models)
{
    logger_.info("Loading AsrManager with provided models");
    {
        // All the fields change under one lock, so no reader sees a new decoder beside an old
        // vocabulary within a single locked read.
        std::lock_guard lock(mutex_);
        preprocessorModel_ = models.preprocessor;
        encoderModel_ = models.encoder;
        decoderModel_ = models.decoder;
        jointModel_ = models.joint;
        vocabulary_ = std::make_shared<TokenVocabulary const>(models.vocabulary);
        asrModels_ = std::move(models);
    }
    logger_.info("AsrManager loaded successfully with provided models");
}

void AsrManager::reset() { MLArrayCache::shared().clear(); }

// Leaves the vocabulary in place. With the decoder gone isAvailable turns false, so the next
// transcription throws notInitialized until loadModels is called.
void AsrManager::cleanup()
{
    {
        std::lock_guard lock(mutex_);
        asrModels_.reset();
        preprocessorModel_.reset();
        encoderModel_.reset();
        decoderModel_.reset();
        jointModel_.reset();
    }
    MLArrayCache::shared().clear();
    logger_.info("AsrManager resources cleaned up");
}

// `startUptime` must come from this same clock; a difference of 1500000000 ns gives 1.5.
double AsrManager::secondsSince(std::chrono::nanoseconds startUptime) const
{
    return std::chrono::duration<double>(clock_->uptime() - startUptime).count();
}

// The cast drops any fraction of a sample. At 16 kHz and 0.3 s the limit is 4800: 4799 samples are
// refused and 4800 accepted.
std::int64_t AsrManager::minimumSamples() const
{
    return static_cast<std::int64_t>(
        static_cast<double>(config_.sampleRate) * ASRConstants::minimumAudioDurationSeconds);
}

// Holds the manager weakly, so a stored handler does not keep it alive; a report that arrives
// after its destruction is dropped.
std::function<void(double)> AsrManager::progressHandler()
{
    return [weak = weak_from_this()](double fraction) {
        if (auto self = weak.lock()) {
            self->progressEmitter_.report(fraction);
        }
    };
}

lumora::Task<ASRResult> AsrManager::transcribe(
    std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language)
{
    co_return co_await transcribeSamples(std::move(samples), decoderState, language);
}

lumora::Task<ASRResult> AsrManager::transcribe(std::shared_ptr<lumora::audio::AudioPCMBuffer const> buffer,
    TdtDecoderState& decoderState, std::optional<Language> language)
{
    // Switches to the executor before converting, so resampling does not occupy the caller's
    // thread. `buffer` must not be null, as it is dereferenced right after.
    co_await lumora::resumeOn(*executor_);
    auto samples = audioConverter_.resampleBuffer(*buffer);
    co_return co_await transcribeSamples(std::move(samples), decoderState, language);
}

lumora::Task<ASRResult> AsrManager::transcribe(
    std::filesystem::path file, TdtDecoderState& decoderState, std::optional<Language> language)
{
    co_await lumora::resumeOn(*executor_);
    if (config_.streamingEnabled) {
        lumora::audio::FileAudioSource reader(file);
        reader.open();
        // Predicts the length after resampling without converting anything: 480000 frames at 48
        // kHz become 160000 samples at 16 kHz. An estimate equal to the threshold still takes the
        // in-memory path.
        auto const estimate = std::ceil(static_cast<double>(config_.sampleRate) / reader.format().sampleRate
            * static_cast<double>(reader.frameLength()));
        if (estimate > static_cast<double>(config_.streamingThreshold)) {
            co_return co_await transcribeDiskBacked(std::move(file), decoderState, language);
        }
    }
    auto samples = audioConverter_.resampleAudioFile(file);
    co_return co_await transcribeSamples(std::move(samples), decoderState, language);
}

lumora::Task<ASRResult> AsrManager::transcribeDiskBacked(
    std::filesystem::path file, TdtDecoderState& /*decoderState*/, std::optional<Language> language)
{
    co_await lumora::resumeOn(*executor_);
    if (!isAvailable()) {
        throw ASRError::notInitialized();
    }
    // Taken before the file is converted, so the start time given to the chunk processor covers
    // the conversion. The in-memory path takes its start only after resampling.
    auto const start = clock_->uptime();
    AudioSourceFactory const factory(*clock_);
    auto const source = std::make_shared<DiskBackedAudioSampleSource const>(
        factory.makeDiskBackedSource(file, static_cast<int>(config_.sampleRate)).source);
    TemporaryFileGuard const temporaryFile(*source); // on every way out
    auto const count = source->sampleCount();
    // Thrown before inProgressSession is entered, so audio that is too short neither opens nor
    // fails a session here.
    if (count < minimumSamples()) {
        throw ASRError::invalidAudioData();
    }
    auto const processor = chunkProcessorFor(source, count);
    // Deletes the file once chunking has ended, so whoever sees the session end no longer finds
    // it; the guard covers exits before that point, such as the length check.
    std::function<void()> removeFile = [source] { source->cleanup(); }; // before the session ends
    auto result = co_await inProgressSession(count > ASRConstants::maxModelSamples,
        processor.process(shared_from_this(), start, progressHandler(), language), std::move(removeFile));
    co_return result;
}

lumora::Task<ASRResult> AsrManager::transcribeSamples(
    std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language)
{
    co_await lumora::resumeOn(*executor_);
    // Must be read before the samples are moved into the work. It uses the same limit as
    // transcribeSamplesCore, so a session is opened exactly when the audio is chunked.
    bool const isLong = samples.size() > static_cast<std::size_t>(ASRConstants::maxModelSamples);
    co_return co_await inProgressSession(isLong, transcribeSamplesCore(std::move(samples), decoderState, language));
}

lumora::Task<ASRResult> AsrManager::inProgressSession(
    bool isLong, lumora::Task<ASRResult> work, std::function<void()> afterWork)
{
    if (isLong) {
        // Keeps a session that is already open, so a stream obtained before the call receives this
        // run's progress.
        progressEmitter_.ensureSession();
    }
    // The failure is stored, not passed on at once, so that success and failure share the same
    // order: afterWork, end of session, then rethrow. `afterWork` must not throw, or the session
    // would stay open and the stored failure would be lost.
    std::exception_ptr failure;
    std::optional<ASRResult> result;
    try {
        result = co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (afterWork) {
        afterWork();
    }
    if (isLong) {
        if (failure) {
            progressEmitter_.failSession(failure);
        } else {
            progressEmitter_.finishSession();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Without a failure the result has been set, so the dereference is valid.
    co_return std::move(*result);
}

lumora::Task<ASRResult> AsrManager::transcribeSamplesCore(
    std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language)
{
    if (!isAvailable()) {
        throw ASRError::notInitialized();
    }
    auto const count = static_cast<std::int64_t>(samples.size());
    if (count < minimumSamples()) {
        throw ASRError::invalidAudioData();
    }
    auto const start = clock_->uptime();
    if (count > ASRConstants::maxModelSamples) {
        auto source = std::make_shared<ArrayAudioSampleSource const>(std::move(samples));
        // The temporary processor lives until the whole co_await expression is done, so it
        // outlasts the task it started.
        co_return co_await chunkProcessorFor(std::move(source), count)
            .process(shared_from_this(), start, progressHandler(), language);
    }
    // The window is decoded by an ordinary blocking function that cannot await, so cancellation
    // reaches it through this token.
    auto const stopToken = co_await lumora::currentStopToken();
    co_return transcribeSingleWindow(std::move(samples), decoderState, language, start, stopToken);
}

ASRResult AsrManager::transcribeSingleWindow(std::vector<float> samples, TdtDecoderState& decoderState,
    std::optional<Language> language, std::chrono::nanoseconds startUptime, std::stop_token stopToken) const
{
    // Counted before padding, so the reported duration is that of the real audio: 80000 samples at
    // 16 kHz give 5.0 s although the model gets a full window.
    auto const count = samples.size();
    auto [padded, validLength] = padToEncoderFrames(std::move(samples), true);
    // Fills with silence up to the full window and never shortens; the valid length in the request
    // tells the model where the audio stops.
    padded.resize(std::max<std::size_t>(padded.size(), ASRConstants::maxModelSamples), 0.0F);
    InferenceRequest request;
    request.validSampleCount = validLength;
    request.isLastChunk = true;
    request.language = language;
    auto const [hypothesis, encoderLength] = runInference(padded, decoderState, request, std::move(stopToken));
    // Measured right after inference, so building the text and the timings is not included.
    auto const processingTime = secondsSince(startUptime);

    ASRResult result;
    result.text = textFromTokens(hypothesis.ySequence);
    result.tokenTimings = buildTokenTimings(
        hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences, hypothesis.tokenDurations);
    result.confidence = averageConfidence(static_cast<std::int64_t>(hypothesis.ySequence.size()),
        isWhitespaceOnly(result.text), hypothesis.tokenConfidences);
    result.duration = static_cast<double>(count) / static_cast<double>(config_.sampleRate);
    result.processingTime = processingTime;
    return result;
}

} // namespace velquor
