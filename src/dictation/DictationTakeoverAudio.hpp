#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "audio/DictationAudioFrame.hpp"

namespace lumora {

// A cloud dictation's frames kept, as captured, for a possible take-over by a local recogniser: the one taking over
// gets each of them as it would have alone (the system recogniser reads the device's own buffers, at their rate), so
// its text is the one it makes of the same audio from the start. Bounded by fifteen minutes of audio; frames that do
// not fit are dropped. Every member may run from any thread.
class DictationTakeoverAudio {
public:
    // Of 16 kHz 16-bit audio, the measure of the bound.
    static constexpr std::size_t maximumBytes = 28'800'000;

    void append(DictationAudioFrame const& frame);
    // Every frame in capture order, leaving none in the same step.
    std::vector<DictationAudioFrame> takeAll();
    // 16 kHz bytes of the frames kept.
    std::size_t byteCount() const;

private:
    mutable std::mutex mutex_; // guards: frames_, bytes_
    std::vector<DictationAudioFrame> frames_;
    std::size_t bytes_ = 0;
};

} // namespace lumora
