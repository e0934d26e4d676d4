#pragma once

#include "runtime/Task.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lumora::audio {
class AudioPCMBuffer;
}

namespace velquor {

class AudioConverter;
class Tokenizer;

// Helpers over the state every streaming recogniser keeps: its pending samples (mono, 16 kHz), the token ids so far
// and the count of processed chunks. No state of their own; the recogniser that owns the state calls them from its
// own serialised operations, and nothing else touches the buffer while processRemainingAudio waits.
struct StreamingAsrUtils {
    StreamingAsrUtils() = delete;

    using ChunkProcessor = std::function<lumora::Task<void>(std::vector<float> chunk)>;

    // Converts the buffer to the converter's target format and appends it; on a conversion error (passed unchanged)
    // nothing is appended.
    static void appendAudio(
        lumora::audio::AudioPCMBuffer const& buffer, AudioConverter const& converter, std::vector<float>& audioBuffer);

    static void resetSharedState(
        std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds, std::int64_t& processedChunks);

    // Hands every pending sample to `processChunk`, `chunkSamples` at a time and in order, the last chunk padded with
    // zeros; true when a chunk was processed, false (no call) for an empty buffer. A processed chunk leaves the buffer,
    // so when the closure throws (the error passes unchanged) the buffer holds exactly the samples not yet processed.
    // A `chunkSamples` below 1 throws std::invalid_argument and keeps the buffer.
    static lumora::Task<bool> processRemainingAudio(
        std::vector<float>& audioBuffer, std::int64_t chunkSamples, ChunkProcessor processChunk);

    // The same text as Tokenizer::decode.
    static std::string decodeTokens(std::span<std::int64_t const> ids, Tokenizer const& tokenizer);
};

} // namespace velquor
