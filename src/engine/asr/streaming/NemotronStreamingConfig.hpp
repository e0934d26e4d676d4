#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velquor {

// The dimensions of one English Nemotron streaming model. A plain value: the defaults describe the 2240 ms model.
struct NemotronStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128; // mel bins per frame
    std::int64_t chunkMelFrames = 224; // new 10 ms frames per chunk
    std::int64_t chunkMs = 2240;
    std::int64_t preEncodeCache = 9; // frames of the previous chunk put before the new ones
    std::int64_t totalMelFrames = 233; // frames of one encoder input
    std::int64_t vocabSize = 1024; // blank not counted
    std::int64_t blankIdx = 1024;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape { 1, 24, 70, 1024 };
    std::vector<std::int64_t> cacheTimeShape { 1, 24, 1024, 8 };

    // A model folder's "metadata.json". A missing key, or a value that is not a whole number (an array of them for the
    // shapes), takes the 1120 ms model's value. Throws the file's and the JSON reader's errors (a top level that is a
    // bare value included), and ASRError::processingFailed "Invalid metadata.json format" for a top-level array.
    static NemotronStreamingConfig from(std::filesystem::path const& metadataFile);

    // chunkMelFrames x 160, whatever the sample rate.
    std::int64_t chunkSamples() const { return chunkMelFrames * 160; }

    // What a recogniser needs before it makes a tensor of these sizes. Throws ASRError::processingFailed naming the
    // first field out of bounds and its value: every size at least 1 (the pre-encode cache at least 0 and at most the
    // encoder input), chunkSamples within 64 bits, the blank within 32 bits, and no tensor (caches, states, the
    // encoder's input) past 2^31 bytes.
    void validate() const;
};

} // namespace velquor
