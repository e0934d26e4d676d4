#pragma once

#include "engine/diarization/lseend/LSEENDFeatureProvider.hpp"
#include "engine/diarization/lseend/LSEENDModel.hpp"
#include "engine/diarization/timeline/Diarizer.hpp"
#include "engine/diarization/timeline/DiarizerTimeline.hpp"
#include "engine/diarization/timeline/DiarizerTimelineConfig.hpp"
#include "engine/foundation/AppLogger.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace velquor {

// The streaming diarizer over an LS-EEND model: every frame it emits is final. Calls on one diarizer must not
// overlap. Failures are LSEENDError, the timeline's errors and the runtime's, passed on.
class LSEENDDiarizer final : public Diarizer {
public:
    explicit LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);
    LSEENDDiarizer(
        std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig = std::nullopt);

    // Installs a model with a new timeline, replacing the old one and its speakers. A failure changes nothing.
    void initialize(std::shared_ptr<LSEENDModel> model);
    lumora::Task<void> initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::cpuOnly,
        DownloadProgressHandler progressHandler = {});

    bool isAvailable() const override { return model_ != nullptr; }
    std::int64_t numFramesProcessed() const override { return timeline_->numFinalizedFrames(); }
    std::optional<std::int64_t> targetSampleRate() const override;
    std::optional<double> modelFrameHz() const override;
    std::optional<std::int64_t> numSpeakers() const override;
    std::shared_ptr<DiarizerTimeline> timeline() const override { return timeline_; }
    void setTimeline(std::shared_ptr<DiarizerTimeline> timeline) { timeline_ = std::move(timeline); }

    void addAudio(std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    std::optional<DiarizerTimelineUpdate> process() override;
    std::optional<DiarizerTimelineUpdate> process(
        std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<float const> samples,
        std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback progressCallback) override;
    std::shared_ptr<DiarizerTimeline> processComplete(std::filesystem::path const& audioFileURL,
        std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback progressCallback) override;
    void reset() override;
    void cleanup() override;
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<float const> withAudio,
        std::optional<double> sourceSampleRate, std::optional<std::string> named,
        bool overwritingAssignedSpeakerName) override;
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;

    bool isFinalized() const { return finalized_; }
    std::int64_t framesFedToModel() const { return framesFedToModel_; }
    DiarizerTimelineConfig const& timelineConfig() const { return timelineConfig_; }

private:
    // At the end of a stream only the rows of real audio are kept: the padding brings out more.
    std::optional<DiarizerTimelineUpdate> processReadyChunks(
        bool applyWarmup, ProgressCallback const& progress, bool endOfStream = false);
    void restartCounters();
    LSEENDFeatureProvider& requireSession() const;
    std::optional<bool> restart(std::optional<bool> keepingEnrolledSpeakers);
    // Restarts the stream, feeds it and runs every chunk, finalizing when asked.
    std::shared_ptr<DiarizerTimeline> runWhole(std::function<void()> const& feed,
        std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback const& progressCallback);
    void install(std::shared_ptr<LSEENDModel> model);

    std::shared_ptr<LSEENDModel> model_;
    std::unique_ptr<LSEENDFeatureProvider> session_;
    std::shared_ptr<DiarizerTimeline> timeline_;
    std::int64_t framesFedToModel_ = 0;
    // Real samples at the model's rate and rows given to the timeline since the stream (re)started.
    std::int64_t streamSamples_ = 0;
    std::int64_t streamRows_ = 0;
    DiarizerTimelineConfig givenConfig_;
    DiarizerTimelineConfig timelineConfig_;
    bool finalized_ = false;
    AppLogger logger_ { "LSEENDDiarizer" };
};

} // namespace velquor
