#pragma once

#include "engine/diarization/offline/OfflineDiarizerConfig.hpp"
#include "engine/diarization/offline/OfflineDiarizerModels.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"
#include "engine/foundation/AudioSampleSource.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace velquor {

// Segmentation and embedding extraction of one recording at once, each on a task of its own spawned on `executor`
// and owned by the call, the chunks handed from one to the other the moment they are segmented.
struct OfflineDiarizationStages {
    // Chunks segmented so far and chunks expected; called on the segmentation's task before the chunk is handed on.
    using ProgressCallback = std::function<void(std::int64_t done, std::int64_t expected)>;

    struct Output {
        SegmentationOutput segmentation;
        double segmentationSeconds = 0;
        std::vector<TimedEmbedding> embeddings;
        double embeddingSeconds = 0;
    };

    // A failure of either stage, or the cancellation of the calling task, stops both at once; the first error (a
    // cancellation: CancelledError) is thrown once both have ended. `source` must outlive the call.
    static lumora::Task<Output> run(AudioSampleSource const& source, OfflineDiarizerModels models,
        OfflineDiarizerConfig config, lumora::Executor& executor, ProgressCallback progress,
        std::int64_t expectedChunks, lumora::Clock const& clock = lumora::SystemClock::shared());
};

} // namespace velquor
