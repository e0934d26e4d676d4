#pragma once

#include "engine/diarization/sortformer/SortformerModels.hpp"
#include "engine/diarization/sortformer/SortformerStateUpdater.hpp"
#include "engine/diarization/sortformer/SortformerStreamingState.hpp"
#include "engine/diarization/timeline/Diarizer.hpp"
#include "engine/diarization/timeline/DiarizerTimeline.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"
#include "engine/foundation/SortformerConfig.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace velquor {

// Tells which speaker talks when while audio still arrives: 16 kHz samples become log-mel frames in one continuous
// analysis whatever the pieces, the frames are cut into chunks with left and right context, and each chunk runs
// through the streaming model with the speaker cache and FIFO of the stream's state. A chunk's core rows go to the
// timeline as final, its right context as tentative. Every operation holds the diarizer's lock, model runs included;
// the timeline is only ever touched under its own lock, taken after the diarizer's.
class SortformerDiarizer : public Diarizer {
public:
    // The timeline is built from `timelineConfig` with the model's slot count.
    explicit SortformerDiarizer(SortformerConfig config = SortformerConfig::defaults(),
        DiarizerTimelineConfig timelineConfig = DiarizerTimelineConfig::sortformerDefault);
    // Uses `timeline` as it is given.
    SortformerDiarizer(SortformerConfig config, std::shared_ptr<DiarizerTimeline> timeline);
    SortformerDiarizer(SortformerDiarizer const&) = delete;
    SortformerDiarizer& operator=(SortformerDiarizer const&) = delete;
    ~SortformerDiarizer() override = default;

    SortformerConfig const& config() const { return config_; }
    std::shared_ptr<DiarizerTimeline> timeline() const override;
    bool isAvailable() const override;
    SortformerStreamingState state() const;
    std::int64_t numFramesProcessed() const override;

    // Where the stream stands, for diagnostics.
    struct StreamPosition {
        // Samples waiting for the front end; a new stream starts with 256 zeros, its own centre padding.
        std::int64_t bufferedSamples;
        std::int64_t bufferedFeatureFrames;
        std::int64_t startFeat;
        float lastAudioSample;
        std::int64_t chunksRun;
        std::int64_t realSamplesReceived;
        bool finalized;
    };
    StreamPosition streamPosition() const;
    std::optional<std::int64_t> targetSampleRate() const override { return SortformerConfig::sampleRate; }
    std::optional<double> modelFrameHz() const override
    {
        return 1.0 / static_cast<double>(config_.frameDurationSeconds());
    }
    std::optional<std::int64_t> numSpeakers() const override { return SortformerConfig::numSpeakers; }

    // Loads outside the lock; a failed load leaves the diarizer as it was. Either form starts a fresh stream and
    // drops the timeline's speakers. A model exported with other settings is logged at error level and used.
    lumora::Task<void> initialize(
        std::filesystem::path mainModelPath, std::optional<lumora::coreml::MLComputeUnits> computeUnits = std::nullopt);
    void initialize(SortformerModels models);
    void reset() override;
    void cleanup() override;

    // Absent rate: the configuration's. Throws the converter's errors and SortformerError::invalidAudioData for a
    // sample that is not finite, with nothing taken in.
    void addAudio(std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    // Runs every chunk whose right context is buffered; absent when none could be. Throws
    // SortformerError::notInitialized, the model's and the updater's errors, DiarizerTimelineError and
    // lumora::CancelledError (checked before each chunk). Rows of chunks run before a failure reach the timeline
    // before the error is passed on.
    std::optional<DiarizerTimelineUpdate> process() override { return process(std::stop_token {}); }
    std::optional<DiarizerTimelineUpdate> process(std::stop_token stop);
    std::optional<DiarizerTimelineUpdate> process(
        std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt) override
    {
        return process(samples, sourceSampleRate, std::stop_token {});
    }
    std::optional<DiarizerTimelineUpdate> process(
        std::span<float const> samples, std::optional<double> sourceSampleRate, std::stop_token stop);
    // Runs what is pending, then the chunks that real audio past the last right context needs (silence completes
    // them; only rows of real audio are kept), makes every row final and finalizes the timeline. Absent when
    // nothing was left, and on every call after the first.
    std::optional<DiarizerTimelineUpdate> finalizeSession() override { return finalizeSession(std::stop_token {}); }
    std::optional<DiarizerTimelineUpdate> finalizeSession(std::stop_token stop);

    // Names the slot the model gives the voice, then clears the timeline's rows and the buffers, keeping the
    // speakers and the streaming state with the recording's frames. Absent, with a warning, when the recording is
    // empty or too short, holds no speech, or lands on a named slot that may not be taken over.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<float const> withAudio,
        std::optional<double> sourceSampleRate, std::optional<std::string> named,
        bool overwritingAssignedSpeakerName) override;

    // The whole recording's features at once, cut into chunks; silence completes the chunks that cover its last
    // frames and only rows of real audio are kept. The timeline is rebuilt once, and returned. Keeping the
    // speakers, when not said, holds exactly when nothing was streamed since the last reset or enrolment. The
    // callback runs under the diarizer's lock and must not call back into it.
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<float const> samples,
        std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback progressCallback) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<float const> samples,
        std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback progressCallback, std::stop_token stop);
    std::shared_ptr<DiarizerTimeline> processComplete(std::filesystem::path const& audioFileURL,
        std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback progressCallback) override;

private:
    // Rows gathered over chunks: the cores in order, and the last chunk's right context.
    struct Rows {
        std::vector<float> confirmed;
        std::int64_t confirmedFrames = 0;
        std::vector<float> tentative;
    };

    std::vector<float> resampleIfNeeded(std::span<float const> samples, std::optional<double> sourceSampleRate) const;
    void takeIn(std::vector<float> samples);
    void resetStreamingBuffers(bool keepingSpeakers);
    std::int64_t nextChunkTarget() const;
    void computeFeatures(std::int64_t target);
    // Samples the front end needs before it can make frames up to `target`; 0 when it has them or needs none.
    std::int64_t samplesMissingFor(std::int64_t target) const;
    // The next chunk whose right context is buffered, left in the buffer until consumed.
    struct Chunk {
        std::vector<float> features;
        std::int64_t leftFrames; // mel frames of left context actually present
        std::int64_t end; // buffer frame after the core
    };
    std::optional<Chunk> nextChunkFeatures() const;
    void consume(Chunk const& chunk);
    // Appends the rows of every ready chunk to `rows`; on a failure `rows` keeps those of the chunks before it.
    bool runPendingChunks(Rows& rows, std::stop_token const& stop);
    std::optional<DiarizerTimelineUpdate> processLocked(std::stop_token const& stop);
    // The timeline takes the rows; the frame count advances only once it has.
    DiarizerTimelineUpdate deliver(Rows const& rows);
    void requireModels() const;
    void validateModelConfiguration(SortformerModels const& models) const;
    std::int64_t realFrames() const;
    std::shared_ptr<DiarizerSpeaker> enrollLocked(std::vector<float> const& samples,
        std::optional<std::string> const& named, bool overwritingAssignedSpeakerName);
    // Empties the buffers and cursors for a new stream; the timeline and the streaming state stay.
    void clearStreamCursors();
    std::shared_ptr<DiarizerTimeline> processWhole(std::vector<float> samples,
        std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, ProgressCallback const& progress,
        std::stop_token const& stop);

    SortformerConfig const config_;
    AppLogger logger_ { "SortformerDiarizerPipeline" };
    SortformerStateUpdater const stateUpdater_;
    mutable std::mutex lock_;
    // guards: every field below
    std::shared_ptr<DiarizerTimeline> timeline_;
    SortformerStreamingState state_;
    std::int64_t numFramesProcessed_ = 0;
    std::int64_t realSamplesReceived_ = 0;
    // Frames before the stream's first sample: those of a whole recording run just before it.
    std::int64_t streamFrameOffset_ = 0;
    bool finalized_ = false;
    std::optional<SortformerModels> models_;
    AudioMelSpectrogram melSpectrogram_;
    std::vector<float> audioBuffer_;
    float lastAudioSample_ = 0;
    std::vector<float> featureBuffer_;
    std::int64_t startFeat_ = 0;
    std::int64_t diarizerChunkIndex_ = 0;
};

} // namespace velquor
