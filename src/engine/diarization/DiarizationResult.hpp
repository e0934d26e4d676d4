#pragma once

#include "engine/diarization/ChunkEmbedding.hpp"
#include "engine/diarization/PipelineTimings.hpp"
#include "engine/diarization/TimedSpeakerSegment.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velquor {

// What a diarization of a whole recording returns.
struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    // Speaker identifier to that speaker's embedding.
    std::optional<std::unordered_map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    std::optional<PipelineTimings> timings;
};

} // namespace velquor
