/*
 * Pulls buffers from a source on a capture thread and hands them to the tap, at the pace of a
 * recording or as fast as the tap returns. start() opens the source and launches the thread, which
 * runs until the source ends or a stop is requested; stop() closes the source again. The mutex is
 * released while a tap or an observer runs, so that these can call back into the engine.
 */
#include "platform/audio/SourceAudioEngine.hpp"

#include "platform/audio/AudioError.hpp"

#include <chrono>
#include <vector>

namespace lumora::audio {

SourceAudioEngine::SourceAudioEngine(std::shared_ptr<AudioSource> source, Pacing pacing, Clock& clock)
    : source_(std::move(source))
    , pacing_(pacing)
    , clock_(clock)
{
}

SourceAudioEngine::~SourceAudioEngine() { stop(); }

AudioFormat SourceAudioEngine::inputFormat() { return source_ ? source_->format() : AudioFormat {}; }

bool SourceAudioEngine::setCurrentInputDevice(AudioDeviceID device)
{
    std::lock_guard lock(mutex_);
    device_ = device;
    return true;
}

std::optional<AudioDeviceID> SourceAudioEngine::currentInputDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

void SourceAudioEngine::installTap(std::uint32_t bufferFrames, AudioFormat format, TapBlock block)
{
    // Buffers reach the tap as the source made them, with no conversion, so the formats have to
    // match exactly.
    if (!source_ || format != source_->format() || bufferFrames == 0) {
        throw AudioError(AudioError::Kind::invalidFormat, "tap format differs from the input format");
    }
    std::lock_guard lock(mutex_);
    tapFrames_ = bufferFrames;
    tap_ = std::move(block);
}

void SourceAudioEngine::removeTap()
{
    std::lock_guard lock(mutex_);
    tap_ = nullptr;
}

void SourceAudioEngine::start()
{
    if (!source_) {
        throw AudioError(AudioError::Kind::engineStartFailed, "no input source");
    }
    stop();
    source_->open();
    {
        // Reset before the thread exists: a short source may be drained at once, and a later reset
        // would wipe that out and leave waitUntilSourceDrained() blocked.
        std::lock_guard lock(mutex_);
        running_ = true;
        drained_ = false;
    }
    thread_ = std::jthread([this](std::stop_token stop) { captureLoop(stop); });
}

void SourceAudioEngine::stop()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        changed_.notify_all();
        source_->interrupt();
        // A tap that stops the engine runs on the capture thread: it ends after the tap returns, and the next
        // start, stop or the destructor joins it.
        if (thread_.get_id() == std::this_thread::get_id()) {
            source_->close(); // the capture thread is in the tap, not reading
            std::lock_guard lock(mutex_);
            running_ = false;
            return;
        }
        thread_.join();
    }
    if (source_) {
        source_->close();
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    drained_ = true;
    changed_.notify_all();
}

bool SourceAudioEngine::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void SourceAudioEngine::waitUntilSourceDrained()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return drained_; });
}

void SourceAudioEngine::captureLoop(std::stop_token stop)
{
    auto const startedAt = clock_.uptime();
    double deliveredSeconds = 0.0;
    while (!stop.stop_requested()) {
        std::uint32_t frames = 0;
        {
            std::lock_guard lock(mutex_);
            // Read anew each round, so a tap installed while running gets its own size from the
            // next read; 2048 serves until a first tap.
            frames = tapFrames_ == 0 ? 2048 : tapFrames_;
        }
        auto buffer = source_->read(frames);
        if (!buffer) {
            break;
        }
        if (pacing_ == Pacing::realTime) {
            // Due times count from the start, so delays do not add up: at 48000 Hz the third
            // buffer of 480 frames is due at 30 ms.
            deliveredSeconds += buffer->frameLength() / buffer->format().sampleRate;
            auto const due = startedAt
                + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(deliveredSeconds));
            std::unique_lock lock(mutex_);
            // The buffer is complete once its last frame has been "recorded".
            while (!stop.stop_requested() && clock_.uptime() < due) {
                // The predicate is false throughout, so just the timeout or a stop ends the wait;
                // the loop then asks clock_ again, which may run differently from the system's.
                changed_.wait_for(lock, stop, due - clock_.uptime(), [] { return false; });
            }
        }
        TapBlock tap;
        {
            std::lock_guard lock(mutex_);
            tap = tap_;
        }
        // With no tap the source is still read and its buffers are dropped.
        if (tap && !stop.stop_requested()) {
            tap(buffer);
        }
    }
    std::lock_guard lock(mutex_);
    // Leaves running_ alone: an engine whose source has ended counts as running until stop().
    drained_ = true;
    changed_.notify_all();
}

AudioEngine::ObserverID SourceAudioEngine::addConfigurationChangeObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    auto const id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void SourceAudioEngine::removeConfigurationChangeObserver(ObserverID id)
{
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void SourceAudioEngine::postConfigurationChange()
{
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto const& [id, observer] : observers_) {
            // The copy lets an observer add or remove observers during the round; one removed
            // meanwhile is still called.
            observers.push_back(observer);
        }
    }
    for (auto const& observer : observers) {
        observer();
    }
}

} // namespace lumora::audio
