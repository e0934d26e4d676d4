#pragma once

#include "engine/foundation/Repo.hpp"

#include <cstdint>
#include <string_view>

namespace velquor {

// The three window sizes of the end-of-utterance streaming models, with every constant a window of each needs. Audio
// is 16 kHz mono. Every function is pure.
enum class StreamingChunkSize { ms160, ms320, ms1280 };

// Samples handed to the encoder per window.
std::int64_t chunkSamples(StreamingChunkSize size);
// Samples the window advances by, and adds to the processed-samples count.
std::int64_t shiftSamples(StreamingChunkSize size);
// The window's length, chunkSamples / 16: 630 for ms320, whose name keeps the model's.
std::int64_t durationMs(StreamingChunkSize size);
// Mel frames of one window with a 160-sample hop and centre padding.
std::int64_t melFrames(StreamingChunkSize size);
// Encoder frames decoded per window.
std::int64_t validOutputLen(StreamingChunkSize size);
// Mel frames held in the pre-encode cache.
std::int64_t preCacheSize(StreamingChunkSize size);
std::string_view modelSubdirectory(StreamingChunkSize size);
Repo repo(StreamingChunkSize size);
// The length of one decoded encoder frame in whole milliseconds: 40 for ms160, 80 for the others.
std::int64_t millisecondsPerFrame(StreamingChunkSize size);

} // namespace velquor
