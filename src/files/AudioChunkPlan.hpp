#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/SilenceRanges.hpp"

namespace lumora {

// Contiguous half-open ranges [start, end) covering [0, sampleCount), each at most `maximumSeconds` long, cut at
// the latest silence midpoint strictly after a chunk's start and at or before its window's end, else at the window's
// end. Silences in any order. Empty when the count, the rate or the maximum is zero or negative.
std::vector<SampleRange> planAudioChunks(std::int64_t sampleCount, std::int64_t sampleRate,
    std::vector<SampleRange> const& silences, std::int64_t maximumSeconds);

// The chunk texts in order, each trimmed of white space and line breaks, the empty ones dropped, joined by one space.
std::string joinChunkTranscripts(std::vector<std::string> const& texts);

} // namespace lumora
