#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/diarization/DiarizationResult.hpp"
#include "engine/diarization/offline/OfflineDiarizationStages.hpp"
#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineDiarizerModels.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <mutex>
#include <optional>

namespace velquor {

// The owner of whole-file diarization: one configuration and, once prepared, one model set that every later run uses.
// Every member may be called from any task, also while another call runs: the set is swapped under a lock and a run
// takes it once at its start.
class OfflineDiarizerManager {
public:
    // `executor` runs the stages (and the prewarm); it, and `clock`, must outlive the manager. Loads nothing.
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config, lumora::Executor& executor = defaultExecutor(),
        BundleHub hub = BundleHub::standard(), lumora::Clock const& clock = lumora::SystemClock::shared());

    OfflineDiarizerConfig const& config() const { return config_; }
    std::optional<OfflineDiarizerModels> models() const;

    // Adopts `models` as they are: no prewarm, no check.
    void initialize(OfflineDiarizerModels models);

    // Loads the set from `directory` (none: the engine's models folder), once more over a fresh copy when the first
    // load fails, and prewarms both stages (a failed prewarm is logged and skipped). Does nothing when a set is held
    // and no reload is forced. A cancellation, or a failure while the hub is offline, is rethrown at once and keeps
    // the repository folder: it could not be fetched again. Throws the last load's error, keeping the set held before.
    lumora::Task<void> prepareModels(std::optional<std::filesystem::path> directory = std::nullopt,
        std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt, bool forceRedownload = false);

    using ProgressCallback = OfflineDiarizationStages::ProgressCallback;

    // Who spoke when in a whole recording of mono samples at the configuration's rate. The configuration is validated
    // first; a manager without models prepares them from the default folder. Throws the stages' errors unchanged
    // (noSpeechDetected when nothing was embedded), the export's, and CancelledError once both stages have stopped.
    lumora::Task<DiarizationResult> process(std::vector<float> audio, ProgressCallback progress = {});
    // `source` must outlive the call.
    lumora::Task<DiarizationResult> process(
        AudioSampleSource const& source, double audioLoadingSeconds, ProgressCallback progress = {});
    // Any readable audio file, converted to a temporary file that is gone once the call ends.
    lumora::Task<DiarizationResult> process(std::filesystem::path file, ProgressCallback progress = {});

    // A pool made on first use and joined at exit.
    static lumora::Executor& defaultExecutor();

private:
    void adopt(OfflineDiarizerModels models);
    static void purgeCachedDiarizerRepository(std::filesystem::path const& root);
    lumora::Task<void> prewarmStages(OfflineDiarizerModels models) const;
    lumora::Task<void> prewarmSegmentationModel(OfflineDiarizerModels const& models) const;
    lumora::Task<void> prewarmEmbeddingStack(OfflineDiarizerModels const& models) const;
    std::int64_t prewarmSampleCount() const;

    AppLogger logger_;
    OfflineDiarizerConfig config_;
    lumora::Executor* executor_;
    BundleHub hub_;
    lumora::Clock const* clock_;
    mutable std::mutex mutex_; // guards: models_
    std::optional<OfflineDiarizerModels> models_;
};

} // namespace velquor
