#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

// One queued chunk and its place in the capture order: a sent chunk is acknowledged by its number, so two chunks of
// the same audio (silence) are never taken for one another.
struct CloudAudioChunk {
    std::uint64_t sequence = 0;
    std::string audio;

    friend bool operator==(CloudAudioChunk const&, CloudAudioChunk const&) = default;
};

// Base64 chunks of 24 kHz audio between the capture thread and the socket: the chunks waiting to be sent, and the
// recently sent ones not yet acknowledged, kept so that a new connection can send them again. Every call may run
// from any thread; each takes the lock for a short constant-time section and never waits for anything else.
class CloudAudioBufferQueue {
public:
    // About 60 s of audio waiting; about 5 s in flight.
    static constexpr std::size_t maximumEncodedBytes = 3'840'000;
    static constexpr std::size_t maximumInFlightBytes = 320'000;
    // Buffers of chunks let go, kept for the next frames: about 20 s of 20 ms frames.
    static constexpr std::size_t maximumSpareBuffers = 1'024;

    // An empty string whose storage a chunk let go of, when one is kept: the capture thread encodes into it instead
    // of allocating.
    std::string takeSpareBuffer();

    // Refused, for good until reset(), once the waiting chunks would pass the bound.
    bool enqueue(std::string chunk);
    // The oldest waiting chunk, left in place; none while holding or empty.
    std::optional<CloudAudioChunk> nextChunk() const;
    // Moves the chunk just sent to the in-flight window when it is still the head (the queue may have been reset or
    // requeued meanwhile); the oldest in-flight chunks beyond the window's bound are forgotten.
    bool markSent(std::uint64_t sequence);
    void acknowledgeInFlight();
    // The in-flight chunks go back in front of the waiting ones, bound or not.
    void requeueInFlight();
    void setHolding(bool holding);
    bool isOverflowed() const;
    bool hasWaitingChunks() const;
    void reset();

private:
    void keepSpare(std::string&& chunk);

    mutable std::mutex lock_;
    // guards: values_, inFlight_, spare_, encodedBytes_, inFlightBytes_, overflowed_, holding_, nextSequence_
    std::deque<CloudAudioChunk> values_;
    std::deque<CloudAudioChunk> inFlight_;
    std::vector<std::string> spare_;
    std::size_t encodedBytes_ = 0;
    std::size_t inFlightBytes_ = 0;
    bool overflowed_ = false;
    bool holding_ = false;
    // Never reset: a mark made before a reset cannot match a chunk queued after it.
    std::uint64_t nextSequence_ = 1;
};

} // namespace lumora
