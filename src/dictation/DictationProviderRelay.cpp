/*
 * Passes captured frames to a recogniser under one mutex, which also covers swapping that
 * recogniser for another. A frame is queued or delivered, and separately handed to the take-over
 * buffer when one is attached. Because the mutex is not recursive, a recogniser's append() must
 * not call back into the relay.
 */
#include "dictation/DictationProviderRelay.hpp"

#include "audio/SpeechRecognitionProvider.hpp"
#include "dictation/DictationTakeoverAudio.hpp"

namespace lumora {

void DictationProviderRelay::receive(DictationAudioFrame const& frame)
{
    std::lock_guard lock(lock_);
    // Holding needs a provider: a frame that comes before attach() is not queued and reaches at
    // most the take-over buffer.
    if (provider_ && holding_) {
        held_.push_back(frame);
    } else if (provider_) {
        provider_->append(frame);
    }
    if (takeoverBuffer_) {
        takeoverBuffer_->append(frame);
    }
    if (frame.isSpeech) {
        speechBytes_ += frame.pcm16k.size();
    }
}

void DictationProviderRelay::reset()
{
    std::lock_guard lock(lock_);
    provider_ = nullptr;
    takeoverBuffer_.reset();
    speechBytes_ = 0;
    holding_ = false;
    held_.clear();
}

void DictationProviderRelay::attach(SpeechRecognitionProvider* provider, std::shared_ptr<DictationTakeoverAudio> buffer)
{
    std::lock_guard lock(lock_);
    provider_ = provider;
    takeoverBuffer_ = std::move(buffer);
}

void DictationProviderRelay::holdUntilStarted()
{
    std::lock_guard lock(lock_);
    holding_ = true;
    held_.clear();
}

void DictationProviderRelay::startDelivering()
{
    std::lock_guard lock(lock_);
    if (provider_) {
        for (auto const& frame : held_) {
            provider_->append(frame);
        }
    }
    held_.clear();
    holding_ = false;
}

void DictationProviderRelay::handOver(SpeechRecognitionProvider& next)
{
    std::lock_guard lock(lock_);
    // Frames held while the buffer was attached are in it too, so only one source is replayed;
    // sending both would give `next` those frames twice.
    if (takeoverBuffer_) {
        for (auto const& frame : takeoverBuffer_->takeAll()) {
            next.append(frame);
        }
    } else {
        for (auto const& frame : held_) {
            next.append(frame);
        }
    }
    provider_ = &next;
    takeoverBuffer_.reset();
    // `next` has started already.
    holding_ = false;
    held_.clear();
}

SpeechRecognitionProvider* DictationProviderRelay::provider() const
{
    std::lock_guard lock(lock_);
    return provider_;
}

std::size_t DictationProviderRelay::speechBytes() const
{
    std::lock_guard lock(lock_);
    return speechBytes_;
}

} // namespace lumora
