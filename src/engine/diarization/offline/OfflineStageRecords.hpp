#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velquor {

// The values the whole-file diarization stages hand to each other. Which stage fills which field is told where the
// stage is; the records themselves carry no behaviour.

// The whole recording's segmentation: per analysis window (chunk) and model frame, the powerset log-probabilities
// and one 0/1 activity per local speaker slot. Every chunk has `numFrames` frames, and frame f of chunk c starts at
// chunkOffsets[c] + f * frameDuration seconds.
struct SegmentationOutput {
    std::vector<std::vector<std::vector<float>>> logProbs;
    std::vector<std::vector<std::vector<float>>> speakerWeights;
    std::int64_t numChunks = 0;
    std::int64_t numFrames = 0;
    std::int64_t numSpeakers = 0;
    std::vector<double> chunkOffsets;
    double frameDuration = 0;
};

// One chunk of the same data, handed on while the segmentation still runs.
struct SegmentationChunk {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    std::vector<std::vector<float>> logProbs;
    std::vector<std::vector<float>> speakerWeights;
};

// One speaker embedding of one local speaker of one chunk, with its span (frames inclusive, times in seconds from
// the start of the audio) and its PLDA projection.
struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;
};

// The clustering's result over the PLDA features: responsibilities (one row per embedding), priors, one row of hard
// labels, the centroids a speaker-count correction found (else empty), the cluster count and the ELBO of every VBx
// iteration. Only `wasAdjusted` and `originalClusterCount` change after construction.
struct VBxOutput {
    std::vector<std::vector<double>> gamma;
    std::vector<double> pi;
    std::vector<std::vector<std::int64_t>> hardClusters;
    std::vector<std::vector<double>> centroids;
    std::int64_t numClusters = 0;
    std::vector<double> elbos;
    bool wasAdjusted = false;
    std::optional<std::int64_t> originalClusterCount;
};

} // namespace velquor
