#include "platform/speech/SpeechFramework.hpp"

namespace lumora::speech {

void AudioBufferRecognitionRequest::append(std::shared_ptr<audio::AudioPCMBuffer const> buffer)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        pending_.push_back(std::move(buffer));
        ++appended_;
    }
    arrived_.notify_all();
}

void AudioBufferRecognitionRequest::endAudio()
{
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    arrived_.notify_all();
}

std::optional<std::vector<std::shared_ptr<audio::AudioPCMBuffer const>>> AudioBufferRecognitionRequest::nextBuffers(
    std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, stop, [this] { return !pending_.empty() || ended_; });
    if (pending_.empty()) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<audio::AudioPCMBuffer const>> buffers(pending_.begin(), pending_.end());
    pending_.clear();
    return buffers;
}

bool AudioBufferRecognitionRequest::audioEnded() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

std::size_t AudioBufferRecognitionRequest::appendedBufferCount() const
{
    std::lock_guard lock(mutex_);
    return appended_;
}

} // namespace lumora::speech
