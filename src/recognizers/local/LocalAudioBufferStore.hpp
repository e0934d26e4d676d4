#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace lumora {

// The 16 kHz bytes of a cloud dictation, kept for a possible take-over by a local recogniser. Bounded: 15 minutes
// of 16-bit mono 16 kHz audio; bytes that do not fit are dropped. Every member may run from any thread.
class LocalAudioBufferStore {
public:
    static constexpr std::size_t maximumBytes = 28'800'000;

    // Keeps as much of `bytes` as still fits.
    void append(std::span<std::uint8_t const> bytes);
    std::vector<std::uint8_t> data() const;
    std::size_t byteCount() const;
    void clear();

private:
    mutable std::mutex mutex_; // guards: bytes_
    std::vector<std::uint8_t> bytes_;
};

} // namespace lumora
