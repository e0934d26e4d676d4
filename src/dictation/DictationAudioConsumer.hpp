#pragma once

#include <functional>
#include <memory>

#include "audio/DictationAudioFrame.hpp"

namespace lumora {

class DictationAudioStore;
class DictationProviderRelay;

// What the shared capture calls for each frame of a dictation, on the capture thread: the relay, then the pending
// recording of `store` when one is open. It keeps the relay and the store, never the model, so a frame arriving
// after the model is gone reaches nothing of it. Each lock is held only while this one frame is handed over.
std::function<void(DictationAudioFrame const&)> dictationAudioConsumer(
    std::shared_ptr<DictationProviderRelay> relay, std::shared_ptr<DictationAudioStore> store);

} // namespace lumora
