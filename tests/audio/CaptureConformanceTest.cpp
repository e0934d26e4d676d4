// The capture suite on the simulated microphone: a generated tone behind the in-memory device list.
#include "audio/CaptureConformance.hpp"
#include "platform/audio/AudioSource.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace lumora {
namespace {

// The simulated microphone's source, counting itself as a stream while opened.
class CountedSource final : public audio::AudioSource {
public:
    CountedSource(std::shared_ptr<audio::AudioSource> inner, std::shared_ptr<std::atomic<int>> streams)
        : inner_(std::move(inner))
        , streams_(std::move(streams))
    {
    }
    // Closing here brings the count down even when the owner drops the source without closing it;
    // after an earlier close() the flag keeps the count from falling twice.
    ~CountedSource() override { close(); }
    audio::AudioFormat format() const override { return inner_->format(); }
    void open() override
    {
        // The inner source opens first: if it throws, the stream is not counted. The exchange
        // makes a repeated open() count once.
        inner_->open();
        if (!std::exchange(opened_, true)) {
            ++*streams_;
        }
    }
    std::shared_ptr<audio::AudioPCMBuffer> read(std::uint32_t frames) override { return inner_->read(frames); }
    void interrupt() override { inner_->interrupt(); }
    void close() override
    {
        inner_->close();
        if (std::exchange(opened_, false)) {
            --*streams_;
        }
    }

private:
    std::shared_ptr<audio::AudioSource> inner_;
    // Shared with the backend and atomic, because the test thread polls the count while the source
    // may be opened or closed on another thread.
    std::shared_ptr<std::atomic<int>> streams_;
    bool opened_ = false; // the capture thread's and the engine's, one at a time
};

// Supplies what the suite asks of a backend. Each engine gets a fresh source, but they share one
// counter, so openStreams() covers the engines of successive captures.
struct SimulatedCaptureBackend {
    static constexpr audio::AudioDeviceID microphone = 7;

    SimulatedCaptureBackend()
    {
        devices.addDevice(audio::InMemoryAudioHardware::Device::make(microphone, "sim-mic", "Micro simulé"));
        devices.setDefaultInput(microphone);
    }
    audio::AudioHardware const& hardware() const { return devices; }
    audio::ScreenInventory const& screens() const { return devices; }
    std::unique_ptr<audio::AudioEngine> makeEngine()
    {
        auto engine = std::make_unique<audio::SourceAudioEngine>(std::make_shared<CountedSource>(
            audio::GeneratedAudioSource::sine({ deviceRate(), 1, audio::SampleType::float32 }, 600.0, 440.0, 0.5),
            streams));
        // Ownership goes to the caller; the raw pointer is kept only so that removeMicrophone()
        // can reach the engine, and is valid only as long as the caller keeps it.
        lastEngine = engine.get();
        return engine;
    }
    int openStreams() const { return *streams; }
    std::string microphoneUID() const { return "sim-mic"; }
    double deviceRate() const { return 48000; }
    void removeMicrophone()
    {
        // The device leaves the list before the change is posted, so whoever reacts to the notice
        // already sees the list without it. An engine must have been made first, as lastEngine is
        // null until then.
        devices.removeDevice(microphone);
        lastEngine->postConfigurationChange();
    }

    audio::InMemoryAudioHardware devices;
    audio::SourceAudioEngine* lastEngine = nullptr;
    std::shared_ptr<std::atomic<int>> streams = std::make_shared<std::atomic<int>>(0);
};

} // namespace
} // namespace lumora

namespace lumora::conformance {
// Runs the three registered tests of the suite against this backend.
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, CaptureConformance, SimulatedCaptureBackend);
} // namespace lumora::conformance
