/*
 * Plays the part of a sound server through one queue of events, each a buffer or an error. Callers
 * append under the mutex; the running stream's thread takes events out in order and passes them to
 * the handlers. A generation number ties a thread to its start: once the current number differs
 * from its own, the thread leaves. One condition variable wakes both the thread, for new events,
 * and callers waiting for delivery. A stream refers back to the service, which has to outlive it.
 */
#include "platform/audio/SimulatedSystemAudioService.hpp"

#include <algorithm>
#include <cstring>

namespace lumora::audio {

class SimulatedSystemAudioService::Stream final : public SystemAudioStream {
public:
    Stream(SimulatedSystemAudioService& service, std::uint64_t generation)
        : service_(service)
        , generation_(generation)
        , thread_([this](std::stop_token stop) { service_.run(stop, generation_); })
    {
    }
    ~Stream() override { stop(); }

    void stop() override
    {
        // Ending the generation first drops what is still queued, so the join waits at most for a
        // handler already running.
        service_.ended(generation_);
        // A handler that calls stop() is on this very thread, which cannot join itself; the join
        // is left to a later stop() or the destructor.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.request_stop();
            thread_.join();
        }
    }

private:
    SimulatedSystemAudioService& service_;
    std::uint64_t const generation_;
    // Declared last, so that the thread starts once the members it uses are set.
    std::jthread thread_;
};

SimulatedSystemAudioService::SimulatedSystemAudioService() = default;
SimulatedSystemAudioService::~SimulatedSystemAudioService() = default;

void SimulatedSystemAudioService::setDisplays(std::vector<SystemAudioDisplay> displays)
{
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
}

void SimulatedSystemAudioService::failNextDisplayQuery(AudioError error)
{
    std::lock_guard lock(mutex_);
    displayFailure_ = std::move(error);
}

void SimulatedSystemAudioService::failNextStart(AudioError error)
{
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(error);
}

void SimulatedSystemAudioService::play(std::vector<float> const& samples, std::uint32_t bufferFrames)
{
    std::lock_guard lock(mutex_);
    if (generation_ == 0 || !configuration_) {
        return; // nothing records the output
    }
    AudioFormat const format { configuration_->sampleRate, configuration_->channelCount, SampleType::float32, true };
    // A trailing incomplete frame is dropped: 5 samples in 2 channels make 2 frames.
    auto const frames = samples.size() / format.channelCount;
    for (std::size_t first = 0; first < frames; first += bufferFrames) {
        // The last buffer takes the remainder: 2500 frames cut by 1024 give 1024, 1024 and 452.
        auto const count = std::min<std::size_t>(bufferFrames, frames - first);
        std::vector<std::byte> bytes(count * format.channelCount * sizeof(float));
        std::memcpy(bytes.data(), samples.data() + first * format.channelCount, bytes.size());
        queued_.emplace_back(CaptureSampleBuffer(format, std::int64_t(count), std::move(bytes)));
    }
    changed_.notify_all();
}

void SimulatedSystemAudioService::deliver(CaptureSampleBuffer buffer)
{
    std::lock_guard lock(mutex_);
    if (generation_ != 0) {
        queued_.emplace_back(std::move(buffer));
        changed_.notify_all();
    }
}

void SimulatedSystemAudioService::die(AudioError error)
{
    std::lock_guard lock(mutex_);
    if (generation_ != 0) {
        // The error queues behind earlier buffers, which are still handed over before it.
        queued_.emplace_back(std::move(error));
        changed_.notify_all();
    }
}

void SimulatedSystemAudioService::waitUntilDelivered()
{
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, because the last event has left it while its handler still
    // runs.
    changed_.wait(lock, [this] { return generation_ == 0 || (queued_.empty() && !handing_); });
}

std::size_t SimulatedSystemAudioService::startedStreams() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

bool SimulatedSystemAudioService::hasRunningStream() const
{
    std::lock_guard lock(mutex_);
    return generation_ != 0;
}

std::optional<SystemAudioStreamConfiguration> SimulatedSystemAudioService::lastConfiguration() const
{
    std::lock_guard lock(mutex_);
    return configuration_;
}

std::vector<SystemAudioDisplay> SimulatedSystemAudioService::shareableDisplays()
{
    std::lock_guard lock(mutex_);
    // Taking the failure out as it is read makes just one query fail.
    if (auto failure = std::exchange(displayFailure_, std::nullopt)) {
        throw *failure;
    }
    return displays_;
}

std::unique_ptr<SystemAudioStream> SimulatedSystemAudioService::startStream(SystemAudioDisplay const& display,
    SystemAudioStreamConfiguration const& configuration, BufferHandler onBuffer, StopHandler onStop)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (auto failure = std::exchange(startFailure_, std::nullopt)) {
            throw *failure;
        }
        if (std::find(displays_.begin(), displays_.end(), display) == displays_.end()) {
            throw AudioError(AudioError::Kind::engineStartFailed, "no such output: " + display.identifier);
        }
        // A new number also retires a stream still running: its thread sees the mismatch when it
        // next wakes, and returns.
        generation = generation_ = nextGeneration_++;
        ++started_;
        configuration_ = configuration;
        onBuffer_ = std::move(onBuffer);
        onStop_ = std::move(onStop);
        queued_.clear();
    }
    return std::make_unique<Stream>(*this, generation);
}

void SimulatedSystemAudioService::ended(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    // A late stop() of a replaced or dead stream must leave the newer one running.
    if (generation_ == generation) {
        generation_ = 0;
        queued_.clear();
        changed_.notify_all();
    }
}

void SimulatedSystemAudioService::run(std::stop_token stop, std::uint64_t generation)
{
    std::unique_lock lock(mutex_);
    if (configuration_) {
        nameCurrentThread(configuration_->queueLabel);
    }
    while (true) {
        changed_.wait(lock, stop, [&] { return generation_ != generation || !queued_.empty(); });
        if (stop.stop_requested() || generation_ != generation) {
            return;
        }
        auto event = std::move(queued_.front());
        queued_.pop_front();
        handing_ = true;
        // Copied under the lock, since a startStream() during the handler would replace the
        // members.
        auto const onBuffer = onBuffer_;
        auto const onStop = onStop_;
        // Handlers run unlocked so that they can call back into the service, or stop their stream,
        // without a deadlock on the mutex.
        lock.unlock();
        bool const died = std::holds_alternative<AudioError>(event);
        if (died) {
            onStop(std::get<AudioError>(event));
        } else {
            onBuffer(std::get<CaptureSampleBuffer>(event));
        }
        lock.lock();
        handing_ = false;
        // onStop may have started another stream by now, whose generation and queue must stay.
        if (died && generation_ == generation) {
            generation_ = 0;
            queued_.clear();
        }
        changed_.notify_all();
        if (died) {
            return;
        }
    }
}

} // namespace lumora::audio
