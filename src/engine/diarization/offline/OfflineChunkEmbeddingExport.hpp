#pragma once

#include "engine/diarization/ChunkEmbedding.hpp"
#include "engine/diarization/offline/OfflineStageRecords.hpp"
#include "engine/foundation/AppLogger.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velquor {

// One record of the chunk-embedding file: a run's embedding with the cluster it was assigned to (-1: none).
struct OfflineEmbeddingExportRecord {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;
    std::int64_t cluster = -1;

    friend bool operator==(OfflineEmbeddingExportRecord const&, OfflineEmbeddingExportRecord const&) = default;
};

// The two ways a run hands out its per-chunk embeddings: a compact JSON array in a file, and the result's list.
struct OfflineChunkEmbeddingExport {
    // Writes one record per embedding to `path` (no folder made, an existing file replaced as a whole, so a failed
    // write leaves the old file intact) and logs the count. A NaN or infinity anywhere throws exportFailed before
    // anything is written; the file system's FileError passes through.
    static void exportEmbeddings(std::vector<TimedEmbedding> const& embeddings,
        std::vector<std::int64_t> const& assignments, std::filesystem::path const& path, AppLogger const& logger);

    // Reads a file written by `exportEmbeddings`; unknown keys are ignored, a missing one throws JsonDecodeError.
    static std::vector<OfflineEmbeddingExportRecord> readExport(std::filesystem::path const& path);

    // One entry per embedding, speaker "S" + (cluster + 1); empty, with a warning, when the counts differ.
    static std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(std::vector<TimedEmbedding> const& embeddings,
        std::vector<std::int64_t> const& assignments, AppLogger const& logger);
};

} // namespace velquor
