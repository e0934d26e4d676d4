/*
 * Finds the silences of a complete signal by passing it through a finder as one block.
 */
#include "audio/SilenceRanges.hpp"

#include "audio/SilenceFinder.hpp"

namespace lumora {

std::vector<SampleRange> silenceRanges(std::span<std::uint8_t const> pcm16, int sampleRate, int frameLength)
{
    SilenceFinder finder(sampleRate, frameLength);
    finder.append(pcm16);
    return finder.finish();
}

} // namespace lumora
