/*
 * Moves audio into a recogniser's pending samples and drains them through a chunk callback,
 * working on buffers and counters that the caller owns.
 */
#include "engine/asr/streaming/StreamingAsrUtils.hpp"

#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/foundation/AudioConverter.hpp"

#include <algorithm>
#include <stdexcept>

namespace velquor {

void StreamingAsrUtils::appendAudio(
    lumora::audio::AudioPCMBuffer const& buffer, AudioConverter const& converter, std::vector<float>& audioBuffer)
{
    // Conversion finishes before the buffer is touched, so a throw leaves it unchanged.
    auto const samples = converter.resampleBuffer(buffer);
    audioBuffer.insert(audioBuffer.end(), samples.begin(), samples.end());
}

void StreamingAsrUtils::resetSharedState(
    std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds, std::int64_t& processedChunks)
{
    audioBuffer.clear();
    accumulatedTokenIds.clear();
    processedChunks = 0;
}

lumora::Task<bool> StreamingAsrUtils::processRemainingAudio(
    std::vector<float>& audioBuffer, std::int64_t chunkSamples, ChunkProcessor processChunk)
{
    if (chunkSamples < 1) {
        throw std::invalid_argument(
            "processRemainingAudio: chunkSamples must be at least 1, not " + std::to_string(chunkSamples));
    }
    if (audioBuffer.empty()) {
        co_return false;
    }
    auto const size = static_cast<std::size_t>(chunkSamples);
    std::size_t processed = 0;
    try {
        // With 10 samples and a chunkSamples of 4, the chunks hold 4, 4 and 2 samples, the last
        // followed by two zeros, and `processed` goes 4, 8, 10.
        while (processed < audioBuffer.size()) {
            auto const from = audioBuffer.begin() + static_cast<std::ptrdiff_t>(processed);
            auto const count = std::min(size, audioBuffer.size() - processed);
            std::vector<float> chunk(size, 0.0F);
            std::copy_n(from, count, chunk.begin());
            co_await processChunk(std::move(chunk));
            // Counted only after the callback succeeds. If the second of those chunks throws,
            // `processed` is 4, and the erase below keeps the last 6 samples for another try.
            processed += count;
        }
    } catch (...) {
        audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(processed));
        throw;
    }
    audioBuffer.clear();
    co_return true;
}

std::string StreamingAsrUtils::decodeTokens(std::span<std::int64_t const> ids, Tokenizer const& tokenizer)
{
    return tokenizer.decode(ids);
}

} // namespace velquor
