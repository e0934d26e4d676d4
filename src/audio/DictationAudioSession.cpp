/*
 * Runs one shared microphone capture and passes its converted buffers to a single consumer. A
 * start opens an engine, or just swaps the consumer when the running capture already gives the
 * requested formats; the tap block then converts, measures and delivers on the capture thread.
 * `startStopMutex_` serialises starts and stops and is taken before `mutex_`, which guards the
 * fields. A stop has two halves: the fields are detached under the locks, then the engine is shut
 * down from that detached copy. Observers hear of running changes through a queue, in order.
 */
#include "audio/DictationAudioSession.hpp"

#include "app/StartupLog.hpp"
#include "audio/AudioInputDevice.hpp"
#include "audio/DictationAudioSessionError.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "audio/DictationSignalWatch.hpp"
#include "platform/audio/AudioConverter.hpp"
#include "platform/audio/AudioError.hpp"

#include <cmath>
#include <exception>

namespace lumora {

namespace {

// A sound server that does not answer is told as such; any other failure goes on unchanged.
[[noreturn]] void rethrowStartFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (audio::AudioError const& error) {
        if (error.kind() == audio::AudioError::Kind::serverUnreachable) {
            throw DictationAudioSessionError(DictationAudioSessionError::Kind::soundServerUnreachable, error.context());
        }
        throw;
    }
}

// Runs one conversion into `output`, which is kept between buffers and grown when a longer one comes; nothing
// when it fails or yields no frame.
audio::AudioPCMBuffer const* convertInto(
    audio::AudioConverter& converter, audio::AudioPCMBuffer const& input, std::optional<audio::AudioPCMBuffer>& output)
{
    // Room for the resampled length plus 32 spare frames: 4,800 frames from 48,000 to 16,000 Hz
    // need 1,600, so the capacity is 1,632.
    double const ratio = converter.outputFormat().sampleRate / input.format().sampleRate;
    auto const capacity = static_cast<std::uint32_t>(std::ceil(input.frameLength() * ratio)) + 32;
    if (!output || output->frameCapacity() < capacity) {
        output.emplace(converter.outputFormat(), capacity);
    }
    if (converter.convert(input, *output) != audio::AudioConverter::Status::haveData || output->frameLength() == 0) {
        return nullptr;
    }
    // Points into `output`, so the result is overwritten by the next conversion into the same
    // buffer.
    return &*output;
}

// The buffer's 16-bit mono samples as little-endian bytes.
PCMBytes pcm16Bytes(audio::AudioPCMBuffer const& buffer)
{
    auto const samples = buffer.int16Samples().first(buffer.frameLength());
    PCMBytes bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through unsigned keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE, FF.
        auto const value = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}

audio::AudioFormat pcm16Mono(double sampleRate) { return { sampleRate, 1, audio::SampleType::int16 }; }

} // namespace

// Owned by the tap block; used only on the capture thread, one buffer at a time. A device buffer is down-mixed once
// and each target is resampled from that mono buffer; the working buffers are kept from one tap buffer to the next.
struct DictationAudioSession::TapState {
    std::unique_ptr<audio::AudioConverter> toMono; // none when the device gives mono float samples
    std::unique_ptr<audio::AudioConverter> to16k;
    std::unique_ptr<audio::AudioConverter> to24k;
    std::optional<audio::AudioPCMBuffer> mono;
    std::optional<audio::AudioPCMBuffer> out16k;
    std::optional<audio::AudioPCMBuffer> out24k;
};

// `self_` is a shared handle to this object; the engine's callbacks hold it weakly and return at
// once when it has gone.
DictationAudioSession::DictationAudioSession(Dependencies dependencies)
    : dependencies_(std::move(dependencies))
    , self_(std::make_shared<DictationAudioSession*>(this))
{
}

DictationAudioSession::~DictationAudioSession()
{
    stop();
    self_.reset();
}

void DictationAudioSession::start(
    std::vector<std::string> const& preferredInputDeviceUIDs, DictationAudioFormats const& formats, Consumer consumer)
{
    std::unique_lock serial(startStopMutex_);
    while (true) {
        Detached detached;
        {
            std::lock_guard lock(mutex_);
            // std::includes needs sorted ranges, which sets are. A capture with the 24 kHz format
            // covers a request without it, but not the reverse.
            bool const covered
                = std::includes(activeFormats_.begin(), activeFormats_.end(), formats.begin(), formats.end());
            if (tapInstalled_ && covered) {
                consumer_ = std::move(consumer);
                deviceChangedDuringCapture_ = false;
                return;
            }
            if (!tapInstalled_) {
                break;
            }
            detached = detachLocked();
        }
        // finishStop runs observers, which may call start or stop themselves and would wait
        // forever on this lock.
        serial.unlock();
        finishStop(std::move(detached));
        serial.lock(); // another start may have won meanwhile: look again
    }
    startEngine(preferredInputDeviceUIDs, formats, std::move(consumer));
    {
        std::lock_guard lock(mutex_);
        // Queued before the serialising lock is released, so notices line up in the order of the
        // starts and stops.
        notices_.push_back(true);
    }
    serial.unlock();
    tellObservers();
}

// Under the serialisation lock, with the capture stopped.
void DictationAudioSession::startEngine(
    std::vector<std::string> const& preferredInputDeviceUIDs, DictationAudioFormats const& formats, Consumer consumer)
{
    std::shared_ptr<audio::AudioEngine> engine = dependencies_.makeEngine();
    auto format = AudioInputDevice::inputFormat(
        *engine, dependencies_.hardware, dependencies_.screens, preferredInputDeviceUIDs);
    if (!format) {
        engine->stop();
        engine = dependencies_.makeEngine();
        format = AudioInputDevice::inputFormat(
            *engine, dependencies_.hardware, dependencies_.screens, preferredInputDeviceUIDs);
        if (!format) {
            throw dependencies_.hardware.isServerReachable()
                ? DictationAudioSessionError(DictationAudioSessionError::Kind::inputUnavailable, "")
                : DictationAudioSessionError(DictationAudioSessionError::Kind::soundServerUnreachable, "");
        }
    }

    auto state = std::make_shared<TapState>();
    // This format keeps the device's own rate: the first step changes channels and sample type,
    // and the rate changes afterwards. A 48 kHz stereo input goes to 48 kHz mono, then to 16 kHz.
    audio::AudioFormat const mono { format->sampleRate, 1, audio::SampleType::float32 };
    if (*format != mono) {
        state->toMono = audio::AudioConverter::create(*format, mono);
    }
    state->to16k = audio::AudioConverter::create(mono, pcm16Mono(16000));
    if (!state->to16k || (*format != mono && !state->toMono)) {
        throw DictationAudioSessionError(DictationAudioSessionError::Kind::conversionUnavailable, "16 kHz");
    }
    if (formats.contains(DictationAudioFormat::pcm24k)) {
        // Made from the 16 kHz output, whose sinc filter has already removed what would fold onto speech; raising
        // the rate from there needs no filter of its own, and a second sinc conversion from the device rate would
        // nearly double the capture's CPU time.
        state->to24k = audio::AudioConverter::create(
            pcm16Mono(16000), pcm16Mono(24000), audio::AudioConverter::Resampler::linear);
        if (!state->to24k) {
            throw DictationAudioSessionError(DictationAudioSessionError::Kind::conversionUnavailable, "24 kHz");
        }
    }

    std::shared_ptr<audio::AudioEngine> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(engine_, engine);
        consumer_ = std::move(consumer);
        activeFormats_ = formats;
        vad_ = EnergyVAD {};
        deviceChangedDuringCapture_ = false;
    }
    previous.reset(); // already stopped; destroyed outside the lock

    std::weak_ptr<DictationAudioSession*> weak = self_;
    auto const registration = engine->addConfigurationChangeObserver([weak] {
        if (auto self = weak.lock()) {
            (*self)->handleConfigurationChange();
        }
    });
    {
        std::lock_guard lock(mutex_);
        configurationObserver_ = registration;
    }

    try {
        engine->installTap(
            tapBufferFrames, *format, [weak, state](std::shared_ptr<audio::AudioPCMBuffer const> const& buffer) {
                if (auto self = weak.lock()) {
                    (*self)->handleTapBuffer(*state, buffer);
                }
            });
        {
            std::lock_guard lock(mutex_);
            // Set before the engine starts, so that a failure in prepare or start is undone with
            // the tap removed too.
            tapInstalled_ = true;
        }
        engine->prepare();
        engine->start();
    } catch (...) {
        Detached detached;
        {
            std::lock_guard lock(mutex_);
            // Clears the consumer and formats just set, so a failed start leaves the session
            // stopped.
            detached = detachLocked();
        }
        finishStop(std::move(detached)); // the capture thread never ran a consumer that could wait on us
        rethrowStartFailure(std::current_exception());
    }

    std::lock_guard lock(mutex_);
    captureStartedAt_ = dependencies_.clock.uptime();
}

void DictationAudioSession::stop()
{
    Detached detached;
    {
        // Same order as in start: the serialising lock, then the field lock. Both are released
        // before the engine is stopped, so a capture callback waiting for `mutex_` can finish.
        std::lock_guard serial(startStopMutex_);
        std::lock_guard lock(mutex_);
        detached = detachLocked();
    }
    finishStop(std::move(detached));
}

DictationAudioSession::Detached DictationAudioSession::detachLocked()
{
    Detached detached;
    detached.wasInstalled = tapInstalled_;
    // Copied, not taken: engine() still answers the stopped engine until another start replaces
    // it.
    detached.engine = engine_;
    detached.registration = std::exchange(configurationObserver_, std::nullopt);
    if (tapInstalled_) {
        notices_.push_back(false);
    }
    tapInstalled_ = false;
    consumer_ = nullptr;
    activeFormats_.clear();
    return detached;
}

void DictationAudioSession::finishStop(Detached detached)
{
    if (!detached.engine) {
        return;
    }
    if (detached.registration) {
        detached.engine->removeConfigurationChangeObserver(*detached.registration);
    }
    detached.engine->stop();
    // True for the one caller that ended the capture. `detached` holds the old engine, so a start
    // that slips in meanwhile works on the engine it made for itself.
    if (detached.wasInstalled) {
        detached.engine->removeTap();
        tellObservers();
    }
}

void DictationAudioSession::setObserver(Observer observer, std::string const& key)
{
    std::lock_guard lock(mutex_);
    observers_[key] = std::move(observer);
}

void DictationAudioSession::removeObserver(std::string const& key)
{
    std::lock_guard lock(mutex_);
    observers_.erase(key);
}

bool DictationAudioSession::takeDeviceChanged()
{
    std::lock_guard lock(mutex_);
    // Reading clears the flag, so a change is reported once.
    return std::exchange(deviceChangedDuringCapture_, false);
}

bool DictationAudioSession::isRunning() const
{
    std::lock_guard lock(mutex_);
    return tapInstalled_;
}

DictationAudioFormats DictationAudioSession::activeFormats() const
{
    std::lock_guard lock(mutex_);
    return activeFormats_;
}

audio::AudioEngine* DictationAudioSession::engine() const
{
    std::lock_guard lock(mutex_);
    // Not owned by the caller: a later start may destroy the engine behind this pointer.
    return engine_.get();
}

void DictationAudioSession::tellObservers()
{
    std::unique_lock lock(mutex_);
    // Also met when an observer calls start or stop: its notice waits in the queue, so the
    // remaining observers get the current one first.
    if (telling_) {
        return; // the thread telling them tells these changes next, in order
    }
    telling_ = true;
    while (!notices_.empty()) {
        bool const running = notices_.front();
        notices_.pop_front();
        // Copied so the lock can be released: observers may then call back into the session, and
        // one removed meanwhile can still get this notice.
        std::vector<Observer> observers;
        for (auto const& [key, observer] : observers_) {
            observers.push_back(observer);
        }
        lock.unlock();
        try {
            for (auto const& observer : observers) {
                observer(running);
            }
        } catch (...) {
            // The rest of the observers miss this notice; later notices stay queued for the next
            // call.
            lock.lock();
            telling_ = false;
            throw;
        }
        lock.lock();
    }
    telling_ = false;
}

void DictationAudioSession::handleConfigurationChange()
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A change right after the start is the start itself settling, not a new microphone.
        if (tapInstalled_ && dependencies_.clock.uptime() - captureStartedAt_ >= std::chrono::seconds(1)) {
            deviceChangedDuringCapture_ = true;
            changed = true;
        }
    }
    if (changed) {
        startupLog("asr:device-change");
    }
}

// Turns one device buffer into a frame: device format to mono, mono to 16 kHz, and 16 kHz to 24
// kHz if asked for. A failure in the first two steps drops the buffer before the meter or the
// consumer sees it.
void DictationAudioSession::handleTapBuffer(TapState& state, std::shared_ptr<audio::AudioPCMBuffer const> const& buffer)
{
    audio::AudioPCMBuffer const* mono = buffer.get();
    if (state.toMono) {
        mono = convertInto(*state.toMono, *buffer, state.mono);
        if (mono == nullptr) {
            return;
        }
    }
    auto const* out16k = convertInto(*state.to16k, *mono, state.out16k);
    if (out16k == nullptr) {
        return;
    }
    PCMBytes pcm16k = pcm16Bytes(*out16k);
    std::optional<PCMBytes> pcm24k;
    if (state.to24k) {
        // A failure here costs just the 24 kHz bytes; the frame is still delivered without them.
        if (auto const* out24k = convertInto(*state.to24k, *out16k, state.out24k)) {
            pcm24k = pcm16Bytes(*out24k);
        }
    }
    if (dependencies_.levelMeter != nullptr) {
        dependencies_.levelMeter->submit(pcm16k);
    }
    bool isSpeech = false;
    {
        // startEngine replaces the detector under the same lock.
        std::lock_guard lock(mutex_);
        isSpeech = vad_.process(pcm16k);
    }
    if (dependencies_.signalWatch != nullptr) {
        dependencies_.signalWatch->record(pcm16k, isSpeech);
    }
    Consumer consumer;
    {
        std::lock_guard lock(mutex_);
        // Copied and called unlocked so the consumer can use the session; it may thus receive a
        // frame already in progress when stop cleared it.
        consumer = consumer_;
    }
    if (consumer) {
        consumer(DictationAudioFrame { buffer, std::move(pcm16k), std::move(pcm24k), isSpeech });
    }
}

} // namespace lumora
