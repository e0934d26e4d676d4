/*
 * Passes audio buffers from producers to a consumer through a mutex-guarded queue, and tests
 * locale identifiers for English. append and endAudio change the state under the lock, then wake
 * the waiters; nextBuffer sleeps until there is a buffer, the end of the audio or a stop request.
 */
#include "platform/speech/SpeechFramework.hpp"

#include <algorithm>
#include <cctype>

namespace lumora::speech {

void AudioBufferRecognitionRequest::append(std::shared_ptr<audio::AudioPCMBuffer const> buffer)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        if (buffer && buffer->format().sampleRate > 0) {
            appendedSeconds_ += buffer->frameLength() / buffer->format().sampleRate;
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

std::shared_ptr<audio::AudioPCMBuffer const> AudioBufferRecognitionRequest::nextBuffer(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, stop, [this] { return !pending_.empty() || ended_; });
    // Ended audio still drains: with two buffers queued at endAudio, two calls return them and the
    // third gives null. A stop request gives null even while buffers are queued.
    if (pending_.empty() || stop.stop_requested()) {
        return nullptr;
    }
    auto buffer = std::move(pending_.front());
    pending_.pop_front();
    return buffer;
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

double AudioBufferRecognitionRequest::appendedAudioSeconds() const
{
    std::lock_guard lock(mutex_);
    return appendedSeconds_;
}

bool isEnglish(std::string const& localeIdentifier)
{
    // Without a separator, find_first_of gives npos and substr keeps the whole text, so "EN"
    // becomes "en" and matches, while "eng" does not.
    std::string language = localeIdentifier.substr(0, localeIdentifier.find_first_of("-_"));
    std::transform(language.begin(), language.end(), language.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return language == "en";
}

} // namespace lumora::speech
