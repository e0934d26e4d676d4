#pragma once

#include "platform/audio/AudioEngine.hpp"
#include "platform/audio/AudioSource.hpp"
#include "runtime/Clock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace lumora::audio {

// An audio engine whose input is an AudioSource, read on a capture thread the engine owns (joined by stop()).
// Real-time pacing delivers each buffer when its audio would have been recorded; as-fast-as-consumed delivers the
// next buffer as soon as the tap returns. Without a source the engine has no input format.
class SourceAudioEngine final : public AudioEngine {
public:
    enum class Pacing { realTime, asFastAsConsumed };

    explicit SourceAudioEngine(
        std::shared_ptr<AudioSource> source, Pacing pacing = Pacing::realTime, Clock& clock = SystemClock::shared());
    ~SourceAudioEngine() override;

    AudioFormat inputFormat() override;
    bool setCurrentInputDevice(AudioDeviceID device) override;
    std::optional<AudioDeviceID> currentInputDevice() const override;
    void installTap(std::uint32_t bufferFrames, AudioFormat format, TapBlock block) override;
    void removeTap() override;
    void prepare() override { }
    void start() override;
    void stop() override;
    ObserverID addConfigurationChangeObserver(std::function<void()> observer) override;
    void removeConfigurationChangeObserver(ObserverID id) override;

    // Posts the configuration-change notification on the calling thread, as a device change would.
    void postConfigurationChange();
    bool isRunning() const;
    // Blocks until the source has been read to its end (or the engine stopped).
    void waitUntilSourceDrained();

private:
    void captureLoop(std::stop_token stop);

    std::shared_ptr<AudioSource> source_;
    Pacing pacing_;
    Clock& clock_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // guards: device_, tapFrames_, tap_, observers_, nextObserver_, running_, drained_
    std::optional<AudioDeviceID> device_;
    std::uint32_t tapFrames_ = 0;
    TapBlock tap_;
    std::map<ObserverID, std::function<void()>> observers_;
    ObserverID nextObserver_ = 1;
    bool running_ = false;
    bool drained_ = false;

    std::jthread thread_; // touched only by control calls
};

} // namespace lumora::audio
