#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace lumora {

class LocalAudioBufferStore;

// A local recogniser's slot for the audio buffer of the dictation in progress, or none between dictations, when
// arriving audio is dropped. Every member may run from any thread.
class LocalActiveAudioStore {
public:
    // Installs the buffer of a starting dictation, or none when it is torn down.
    void replace(std::shared_ptr<LocalAudioBufferStore> store);
    std::shared_ptr<LocalAudioBufferStore> current() const;
    // Appends to the current buffer outside the slot's lock, so a slow append never holds up a replace().
    void append(std::span<std::uint8_t const> bytes);

private:
    mutable std::mutex mutex_; // guards: store_
    std::shared_ptr<LocalAudioBufferStore> store_;
};

} // namespace lumora
