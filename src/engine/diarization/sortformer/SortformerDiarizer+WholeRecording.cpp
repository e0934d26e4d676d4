/*
 * Runs a complete recording through the streaming model and rebuilds the diarizer's timeline from
 * the result. The public overloads convert the audio first and then take the lock for the whole
 * run. The run pads the end with silence, feeds chunk after chunk through the model and the state
 * updater, gathers the rows, and trims those that the padding produced. It shares the speaker
 * state and the counters with live streaming, so a later stream continues from where the run
 * ended.
 */
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"

#include "engine/diarization/sortformer/SortformerFeatureLoader.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "runtime/Errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace velquor {

namespace {

// Samples a centred analysis needs to give `melFrames` frames.
std::int64_t samplesForCentredFrames(std::int64_t melFrames)
{
    // Inverts the frame count of a centred analysis, in which padding supplies 512 of the samples.
    // With a stride of 160 and a window of 400, 113 frames need 112 x 160 + 400 - 512 = 17,808
    // samples.
    constexpr std::int64_t window = SortformerConfig::melWindow;
    constexpr std::int64_t centrePadding = 512;
    return (melFrames - 1) * SortformerConfig::melStride + window - centrePadding;
}

} // namespace

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<float const> samples,
    std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
    ProgressCallback progressCallback)
{
    // A default stop token has no source, so this run cannot be cancelled.
    return processComplete(samples, sourceSampleRate, keepingEnrolledSpeakers, finalizeOnCompletion,
        std::move(progressCallback), std::stop_token {});
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<float const> samples,
    std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
    ProgressCallback progressCallback, std::stop_token stop)
{
    auto audio = resampleIfNeeded(samples, sourceSampleRate);
    std::scoped_lock guard(lock_);
    return processWhole(std::move(audio), keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback, stop);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::filesystem::path const& audioFileURL,
    std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, ProgressCallback progressCallback)
{
    auto audio
        = AudioConverter(static_cast<double>(SortformerConfig::sampleRate), false).resampleAudioFile(audioFileURL);
    std::scoped_lock guard(lock_);
    return processWhole(std::move(audio), keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback, {});
}

// The caller holds lock_. The samples are taken by value because silence may be appended.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processWhole(std::vector<float> samples,
    std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, ProgressCallback const& progress,
    std::stop_token const& stop)
{
    constexpr std::int64_t slotCount = SortformerConfig::numSpeakers;
    constexpr std::int64_t sub = SortformerConfig::subsamplingFactor;
    requireModels();
    // Without an explicit choice, speakers are kept just when no stream is under way. This is
    // decided before the buffers are reset, because it reads the stream's own buffer and counters.
    bool const keep = keepingEnrolledSpeakers.value_or(
        featureBuffer_.empty() && realSamplesReceived_ == 0 && diarizerChunkIndex_ == 0);
    // A fresh state forgets the cached voices; otherwise the existing cache and queue go into the
    // first chunk.
    if (!keep)
        state_ = SortformerStreamingState(config_);
    resetStreamingBuffers(keep);

    auto const total = static_cast<std::int64_t>(samples.size());
    auto const samplesPerFrame = SortformerConfig::melStride * sub;
    auto const realFrames = (total + samplesPerFrame - 1) / samplesPerFrame;
    // The last real frames past the last right context: silence completes the chunks that cover them.
    if (realFrames > 0) {
        // Rounds up to the chunks whose rows, with the last right context, reach the final real
        // frame. With a chunk length of 6, a right context of 7 and 100 real frames, 16 chunks
        // give 96 + 7 = 103 rows.
        auto const chunks = std::max<std::int64_t>(
            1, (realFrames - config_.chunkRightContext + config_.chunkLen - 1) / config_.chunkLen);
        auto const needed = samplesForCentredFrames(chunks * config_.coreFrames() + config_.chunkRightContext * sub);
        if (needed > total)
            samples.resize(static_cast<std::size_t>(needed), 0.0F);
    }
    SortformerFeatureLoader loader(config_, samples);
    std::vector<float> confirmedAll;
    std::vector<float> lastTentative;
    std::int64_t chunksDone = 0;
    while (auto const chunk = loader.next()) {
        // Cancellation is seen between chunks and leaves before the timeline is rebuilt.
        if (stop.stop_requested())
            throw lumora::CancelledError {};
        auto output = models_->runMainModel(chunk->chunkFeatures, chunk->chunkLength, state_.spkcache,
            state_.spkcacheLength, state_.fifo, state_.fifoLength, config_);
        // Cuts the embeddings to the rows the model reports as used, so the updater does not take
        // in surplus ones.
        auto const limit = static_cast<std::size_t>(output.chunkLength * SortformerConfig::preEncoderDims);
        if (output.chunkEmbeddings.size() > limit)
            output.chunkEmbeddings.resize(limit);
        // Offsets are in mel frames, contexts in output frames. The left rounds to nearest and the
        // right rounds up: with a factor of 8, a left offset of 3 gives 0 and 4 gives 1, while a
        // right offset of 49 gives 7.
        auto const lc = (chunk->leftOffset + sub / 2) / sub;
        auto const rc = (chunk->rightOffset + sub - 1) / sub;
        auto result = stateUpdater_.streamingUpdate(state_, output.chunkEmbeddings, output.predictions, lc, rc);
        confirmedAll.insert(confirmedAll.end(), result.confirmed.begin(), result.confirmed.end());
        // Each chunk's tentative rows replace the previous ones, which the next chunk covers
        // again; the last set completes the recording.
        lastTentative = std::move(result.tentative);
        ++diarizerChunkIndex_;
        ++chunksDone;
        // Capped at the real length, since the last chunks may reach into the silence.
        if (progress)
            progress(std::min(total, diarizerChunkIndex_ * config_.coreFrames() * SortformerConfig::melStride), total,
                chunksDone);
    }
    // Only rows of real audio are kept, the padding's last.
    auto const keptValues = static_cast<std::size_t>(realFrames * slotCount);
    // In the example of 100 real frames with 4 slots, 400 values are kept: 384 confirmed ones stay
    // and 28 tentative ones shrink to 16.
    if (confirmedAll.size() + lastTentative.size() > keptValues) {
        lastTentative.resize(keptValues - std::min(keptValues, confirmedAll.size()));
        confirmedAll.resize(std::min(keptValues, confirmedAll.size()));
    }
    auto const totalProbs = static_cast<std::int64_t>(confirmedAll.size() + lastTentative.size());
    numFramesProcessed_ = totalProbs / slotCount;
    if (config_.debugMode) {
        std::fputs(fmt::format("[DEBUG] Phase 2 complete: diarizerChunks={}, totalProbs={}, totalFrames={}\n",
                       diarizerChunkIndex_, totalProbs, numFramesProcessed_)
                       .c_str(),
            stdout);
        std::fflush(stdout);
    }
    // A stream that follows goes on after the run's rows.
    streamFrameOffset_ = numFramesProcessed_;
    // The totals are taken before this call because it moves both vectors away. The caller gets
    // the diarizer's own timeline, not a copy, so later work on it shows through the returned
    // pointer.
    timeline_->rebuild(std::move(confirmedAll), std::move(lastTentative), keep, finalizeOnCompletion);
    return timeline_;
}

} // namespace velquor
