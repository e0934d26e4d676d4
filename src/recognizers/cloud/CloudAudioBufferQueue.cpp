#include "recognizers/cloud/CloudAudioBufferQueue.hpp"

namespace lumora {

bool CloudAudioBufferQueue::enqueue(std::string chunk)
{
    std::lock_guard lock(lock_);
    if (overflowed_) {
        return false;
    }
    auto const total = encodedBytes_ + chunk.size();
    if (total > maximumEncodedBytes) {
        overflowed_ = true;
        return false;
    }
    encodedBytes_ = total;
    values_.push_back({ nextSequence_++, std::move(chunk) });
    return true;
}

std::optional<CloudAudioChunk> CloudAudioBufferQueue::nextChunk() const
{
    std::lock_guard lock(lock_);
    if (holding_ || values_.empty()) {
        return std::nullopt;
    }
    return values_.front();
}

bool CloudAudioBufferQueue::markSent(std::uint64_t sequence)
{
    std::lock_guard lock(lock_);
    if (values_.empty() || values_.front().sequence != sequence) {
        return false;
    }
    auto const bytes = values_.front().audio.size();
    inFlight_.push_back(std::move(values_.front()));
    values_.pop_front();
    encodedBytes_ -= bytes;
    inFlightBytes_ += bytes;
    while (inFlightBytes_ > maximumInFlightBytes && !inFlight_.empty()) {
        inFlightBytes_ -= inFlight_.front().audio.size();
        keepSpare(std::move(inFlight_.front().audio));
        inFlight_.pop_front();
    }
    return true;
}

void CloudAudioBufferQueue::acknowledgeInFlight()
{
    std::lock_guard lock(lock_);
    for (auto& chunk : inFlight_) {
        keepSpare(std::move(chunk.audio));
    }
    inFlight_.clear();
    inFlightBytes_ = 0;
}

void CloudAudioBufferQueue::requeueInFlight()
{
    std::lock_guard lock(lock_);
    values_.insert(
        values_.begin(), std::make_move_iterator(inFlight_.begin()), std::make_move_iterator(inFlight_.end()));
    encodedBytes_ += inFlightBytes_;
    inFlight_.clear();
    inFlightBytes_ = 0;
}

void CloudAudioBufferQueue::setHolding(bool holding)
{
    std::lock_guard lock(lock_);
    holding_ = holding;
}

bool CloudAudioBufferQueue::isOverflowed() const
{
    std::lock_guard lock(lock_);
    return overflowed_;
}

bool CloudAudioBufferQueue::hasWaitingChunks() const
{
    std::lock_guard lock(lock_);
    return !values_.empty();
}

void CloudAudioBufferQueue::reset()
{
    std::lock_guard lock(lock_);
    for (auto* chunks : { &values_, &inFlight_ }) {
        for (auto& chunk : *chunks) {
            keepSpare(std::move(chunk.audio));
        }
        chunks->clear();
    }
    encodedBytes_ = 0;
    inFlightBytes_ = 0;
    overflowed_ = false;
    holding_ = false;
}

std::string CloudAudioBufferQueue::takeSpareBuffer()
{
    std::lock_guard lock(lock_);
    if (spare_.empty()) {
        return {};
    }
    auto buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void CloudAudioBufferQueue::keepSpare(std::string&& chunk)
{
    if (spare_.size() < maximumSpareBuffers) {
        chunk.clear();
        spare_.push_back(std::move(chunk));
    }
}

} // namespace lumora
