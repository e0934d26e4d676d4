#pragma once

#include "audio/DictationAudioFormat.hpp"
#include "audio/DictationAudioFrame.hpp"
#include "audio/EnergyVAD.hpp"
#include "platform/audio/AudioEngine.hpp"
#include "platform/audio/AudioHardware.hpp"
#include "runtime/Clock.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

class DictationLevelMeter;
class DictationSignalWatch;

// The one microphone capture of the process: a single 2048-frame input tap whose buffers become DictationAudioFrames
// (16 kHz, and 24 kHz on request, 16-bit mono, with an energy speech flag) for one consumer at a time.
// start/stop/observer calls come from the main actor or the meeting capture's task and are serialised, so two starts
// never leave two engines running. The consumer runs on the capture thread, never under the session's lock.
// Observers hear every start and stop in the order they happened, one call at a time: a change made while another
// thread is telling them is told by that thread, after the call in hand.
class DictationAudioSession {
public:
    using Consumer = std::function<void(DictationAudioFrame const& frame)>;
    using Observer = std::function<void(bool running)>;
    using EngineFactory = std::function<std::unique_ptr<audio::AudioEngine>()>;

    static constexpr std::uint32_t tapBufferFrames = 2048;

    struct Dependencies {
        EngineFactory makeEngine;
        audio::AudioHardware const& hardware;
        audio::ScreenInventory const& screens;
        Clock& clock;
        DictationLevelMeter* levelMeter = nullptr; // optional
        DictationSignalWatch* signalWatch = nullptr; // optional
    };

    explicit DictationAudioSession(Dependencies dependencies);
    ~DictationAudioSession();

    DictationAudioSession(DictationAudioSession const&) = delete;
    DictationAudioSession& operator=(DictationAudioSession const&) = delete;

    // Returns when capture runs. A running capture whose formats cover `formats` only swaps the consumer.
    // Throws DictationAudioSessionError, or the engine's own start error after undoing the start.
    void start(std::vector<std::string> const& preferredInputDeviceUIDs, DictationAudioFormats const& formats,
        Consumer consumer);
    // Safe when stopped; never throws.
    void stop();

    void setObserver(Observer observer, std::string const& key);
    void removeObserver(std::string const& key);
    // Whether the audio configuration changed during the capture since the last call.
    bool takeDeviceChanged();

    bool isRunning() const;
    DictationAudioFormats activeFormats() const;
    // The engine of the current or last capture (for its device and diagnostics); null before any start.
    audio::AudioEngine* engine() const;

private:
    struct TapState;
    // A capture taken down under the locks, whose engine is stopped and observers told afterwards, outside them.
    struct Detached {
        std::shared_ptr<audio::AudioEngine> engine;
        std::optional<audio::AudioEngine::ObserverID> registration;
        bool wasInstalled = false;
    };

    Detached detachLocked();
    void finishStop(Detached detached);
    void startEngine(std::vector<std::string> const& preferredInputDeviceUIDs, DictationAudioFormats const& formats,
        Consumer consumer);
    void tellObservers();
    void handleConfigurationChange();
    void handleTapBuffer(TapState& state, std::shared_ptr<audio::AudioPCMBuffer const> const& buffer);

    Dependencies dependencies_;
    // Tap blocks and notification observers hold this weakly.
    std::shared_ptr<DictationAudioSession*> self_;

    // Serialises the state changes of start() and stop(); never held while observers or consumers run or while an
    // engine is stopped (joining the capture thread), so either may call stop() without a deadlock.
    std::mutex startStopMutex_;

    mutable std::mutex mutex_;
    // guards: engine_, tapInstalled_, activeFormats_, consumer_, vad_, observers_, configurationObserver_,
    //         deviceChangedDuringCapture_, captureStartedAt_, notices_, telling_
    std::shared_ptr<audio::AudioEngine> engine_;
    bool tapInstalled_ = false;
    DictationAudioFormats activeFormats_;
    Consumer consumer_;
    EnergyVAD vad_;
    std::map<std::string, Observer> observers_;
    std::optional<audio::AudioEngine::ObserverID> configurationObserver_;
    bool deviceChangedDuringCapture_ = false;
    std::chrono::nanoseconds captureStartedAt_ { 0 };
    // Running states not yet told, queued under the start/stop lock so that they keep the order of the changes.
    std::deque<bool> notices_;
    bool telling_ = false;
};

} // namespace lumora
