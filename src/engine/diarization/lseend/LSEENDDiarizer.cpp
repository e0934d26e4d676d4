/*
 * Runs a streaming diarization model over audio and collects its per-frame speaker activity in a
 * timeline. Samples go into the feature session, which hands out chunks; the model turns each
 * chunk into rows of probabilities, and the timeline turns those rows into segments. Streaming,
 * whole-recording and enrolment calls all go through processReadyChunks. The session, the timeline
 * and the counters of frames, samples and rows describe one stream and have to be restarted or
 * restored together. A model must be installed before audio is processed.
 */
#include "engine/diarization/lseend/LSEENDDiarizer.hpp"

#include "engine/diarization/lseend/LSEENDError.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velquor {

namespace {

void requireFiniteLSEENDSamples(std::span<float const> samples)
{
    if (std::any_of(samples.begin(), samples.end(), [](float sample) { return !std::isfinite(sample); }))
        throw LSEENDError::invalidAudioData();
}

// Without a configuration a default one serves until a model is installed; install then overwrites
// its speaker count and frame duration.
DiarizerTimelineConfig givenOrDefault(std::optional<DiarizerTimelineConfig> const& config)
{
    return config ? *config : DiarizerTimelineConfig::defaults(1, 0.1f);
}

} // namespace

LSEENDDiarizer::LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig)
    : timeline_(std::make_shared<DiarizerTimeline>(givenOrDefault(timelineConfig)))
    , givenConfig_(givenOrDefault(timelineConfig))
    , timelineConfig_(givenConfig_)
{
}

LSEENDDiarizer::LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig)
    : LSEENDDiarizer(timelineConfig)
{
    install(std::move(model));
}

// The session and timeline are built before a member changes, so a throw while building them
// leaves the previous model in place. It starts from givenConfig_, not timelineConfig_, so values
// from an earlier model don't carry over. The timeline is a new object: holders of the old pointer
// keep the old results.
void LSEENDDiarizer::install(std::shared_ptr<LSEENDModel> model)
{
    auto const& metadata = model->metadata();
    auto session = std::make_unique<LSEENDFeatureProvider>(metadata);
    auto config = givenConfig_;
    config.numSpeakers = metadata.maxSpeakers;
    config.frameDurationSeconds = metadata.frameDurationSeconds;
    auto timeline = std::make_shared<DiarizerTimeline>(config);
    session_ = std::move(session);
    model_ = std::move(model);
    timelineConfig_ = config;
    timeline_ = std::move(timeline);
}

void LSEENDDiarizer::initialize(std::shared_ptr<LSEENDModel> model)
{
    install(std::move(model));
    session_->reset();
    restartCounters();
}

void LSEENDDiarizer::restartCounters()
{
    framesFedToModel_ = 0;
    streamSamples_ = 0;
    streamRows_ = 0;
    finalized_ = false;
}

lumora::Task<void> LSEENDDiarizer::initialize(ModelNames::LSEEND::Variant variant,
    ModelNames::LSEEND::StepSize stepSize, std::optional<std::filesystem::path> cacheDirectory,
    lumora::coreml::MLComputeUnits computeUnits, DownloadProgressHandler progressHandler)
{
    // Loading finishes before this object is touched, so a failed download or load leaves the
    // current model and stream as they were.
    auto model = co_await LSEENDModel::loadFromHuggingFace(
        variant, stepSize, std::move(cacheDirectory), computeUnits, std::move(progressHandler));
    initialize(std::move(model));
}

std::optional<std::int64_t> LSEENDDiarizer::targetSampleRate() const
{
    return model_ ? std::optional(model_->metadata().sampleRate) : std::nullopt;
}

std::optional<double> LSEENDDiarizer::modelFrameHz() const
{
    return model_ ? std::optional(1.0 / static_cast<double>(model_->metadata().frameDurationSeconds)) : std::nullopt;
}

std::optional<std::int64_t> LSEENDDiarizer::numSpeakers() const
{
    return model_ ? std::optional(model_->metadata().maxSpeakers) : std::nullopt;
}

LSEENDFeatureProvider& LSEENDDiarizer::requireSession() const
{
    if (!session_ || !model_)
        throw LSEENDError::notInitialized();
    return *session_;
}

// Empty input returns before the model check, so it doesn't throw even when nothing is installed.
// Non-finite samples are refused before they are queued, which keeps the stream usable after the
// error.
void LSEENDDiarizer::addAudio(std::span<float const> samples, std::optional<double> sourceSampleRate)
{
    if (samples.empty())
        return;
    auto& session = requireSession();
    requireFiniteLSEENDSamples(samples);
    streamSamples_ += session.enqueueAudio(samples, sourceSampleRate, true);
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::processReadyChunks(
    bool applyWarmup, ProgressCallback const& progress, bool endOfStream)
{
    auto& session = requireSession();
    auto const& m = model_->metadata();
    auto const samplesPerChunk = m.hopLength * m.subsampling * m.chunkSize;
    auto const ready = session.readyChunks();
    auto const total = ready * samplesPerChunk;
    std::vector<float> probs;
    probs.reserve(static_cast<std::size_t>(ready * m.maxSpeakers * m.chunkSize));
    std::int64_t n = 0;
    for (auto* input = session.emitNextChunk(); input != nullptr; input = session.emitNextChunk()) {
        if (applyWarmup) {
            // The first convDelay frames of a stream are marked as warm-up, spread over as many
            // chunks as needed. With a chunkSize of 10 and a convDelay of 15, successive chunks
            // get 10, 5 and then 0.
            input->setWarmupFrames(std::max<std::int64_t>(0, std::min(m.chunkSize, m.convDelay - framesFedToModel_)));
            framesFedToModel_ += m.chunkSize;
        }
        auto const rows = model_->predict(*input);
        probs.insert(probs.end(), rows.begin(), rows.end());
        ++n;
        if (progress)
            progress(n * samplesPerChunk, total, n);
    }
    // The silence that flushes the model yields rows beyond the real audio, and these are cut
    // here. The frame count rounds up: at 800 samples per frame, 2000 samples make 3 frames, so
    // with 2 rows already delivered only 1 more is kept.
    if (endOfStream) {
        auto const samplesPerFrame = m.hopLength * m.subsampling;
        auto const realFrames = (streamSamples_ + samplesPerFrame - 1) / samplesPerFrame;
        auto const keep = std::max<std::int64_t>(0, realFrames - streamRows_) * m.maxSpeakers;
        if (keep < static_cast<std::int64_t>(probs.size()))
            probs.resize(static_cast<std::size_t>(keep));
    }
    if (probs.empty())
        return std::nullopt;
    // The row count has to be taken before probs is moved into the timeline.
    auto const rows = static_cast<std::int64_t>(probs.size()) / m.maxSpeakers;
    auto update = timeline_->addPredictions(std::move(probs), {});
    streamRows_ += rows;
    return update;
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process() { return processReadyChunks(true, {}); }

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(
    std::span<float const> samples, std::optional<double> sourceSampleRate)
{
    addAudio(samples, sourceSampleRate);
    return process();
}

// A repeated call returns nothing and adds no further silence. The flag is set last, so it stays
// false when a step before it throws.
std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::finalizeSession()
{
    if (finalized_)
        return std::nullopt;
    requireSession().drainRightContextWithSilence(true);
    auto update = processReadyChunks(true, {}, true);
    timeline_->finalize();
    finalized_ = true;
    return update;
}

std::optional<bool> LSEENDDiarizer::restart(std::optional<bool> keepingEnrolledSpeakers)
{
    auto& session = requireSession();
    // Decided before the reset below clears the timeline. With no explicit choice, speakers are
    // kept only if the timeline has no segments yet.
    bool const keep = keepingEnrolledSpeakers ? *keepingEnrolledSpeakers : !timeline_->hasSegments();
    session.reset();
    restartCounters();
    timeline_->reset(keep);
    return keep;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::span<float const> samples,
    std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
    ProgressCallback progressCallback)
{
    requireSession();
    // Checked ahead of runWhole, whose restart would otherwise discard the current stream before
    // addAudio refused the samples.
    requireFiniteLSEENDSamples(samples);
    return runWhole(
        [&] { addAudio(samples, sourceSampleRate); }, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback);
}

// The audio comes as a callback because it must be queued after restart, which empties the session
// and zeroes the counters. Without finalizeOnCompletion no silence is added and the stream stays
// open for more audio. The result is the live timeline, not a copy.
std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::runWhole(std::function<void()> const& feed,
    std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, ProgressCallback const& progressCallback)
{
    restart(keepingEnrolledSpeakers);
    feed();
    if (finalizeOnCompletion)
        session_->drainRightContextWithSilence(true);
    processReadyChunks(true, progressCallback, finalizeOnCompletion);
    if (finalizeOnCompletion) {
        timeline_->finalize();
        finalized_ = true;
    }
    return timeline_;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::filesystem::path const& audioFileURL,
    std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, ProgressCallback progressCallback)
{
    // session_ can be used directly here, since restart has thrown by then if no model is
    // installed.
    return runWhole([&] { streamSamples_ += session_->enqueueAudioFile(audioFileURL); }, keepingEnrolledSpeakers,
        finalizeOnCompletion, progressCallback);
}

void LSEENDDiarizer::reset()
{
    if (session_)
        session_->reset();
    restartCounters();
    timeline_->reset(false);
}

// Unlike reset, this releases the model and session but leaves the timeline alone, so its results
// can still be read.
void LSEENDDiarizer::cleanup()
{
    if (session_)
        session_->reset();
    restartCounters();
    model_.reset();
    session_.reset();
}

// Runs the sample through the same model and timeline as the stream, picks the speaker slot it
// activated most, and gives that slot the name. Returns null, with the stream restored, when no
// segment is finalized, the slot's name may not be replaced, or the timeline refuses the speaker.
std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::enrollSpeaker(std::span<float const> withAudio,
    std::optional<double> sourceSampleRate, std::optional<std::string> named, bool overwritingAssignedSpeakerName)
{
    auto& session = requireSession();
    requireFiniteLSEENDSamples(withAudio);
    auto featureSnapshot = session.takeSnapshot();
    auto timelineSnapshot = timeline_->takeSnapshot();
    auto const savedFrames = framesFedToModel_;
    auto const savedSamples = streamSamples_;
    auto const savedRows = streamRows_;
    // The snapshots are moved out, so this may run only once; each path that calls it leaves the
    // function straight after.
    auto restore = [&] {
        session.rollback(std::move(featureSnapshot), false);
        timeline_->rollback(std::move(timelineSnapshot), false);
        framesFedToModel_ = savedFrames;
        streamSamples_ = savedSamples;
        streamRows_ = savedRows;
    };
    if (timeline_->hasSegments())
        logger_.warning("Enrolling speaker mid session. The timeline will be reset if successful.");

    std::optional<DiarizerTimelineUpdate> update;
    std::set<std::int64_t> assigned;
    try {
        // Pending stream audio is flushed first, so that its rows don't count towards the enrolled
        // voice.
        session.drainRightContextWithSilence(true);
        processReadyChunks(true, {}, true);
        // With a name given, only slots that already have a named speaker count as taken; without
        // one, each slot with a speaker does.
        for (auto const& [index, speaker] : timeline_->speakers())
            if (!named || speaker->name())
                assigned.insert(index);
        // These samples are left out of streamSamples_, and the chunks below run without warm-up
        // frames or trimming.
        session.enqueueAudio(withAudio, sourceSampleRate, false);
        session.drainRightContextWithSilence(true);
        update = processReadyChunks(false, {});
    } catch (...) {
        // Nothing of a failed enrolment stays: the stream goes on from where it was.
        restore();
        throw;
    }
    if (!update || update->finalizedSegments.empty()) {
        restore();
        return nullptr;
    }
    std::map<std::int64_t, double> scores;
    // A slot scores activity times length in frames, summed over its segments: 0.9 over 20 frames
    // gives 18 and beats 0.5 over 30 frames, which gives 15.
    auto score = [&](std::vector<DiarizerSegment> const& segments) {
        for (auto const& segment : segments)
            scores[segment.speakerIndex]
                += static_cast<double>(segment.activity) * static_cast<double>(segment.endFrame - segment.startFrame);
    };
    score(update->finalizedSegments);
    score(update->tentativeSegments);
    std::optional<std::int64_t> best;
    double bestScore = 0;
    for (auto const& [slot, value] : scores) {
        bool const slotAssigned = assigned.contains(slot);
        bool const bestAssigned = best && assigned.contains(*best);
        // A free slot beats a taken one whatever the scores; within the same kind the higher score
        // wins, and a tie keeps the lower slot. With taken slot 0 at 40 and free slots 1 and 2 at
        // 5 and 12, the choice moves from 0 to 1 to 2.
        bool const better = !best || (!slotAssigned && (bestAssigned || value > bestScore))
            || (slotAssigned && bestAssigned && value > bestScore);
        if (better) {
            best = slot;
            bestScore = value;
        }
    }
    // best is set here, because at least one finalized segment has been scored.
    if (named && !overwritingAssignedSpeakerName && assigned.contains(*best)) {
        restore();
        return nullptr;
    }
    auto speaker = timeline_->upsertSpeaker(named, *best);
    if (!speaker) {
        restore();
        return nullptr;
    }
    timeline_->reset(true);
    // The padding that flushed the enrolment must not lead the stream, or every later segment would start late.
    session.dropQueuedAudio();
    // Counting from 0 again gives the next stream chunks their warm-up frames and keeps enrolment
    // rows out of the final trimming.
    framesFedToModel_ = 0;
    streamSamples_ = 0;
    streamRows_ = 0;
    return speaker;
}

} // namespace velquor
