#pragma once

#include "platform/audio/SystemAudioService.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace lumora::audio {

// System audio as a test plays it: one display unless taken away, and each running stream hands over, on a thread
// of its own, the buffers queued with play() (in the configured format, or any buffer as given with deliver()), or
// ends with die(). Starts can be refused once. Any thread.
class SimulatedSystemAudioService final : public SystemAudioService {
public:
    static inline SystemAudioDisplay const speaker { "speaker.monitor", "Speaker" };

    SimulatedSystemAudioService();
    ~SimulatedSystemAudioService() override;

    void setDisplays(std::vector<SystemAudioDisplay> displays);
    // The next shareableDisplays() throws this.
    void failNextDisplayQuery(AudioError error);
    // The next startStream() throws this.
    void failNextStart(AudioError error);

    // Samples in -1…1 at the running stream's rate, in its channel count, cut into buffers of `bufferFrames`.
    void play(std::vector<float> const& samples, std::uint32_t bufferFrames = 1024);
    // A buffer exactly as given, whatever its format.
    void deliver(CaptureSampleBuffer buffer);
    // The running stream ends with this error.
    void die(AudioError error);
    // Returns once the running stream has handed over everything queued so far (or there is none).
    void waitUntilDelivered();

    std::size_t startedStreams() const;
    bool hasRunningStream() const;
    std::optional<SystemAudioStreamConfiguration> lastConfiguration() const;

    std::vector<SystemAudioDisplay> shareableDisplays() override;
    std::unique_ptr<SystemAudioStream> startStream(SystemAudioDisplay const& display,
        SystemAudioStreamConfiguration const& configuration, BufferHandler onBuffer, StopHandler onStop) override;

private:
    class Stream;
    using Event = std::variant<CaptureSampleBuffer, AudioError>;

    void run(std::stop_token stop, std::uint64_t generation);
    void ended(std::uint64_t generation);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // guards: every member below
    std::vector<SystemAudioDisplay> displays_ { speaker };
    std::optional<AudioError> displayFailure_;
    std::optional<AudioError> startFailure_;
    std::deque<Event> queued_;
    bool handing_ = false;
    std::uint64_t generation_ = 0; // of the running stream; 0 when none runs
    std::uint64_t nextGeneration_ = 1;
    std::size_t started_ = 0;
    std::optional<SystemAudioStreamConfiguration> configuration_;
    BufferHandler onBuffer_;
    StopHandler onStop_;
};

} // namespace lumora::audio
