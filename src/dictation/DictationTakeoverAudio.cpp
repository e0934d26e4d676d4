/*
 * Gathers frames in capture order under one mutex, with a running count of their 16 kHz bytes,
 * until takeAll moves them out and zeroes it.
 */
#include "dictation/DictationTakeoverAudio.hpp"

#include <utility>

namespace lumora {

void DictationTakeoverAudio::append(DictationAudioFrame const& frame)
{
    std::lock_guard lock(mutex_);
    // A frame landing exactly on the limit is kept.
    if (bytes_ + frame.pcm16k.size() > maximumBytes) {
        return;
    }
    frames_.push_back(frame);
    bytes_ += frame.pcm16k.size();
}

std::vector<DictationAudioFrame> DictationTakeoverAudio::takeAll()
{
    std::lock_guard lock(mutex_);
    bytes_ = 0;
    return std::exchange(frames_, {});
}

std::size_t DictationTakeoverAudio::byteCount() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

} // namespace lumora
