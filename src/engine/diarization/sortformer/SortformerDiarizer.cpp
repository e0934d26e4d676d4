/*
 * Queues 16 kHz samples, turns them into mel frames, cuts those into chunks for the model and
 * hands the resulting speaker rows to the timeline. takeIn and computeFeatures fill the buffers,
 * runPendingChunks empties them chunk by chunk while updating state_, and deliver passes the rows
 * on and advances the frame count. process and finalizeSession share that path. The steps that
 * change the stream expect the caller to hold lock_, which is not recursive, so they must not call
 * a public method that locks. Models have to be initialized before chunks can run, and
 * initializing also discards audio queued earlier.
 */
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"

#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "runtime/Errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace velquor {

namespace {

// The buffers are flat, so these widths convert between floats and rows: slots per prediction row,
// dims per embedding row, bands per mel frame.
constexpr std::int64_t slots = SortformerConfig::numSpeakers;
constexpr std::int64_t dims = SortformerConfig::preEncoderDims;
constexpr std::int64_t bands = SortformerConfig::melFeatures;
constexpr std::int64_t subsampling = SortformerConfig::subsamplingFactor;
constexpr std::int64_t melHop = SortformerConfig::melStride;
// Samples in one analysis window: the first missing frame needs this many, each later one only
// melHop more.
constexpr std::int64_t melFftSize = 512;
// The stream's own centre padding: frame j of the stream is centred on its sample j × melHop.
constexpr std::int64_t streamLeadingPadding = melFftSize / 2;

// Overrides the caller's speaker count, because the rows delivered later are slots values wide.
DiarizerTimelineConfig withSortformerSlots(DiarizerTimelineConfig config)
{
    config.numSpeakers = slots;
    return config;
}

void appendRows(std::vector<float>& list, std::span<float const> values)
{
    list.insert(list.end(), values.begin(), values.end());
}

} // namespace

SortformerDiarizer::SortformerDiarizer(SortformerConfig config, DiarizerTimelineConfig timelineConfig)
    : SortformerDiarizer(config, std::make_shared<DiarizerTimeline>(withSortformerSlots(timelineConfig)))
{
}

// stateUpdater_ and state_ are built from config_, which works because config_ is declared before
// them.
SortformerDiarizer::SortformerDiarizer(SortformerConfig config, std::shared_ptr<DiarizerTimeline> timeline)
    : config_(std::move(config))
    , stateUpdater_(config_)
    , timeline_(std::move(timeline))
    , state_(config_)
{
    // Resets the given timeline too, without keeping its speakers, so the pointer must not be
    // null.
    resetStreamingBuffers(false);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::timeline() const
{
    std::scoped_lock guard(lock_);
    return timeline_;
}

bool SortformerDiarizer::isAvailable() const
{
    std::scoped_lock guard(lock_);
    return models_.has_value();
}

SortformerStreamingState SortformerDiarizer::state() const
{
    std::scoped_lock guard(lock_);
    return state_;
}

SortformerDiarizer::StreamPosition SortformerDiarizer::streamPosition() const
{
    std::scoped_lock guard(lock_);
    return { static_cast<std::int64_t>(audioBuffer_.size()), static_cast<std::int64_t>(featureBuffer_.size()) / bands,
        startFeat_, lastAudioSample_, diarizerChunkIndex_, realSamplesReceived_, finalized_ };
}

std::int64_t SortformerDiarizer::numFramesProcessed() const
{
    std::scoped_lock guard(lock_);
    return numFramesProcessed_;
}

lumora::Task<void> SortformerDiarizer::initialize(
    std::filesystem::path mainModelPath, std::optional<lumora::coreml::MLComputeUnits> computeUnits)
{
    logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
    // Awaited without the lock: a std::mutex must be unlocked by the thread that locked it, and a
    // coroutine may resume on another.
    auto models = co_await SortformerModels::load(config_, std::move(mainModelPath), computeUnits);
    validateModelConfiguration(models);
    // Read before the models are moved into the member.
    auto const seconds = models.compilationDuration;
    {
        std::scoped_lock guard(lock_);
        // Models, state and buffers change under one lock, so no chunk can run on new models with
        // the old stream's state.
        models_ = std::move(models);
        state_ = SortformerStreamingState(config_);
        resetStreamingBuffers(false);
    }
    logger_.info(fmt::format("Sortformer initialized in {:.2f}s", seconds));
}

void SortformerDiarizer::initialize(SortformerModels models)
{
    validateModelConfiguration(models);
    {
        std::scoped_lock guard(lock_);
        models_ = std::move(models);
        state_ = SortformerStreamingState(config_);
        resetStreamingBuffers(false);
    }
    logger_.info("Sortformer initialized with pre-loaded models");
}

// Compares five chunk and cache lengths, and only if the model carries them. It reads nothing that
// lock_ guards, so callers run it before locking.
void SortformerDiarizer::validateModelConfiguration(SortformerModels const& models) const
{
    auto const embedded = models.embeddedConfig();
    if (!embedded)
        return;
    SortformerModels::EmbeddedConfig const own { config_.chunkLen, config_.chunkLeftContext, config_.chunkRightContext,
        config_.fifoLen, config_.spkcacheLen };
    if (own == *embedded)
        return;
    logger_.error(fmt::format(
        "Sortformer config mismatch — diarizer config does not match the loaded model. This produces incorrect and "
        "much slower diarization (issue #726). diarizer(chunkLen={}, leftCtx={}, rightCtx={}, fifoLen={}, "
        "spkcacheLen={}) vs model(chunkLen={}, leftCtx={}, rightCtx={}, fifoLen={}, spkcacheLen={}). Construct "
        "SortformerDiarizer with the SortformerConfig matching the model variant.",
        own.chunkLen, own.chunkLeftContext, own.chunkRightContext, own.fifoLen, own.spkcacheLen, embedded->chunkLen,
        embedded->chunkLeftContext, embedded->chunkRightContext, embedded->fifoLen, embedded->spkcacheLen));
}

void SortformerDiarizer::reset()
{
    {
        std::scoped_lock guard(lock_);
        state_ = SortformerStreamingState(config_);
        resetStreamingBuffers(false);
    }
    logger_.debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup()
{
    {
        std::scoped_lock guard(lock_);
        // From here isAvailable gives false and process throws notInitialized until models are set
        // again.
        models_.reset();
        state_.cleanup();
        resetStreamingBuffers(false);
    }
    logger_.info("Sortformer resources cleaned up");
}

// Goes further than clearStreamCursors: the frame count and the timeline restart together, since
// deliver places new rows by that count. state_ is left alone, so callers that want a fresh stream
// replace it themselves.
void SortformerDiarizer::resetStreamingBuffers(bool keepingSpeakers)
{
    clearStreamCursors();
    numFramesProcessed_ = 0;
    finalized_ = false;
    timeline_->reset(keepingSpeakers);
    featureBuffer_.reserve(static_cast<std::size_t>((config_.chunkMelFrames() + config_.coreFrames()) * bands));
}

void SortformerDiarizer::clearStreamCursors()
{
    // With 256 zeros in front, the first 512-sample window spans stream samples -256 to 255 and is
    // centred on sample 0. The zeros are not counted in realSamplesReceived_.
    audioBuffer_.assign(static_cast<std::size_t>(streamLeadingPadding), 0.0F);
    featureBuffer_.clear();
    lastAudioSample_ = 0;
    startFeat_ = 0;
    diarizerChunkIndex_ = 0;
    realSamplesReceived_ = 0;
    streamFrameOffset_ = 0;
}

std::vector<float> SortformerDiarizer::resampleIfNeeded(
    std::span<float const> samples, std::optional<double> sourceSampleRate) const
{
    if (std::any_of(samples.begin(), samples.end(), [](float sample) { return !std::isfinite(sample); }))
        throw SortformerError::invalidAudioData();
    if (!sourceSampleRate || *sourceSampleRate == static_cast<double>(SortformerConfig::sampleRate))
        return { samples.begin(), samples.end() };
    AudioConverter const converter(static_cast<double>(SortformerConfig::sampleRate), false);
    return converter.resample(samples, *sourceSampleRate);
}

void SortformerDiarizer::addAudio(std::span<float const> samples, std::optional<double> sourceSampleRate)
{
    // Done before locking, as it touches no stream data; a rejected piece throws before anything
    // is queued.
    auto converted = resampleIfNeeded(samples, sourceSampleRate);
    std::scoped_lock guard(lock_);
    takeIn(std::move(converted));
}

void SortformerDiarizer::takeIn(std::vector<float> samples)
{
    appendRows(audioBuffer_, samples);
    // Counted after resampling, so realFrames can divide by a frame length at the model's rate.
    realSamplesReceived_ += static_cast<std::int64_t>(samples.size());
    computeFeatures(nextChunkTarget());
}

// Gives the buffer frame where the next chunk's right context ends. For example, startFeat_ 8, a
// core of 48 and a right context of 8 mel frames give 64.
std::int64_t SortformerDiarizer::nextChunkTarget() const
{
    return startFeat_ + config_.coreFrames() + config_.chunkRightContext * subsampling;
}

std::int64_t SortformerDiarizer::samplesMissingFor(std::int64_t target) const
{
    auto const have = static_cast<std::int64_t>(featureBuffer_.size()) / bands;
    auto const need = target - have;
    if (need <= 0)
        return 0;
    // Windows overlap, so three frames at a hop of 160, say, need 512 + 2 × 160 = 832 samples;
    // with 256 buffered, 576 are missing.
    auto const required = melFftSize + (need - 1) * melHop;
    return std::max<std::int64_t>(0, required - static_cast<std::int64_t>(audioBuffer_.size()));
}

// The buffer always starts where the next frame's window starts, so every batch continues the same analysis: the
// frames do not depend on how the audio was cut into pieces.
void SortformerDiarizer::computeFeatures(std::int64_t target)
{
    auto const have = static_cast<std::int64_t>(featureBuffer_.size()) / bands;
    // Waits until the whole target can be made, then converts all the buffer allows, which may go
    // past the target.
    if (target - have <= 0 || samplesMissingFor(target) > 0)
        return;
    auto const frames = melSpectrogram_.computeFlatTransposed(
        audioBuffer_, lastAudioSample_, AudioMelSpectrogram::PaddingMode::prePadded);
    if (frames.melLength <= 0)
        return;
    appendRows(featureBuffer_, std::span(frames.mel).first(static_cast<std::size_t>(frames.melLength * bands)));
    auto const drop = static_cast<std::size_t>(frames.melLength * melHop);
    // Saved before the erase discards it, because the next batch passes the sample preceding its
    // buffer to the front end. The window overlap stays: 832 samples giving three frames at hop
    // 160 drop 480 and keep 352.
    lastAudioSample_ = audioBuffer_[drop - 1];
    audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::optional<SortformerDiarizer::Chunk> SortformerDiarizer::nextChunkFeatures() const
{
    auto const frames = static_cast<std::int64_t>(featureBuffer_.size()) / bands;
    auto const core = config_.coreFrames();
    auto const lcM = config_.chunkLeftContext * subsampling;
    auto const rcM = config_.chunkRightContext * subsampling;
    // With a right context, a core cut short by the buffer's end fails the next test: 60 frames,
    // start 8, core 48 and right context 8 give end 56, but 64 are needed. Without one, a shorter
    // core is accepted.
    auto const end = std::min(frames, startFeat_ + core);
    if (startFeat_ >= end || frames < end + rcM)
        return std::nullopt;
    // The first chunk starts at frame 0 and so has no left context.
    auto const left = std::min(startFeat_, lcM);
    auto const first = featureBuffer_.begin() + (startFeat_ - left) * bands;
    return Chunk { std::vector<float>(first, featureBuffer_.begin() + (end + rcM) * bands), left, end };
}

void SortformerDiarizer::consume(Chunk const& chunk)
{
    startFeat_ = chunk.end;
    // Keeps just the left context of the next chunk. With end 56 and a left context of 8, 48
    // frames go and startFeat_ moves back from 56 to 8, since it is an index into the trimmed
    // buffer.
    auto const trim = chunk.end - config_.chunkLeftContext * subsampling;
    if (trim > 0) {
        featureBuffer_.erase(featureBuffer_.begin(), featureBuffer_.begin() + trim * bands);
        startFeat_ -= trim;
    }
}

void SortformerDiarizer::requireModels() const
{
    if (!models_)
        throw SortformerError::notInitialized();
}

bool SortformerDiarizer::runPendingChunks(Rows& rows, std::stop_token const& stop)
{
    // Throws even if no chunk is ready.
    requireModels();
    bool ran = false;
    while (auto chunk = nextChunkFeatures()) {
        // Checked before the model runs, so the cancelled chunk is still in the buffer.
        if (stop.stop_requested())
            throw lumora::CancelledError {};
        auto const melFrames = static_cast<std::int64_t>(chunk->features.size()) / bands;
        auto output = models_->runMainModel(chunk->features, melFrames, state_.spkcache, state_.spkcacheLength,
            state_.fifo, state_.fifoLength, config_);
        auto const rowsGiven = static_cast<std::int64_t>(output.chunkEmbeddings.size()) / dims;
        // Must precede the resize: a negative length would become a huge size, and one too large
        // would add rows of zeros.
        if (output.chunkLength < 0 || output.chunkLength > rowsGiven)
            throw SortformerError::inferenceFailed(
                fmt::format("Model reports {} valid chunk rows for {} embedding rows", output.chunkLength, rowsGiven));
        output.chunkEmbeddings.resize(static_cast<std::size_t>(output.chunkLength * dims));
        // The left context is the frames actually cut, which the first chunk and long contexts do not fill.
        auto const result = stateUpdater_.streamingUpdate(state_, output.chunkEmbeddings, output.predictions,
            chunk->leftFrames / subsampling, config_.chunkRightContext);
        // Only a chunk that ran leaves the buffer: a failed one is run again by the next call.
        consume(*chunk);
        appendRows(rows.confirmed, result.confirmed);
        rows.confirmedFrames += result.confirmedFrameCount();
        // Replaced, not appended: the next core covers the same frames as the previous right
        // context.
        rows.tentative = result.tentative;
        ++diarizerChunkIndex_;
        ran = true;
    }
    return ran;
}

DiarizerTimelineUpdate SortformerDiarizer::deliver(Rows const& rows)
{
    // The count so far places the rows: after 12 frames, 6 confirmed ones start at 12 and the
    // count becomes 18. Tentative rows are not counted, as a later core replaces them.
    DiarizerChunkResult chunk(numFramesProcessed_, rows.confirmed, rows.confirmedFrames, rows.tentative,
        static_cast<std::int64_t>(rows.tentative.size()) / slots);
    auto update = timeline_->addChunk(std::move(chunk));
    numFramesProcessed_ += rows.confirmedFrames;
    return update;
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::stop_token stop)
{
    std::scoped_lock guard(lock_);
    return processLocked(stop);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(
    std::span<float const> samples, std::optional<double> sourceSampleRate, std::stop_token stop)
{
    std::scoped_lock guard(lock_);
    // Queued under the same lock as the run, so no other thread's audio can come between them.
    takeIn(resampleIfNeeded(samples, sourceSampleRate));
    return processLocked(stop);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::processLocked(std::stop_token const& stop)
{
    Rows rows;
    try {
        runPendingChunks(rows, stop);
    } catch (...) {
        // The chunks that ran are cut from the buffer and folded into the state: their rows must not be lost.
        if (rows.confirmedFrames > 0)
            deliver(rows);
        throw;
    }
    if (rows.confirmedFrames == 0)
        return std::nullopt;
    return deliver(rows);
}

std::int64_t SortformerDiarizer::realFrames() const
{
    auto const samplesPerFrame = melHop * subsampling;
    // Rounds up so a partly filled last frame counts: at 1280 samples per frame, 1281 samples make
    // 2 frames.
    return streamFrameOffset_ + (realSamplesReceived_ + samplesPerFrame - 1) / samplesPerFrame;
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession(std::stop_token stop)
{
    std::scoped_lock guard(lock_);
    requireModels();
    if (finalized_)
        return std::nullopt;
    Rows rows;
    try {
        // Samples that arrived while the next chunk was already covered are still unconverted.
        computeFeatures(nextChunkTarget());
        bool const ran = runPendingChunks(rows, stop);
        // With no new chunk, the last right context exists only in the timeline; it is fetched to
        // be made final below.
        if (!ran)
            rows.tentative = timeline_->tentativePredictions();
        auto covered = [&] {
            return numFramesProcessed_ + rows.confirmedFrames
                + static_cast<std::int64_t>(rows.tentative.size()) / slots;
        };
        // Real audio past the last right context: silence completes the chunks that cover it.
        while (covered() < realFrames()) {
            auto const target = nextChunkTarget();
            // Adds just enough silence for one more chunk. realSamplesReceived_ stays unchanged,
            // so rows of pure silence are cut off below.
            audioBuffer_.resize(audioBuffer_.size() + static_cast<std::size_t>(samplesMissingFor(target)), 0.0F);
            computeFeatures(target);
            // Ends the loop when no chunk became ready, as coverage would not grow.
            if (!runPendingChunks(rows, stop))
                break;
        }
    } catch (...) {
        if (rows.confirmedFrames > 0)
            deliver(rows);
        // finalized_ is still false here, so the session can be finalized again.
        throw;
    }
    auto all = std::move(rows.confirmed);
    appendRows(all, rows.tentative);
    // With 10 frames delivered and 13 real ones, 6 gathered rows are cut to 3. The clamp keeps a
    // negative count out of the resize.
    auto const kept = std::max<std::int64_t>(0, realFrames() - numFramesProcessed_);
    if (static_cast<std::int64_t>(all.size()) / slots > kept)
        all.resize(static_cast<std::size_t>(kept * slots));
    std::optional<DiarizerTimelineUpdate> update;
    if (!all.empty()) {
        auto const frames = static_cast<std::int64_t>(all.size()) / slots;
        // The empty second argument leaves nothing tentative; frames was taken before the move
        // empties the vector.
        update = timeline_->addPredictions(std::move(all), {});
        numFramesProcessed_ += frames;
    }
    timeline_->finalize();
    finalized_ = true;
    return update;
}

} // namespace velquor
