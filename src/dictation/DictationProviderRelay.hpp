#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/DictationAudioFrame.hpp"

namespace lumora {

class DictationTakeoverAudio;
class SpeechRecognitionProvider;

// The one object the capture thread and the model share: each captured frame goes to the active recogniser, to the
// take-over buffer of a cloud dictation and to the speech-byte count. receive() runs on the capture thread; the
// rest on the main actor. The lock is held while a frame is handed to the recogniser, so a provider swap never
// interleaves with a delivery.
class DictationProviderRelay {
public:
    void receive(DictationAudioFrame const& frame);
    void reset();

    // The provider and the buffer in one step, the speech count left as it is.
    void attach(SpeechRecognitionProvider* provider, std::shared_ptr<DictationTakeoverAudio> buffer);
    // The microphone opens before the provider's session starts, and a provider starting its session drops what came
    // before: from here frames for the provider are held until startDelivering(), while the take-over buffer and the
    // speech count get them at once.
    void holdUntilStarted();
    // The provider's session has started: it receives the held frames in capture order, then each frame as it comes.
    void startDelivering();
    // The take-over in one step under the lock: `next` receives every frame of the take-over buffer, then becomes the
    // provider and the buffer is dropped, so no captured frame is lost or given twice. The speech count stays.
    void handOver(SpeechRecognitionProvider& next);
    SpeechRecognitionProvider* provider() const;
    // 16 kHz bytes of frames flagged as speech since the last reset.
    std::size_t speechBytes() const;

private:
    mutable std::mutex lock_; // guards: provider_, takeoverBuffer_, speechBytes_, holding_, held_
    SpeechRecognitionProvider* provider_ = nullptr; // not owned: the model's recognisers outlive the relay
    bool holding_ = false;
    std::vector<DictationAudioFrame> held_;
    std::shared_ptr<DictationTakeoverAudio> takeoverBuffer_;
    std::size_t speechBytes_ = 0;
};

} // namespace lumora
