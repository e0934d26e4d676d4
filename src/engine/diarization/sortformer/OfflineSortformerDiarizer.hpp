#pragma once

#include "engine/diarization/sortformer/OfflineSortformerModels.hpp"
#include "engine/diarization/timeline/DiarizerTimeline.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// Diarizes a whole recording in one call: the log-mel features once, the model over overlapping windows of 384
// output frames, each window's speaker columns aligned to the columns already stitched, shared frames averaged, and
// the stitched probabilities turned into segments by a new timeline. One run at a time per diarizer.
class OfflineSortformerDiarizer {
public:
    // An absent timeline configuration is the default one for the model's speakers and frame length; a given one
    // is used with its slot count set to the model's, so the timeline reads the columns with their stride.
    OfflineSortformerDiarizer(OfflineSortformerConfig config, std::optional<DiarizerTimelineConfig> timelineConfig);
    virtual ~OfflineSortformerDiarizer() = default;
    OfflineSortformerDiarizer(OfflineSortformerDiarizer const&) = delete;
    OfflineSortformerDiarizer& operator=(OfflineSortformerDiarizer const&) = delete;

    OfflineSortformerConfig const& config() const { return config_; }
    bool isAvailable() const;

    // A failed load keeps the bundle as it was.
    lumora::Task<void> initialize(std::filesystem::path modelPath, lumora::coreml::MLComputeUnits computeUnits);
    lumora::Task<void> initializeFromHuggingFace(
        lumora::coreml::MLComputeUnits computeUnits, DownloadProgressHandler progressHandler = {});
    void initialize(OfflineSortformerModels models);

    // Absent rate: the model's. Throws SortformerError::notInitialized before any audio work, the converter's and
    // the model's errors, SortformerError::inferenceFailed for a window with too few values.
    std::shared_ptr<DiarizerTimeline> processComplete(
        std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt);
    std::shared_ptr<DiarizerTimeline> processComplete(std::filesystem::path const& audioFileURL);

    // Which stitched column each window speaker goes to: the ordering of highest summed product over the shared
    // frames, the earliest in swap order among equals; the identity when nothing can be compared.
    static std::vector<std::int64_t> bestSpeakerPermutation(std::span<float const> accumulated,
        std::span<float const> window, std::int64_t frameCount, std::int64_t numSpeakers);

private:
    AppLogger logger_ { "OfflineSortformerDiarizer" };
    OfflineSortformerConfig const config_;
    DiarizerTimelineConfig const timelineConfig_;
    AudioMelSpectrogram melSpectrogram_;
    mutable std::mutex lock_;
    // guards: models_, and the front end's and the bundle's scratch during a run
    std::optional<OfflineSortformerModels> models_;
};

} // namespace velquor
