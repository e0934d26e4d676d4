#pragma once

#include "runtime/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace lumora {

// What the dictation's weak-signal check reads: the loudest speech peak, the seconds of speech and when speech was last
// heard. Fed by the capture thread; read from the main actor.
class DictationSignalWatch {
public:
    explicit DictationSignalWatch(Clock& clock);

    // Non-speech buffers are ignored.
    void record(std::span<std::uint8_t const> pcm16k, bool isSpeech);

    double peak() const;
    double speechSeconds() const;
    std::optional<std::chrono::nanoseconds> lastSpeechUptime() const;
    void reset();

private:
    Clock& clock_;
    mutable std::mutex mutex_;
    // guards: peak_, speechSeconds_, lastSpeech_
    double peak_ = 0.0;
    double speechSeconds_ = 0.0;
    std::optional<std::chrono::nanoseconds> lastSpeech_;
};

} // namespace lumora
