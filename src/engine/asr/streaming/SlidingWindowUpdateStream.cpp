/*
 * Passes window updates from a writer to a reader through one queue guarded by a mutex and a
 * condition variable. yield appends and wakes the reader, and next takes from the front. finish
 * and terminate both close the queue through end, but only terminate discards what is still
 * buffered.
 */
#include "engine/asr/streaming/SlidingWindowUpdateStream.hpp"

#include "runtime/Errors.hpp"

namespace velquor {

std::pair<SlidingWindowUpdateStream, std::shared_ptr<SlidingWindowUpdateStream::Channel>>
SlidingWindowUpdateStream::make(std::function<void(Channel const&)> onTermination)
{
    auto channel = std::make_shared<Channel>();
    channel->onTermination_ = std::move(onTermination);
    return { SlidingWindowUpdateStream(channel), channel };
}

SlidingWindowUpdateStream::SlidingWindowUpdateStream(std::shared_ptr<Channel> channel)
    : reader_(std::make_shared<Reader>(std::move(channel)))
{
}

std::optional<SlidingWindowTranscriptionUpdate> SlidingWindowUpdateStream::next(std::stop_token stop)
{
    auto& channel = *reader_->channel;
    {
        std::unique_lock lock(channel.mutex_);
        // Returns the condition's value even after a stop request, so an update already buffered
        // is still delivered; it is false only when stopped with nothing buffered and no end.
        if (channel.changed_.wait(lock, stop, [&] { return !channel.updates_.empty() || channel.ended_; })) {
            if (channel.updates_.empty()) {
                return std::nullopt;
            }
            auto update = std::move(channel.updates_.front());
            channel.updates_.pop_front();
            return update;
        }
    }
    // The lock is released by now, as end() locks the same mutex.
    channel.terminate();
    throw lumora::CancelledError {};
}

void SlidingWindowUpdateStream::Channel::yield(SlidingWindowTranscriptionUpdate update)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        updates_.push_back(std::move(update));
    }
    changed_.notify_all();
}

void SlidingWindowUpdateStream::Channel::finish() { end(false); }

void SlidingWindowUpdateStream::Channel::terminate() { end(true); }

void SlidingWindowUpdateStream::Channel::end(bool dropBuffered)
{
    std::function<void(Channel const&)> observer;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (dropBuffered) {
            updates_.clear();
        }
        // Taking the observer out under the lock means that a second end finds none, so it runs
        // once.
        observer = std::move(onTermination_);
        onTermination_ = nullptr;
    }
    changed_.notify_all();
    if (observer) {
        observer(*this);
    }
}

} // namespace velquor
