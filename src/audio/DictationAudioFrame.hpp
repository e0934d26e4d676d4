#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

using PCMBytes = std::vector<std::uint8_t>;

// One captured buffer, passed by copy (the tap buffer itself is shared, never written after capture).
struct DictationAudioFrame {
    // The tap buffer exactly as delivered, in the input device's own format.
    std::shared_ptr<audio::AudioPCMBuffer const> buffer;
    // Signed 16-bit little-endian mono PCM at 16 000 Hz; never empty.
    PCMBytes pcm16k;
    // The same at 24 000 Hz, present when the running capture produces that format and this buffer yielded samples.
    std::optional<PCMBytes> pcm24k;
    // The energy voice detector's verdict for this buffer.
    bool isSpeech = false;
};

} // namespace lumora
