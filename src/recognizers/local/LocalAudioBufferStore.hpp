#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace lumora {

// The 16 kHz 16-bit mono bytes of one dictation: a local recogniser's audio, or a cloud dictation's kept for a
// possible take-over by a local recogniser. Bounded: 15 minutes of audio; bytes that do not fit are dropped, nothing is
// ever evicted from the front by appending. Every member may run from any thread.
class LocalAudioBufferStore {
public:
    static constexpr std::size_t maximumBytes = 28'800'000;

    // Keeps as much of `bytes` as still fits.
    void append(std::span<std::uint8_t const> bytes);
    std::vector<std::uint8_t> data() const;
    // Every byte, leaving the buffer empty in the same step.
    std::vector<std::uint8_t> takeAll();
    // Keeps only the newest `count` bytes, in their order; a buffer no longer than that is left as it is.
    void keepLast(std::size_t count);
    std::size_t byteCount() const;
    void clear();

private:
    mutable std::mutex mutex_; // guards: bytes_
    std::vector<std::uint8_t> bytes_;
};

} // namespace lumora
