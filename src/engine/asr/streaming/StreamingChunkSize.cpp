/*
 * Keeps the constants of each streaming window size in one table and derives durations and frame
 * counts from them, so the public functions agree with one another.
 */
#include "engine/asr/streaming/StreamingChunkSize.hpp"

namespace velquor {
namespace {

struct ChunkConstants {
    std::int64_t chunkSamples;
    std::int64_t shiftSamples;
    std::int64_t validOutputLen;
    std::int64_t preCacheSize;
    std::string_view subdirectory;
    Repo repo;
};

ChunkConstants constants(StreamingChunkSize size)
{
    switch (size) {
    case StreamingChunkSize::ms160:
        return { 2560, 1280, 2, 16, "160ms", Repo::parakeetEou160 };
    case StreamingChunkSize::ms320:
        return { 10080, 5120, 4, 9, "320ms", Repo::parakeetEou320 };
    case StreamingChunkSize::ms1280:
        // Leaves the switch for the return below, which also gives the function a value on every
        // path.
        break;
    }
    return { 20480, 20480, 16, 16, "1280ms", Repo::parakeetEou1280 };
}

constexpr std::int64_t samplesPerMillisecond = 16;
constexpr std::int64_t hop = 160;

} // namespace

std::int64_t chunkSamples(StreamingChunkSize size) { return constants(size).chunkSamples; }
std::int64_t shiftSamples(StreamingChunkSize size) { return constants(size).shiftSamples; }
std::int64_t durationMs(StreamingChunkSize size) { return chunkSamples(size) / samplesPerMillisecond; }
// Gives 17 frames for 2560 samples, 64 for 10080 and 129 for 20480.
std::int64_t melFrames(StreamingChunkSize size) { return chunkSamples(size) / hop + 1; }
std::int64_t validOutputLen(StreamingChunkSize size) { return constants(size).validOutputLen; }
std::int64_t preCacheSize(StreamingChunkSize size) { return constants(size).preCacheSize; }
std::string_view modelSubdirectory(StreamingChunkSize size) { return constants(size).subdirectory; }
Repo repo(StreamingChunkSize size) { return constants(size).repo; }

std::int64_t millisecondsPerFrame(StreamingChunkSize size)
{
    // Divides the shift's duration by the frames decoded, rounded to the nearest by adding half
    // the divisor. For ms160, frameSamples is 32000 and (2560000 + 32000) / 64000 gives 40.
    auto const frameSamples = validOutputLen(size) * 16000;
    return (shiftSamples(size) * 1000 * 2 + frameSamples) / (2 * frameSamples);
}

} // namespace velquor
