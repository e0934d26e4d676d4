#pragma once

#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/log/Signposter.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velquor {

// Slides the analysis window over a recording, runs the powerset segmentation model on batches of up to 32 windows
// and turns each frame's class scores into log-probabilities and 0/1 activities of three local speaker slots. One
// processor runs one recording at a time; its pooled input arrays are reused across runs.
class OfflineSegmentationProcessor {
public:
    static constexpr std::int64_t maxBatchSize = 32;
    static constexpr std::int64_t localSpeakers = 3;

    // Called on the processing task after each chunk; once it returns true it is not called again.
    using ChunkHandler = std::function<bool(SegmentationChunk const&)>;

    explicit OfflineSegmentationProcessor(std::shared_ptr<lumora::SignpostRecorder> signposts = nullptr);

    std::vector<std::vector<std::int64_t>> const& powerset() const { return powerset_; }

    // The source must be at the configured rate and outlive the task, as must the model. Throws
    // OfflineDiarizationError (noSpeechDetected for an empty source before any prediction, processingFailed for
    // an output it cannot read), CancelledError, and the source's, pool's and model's errors unchanged.
    lumora::Task<SegmentationOutput> process(AudioSampleSource const& audioSource,
        std::shared_ptr<lumora::coreml::MLModel const> segmentationModel, OfflineDiarizerConfig config,
        ChunkHandler chunkHandler = {});

    // One prediction on a window of silence.
    lumora::Task<void> warmUp(std::int64_t chunkSize, std::shared_ptr<lumora::coreml::MLModel const> model);

private:
    AppLogger logger_;
    lumora::Signposter signposter_;
    ANEMemoryOptimizer memoryOptimizer_;
    std::vector<std::vector<std::int64_t>> powerset_;
};

} // namespace velquor
