#pragma once

#include <set>

namespace lumora {

// The extra audio formats a recogniser can ask the shared capture for, beside the 16 kHz bytes of every frame.
enum class DictationAudioFormat {
    pcm24k, // signed 16-bit little-endian mono PCM at 24 000 Hz
};

using DictationAudioFormats = std::set<DictationAudioFormat>;

} // namespace lumora
