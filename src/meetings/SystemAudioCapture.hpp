#pragma once

#include "audio/DictationAudioFrame.hpp"
#include "meetings/SystemAudioCaptureError.hpp"
#include "platform/audio/SystemAudioService.hpp"
#include "platform/permissions/SystemPermissions.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace lumora::audio {
class AudioConverter;
} // namespace lumora::audio

namespace lumora {

// A meeting's system audio: the output every application plays on, recorded at 48 kHz mono and converted to
// 16 kHz mono 16-bit chunks with the best resampler, its state kept from buffer to buffer. The monitor of an
// output carries this process's own sound too: nothing here can leave it out. Idle until started; it runs until
// stop() or until the stream dies, and nothing of a stream reaches its consumer or handler after either.
// start() and stop() come from the main actor (never from the capture's thread, except stop() from the
// consumer); chunks and the failure arrive on the capture's own thread.
class SystemAudioCapture {
public:
    static constexpr char const* queueLabel = "com.orvalin.desktop.meeting.system-audio";

    using Consumer = std::function<void(PCMBytes const& chunk)>;
    // Told once, with a SystemAudioCaptureError (streamFailed), when the stream stops by itself.
    using FailureHandler = std::function<void(std::exception_ptr error)>;

    // Without a service (no sound server on this machine) there is never a display to record.
    SystemAudioCapture(std::shared_ptr<audio::SystemAudioService> service,
        std::shared_ptr<permissions::SystemPermissions> permissions);
    ~SystemAudioCapture();
    SystemAudioCapture(SystemAudioCapture const&) = delete;
    SystemAudioCapture& operator=(SystemAudioCapture const&) = delete;

    // Returns once the stream runs. Throws SystemAudioCaptureError: screenRecordingDenied (before anything is
    // asked of the sound server), noCaptureableDisplay, streamFailed.
    void start(Consumer consumer, FailureHandler onFailure);
    // Ends the stream, hands the resampler's last samples to the consumer, and leaves the capture idle. Safe
    // when idle.
    void stop();
    bool isRunning() const;

    // One buffer of the stream as 16 kHz mono 16-bit bytes: nothing for a buffer that cannot be read or converted,
    // or while the first buffers fill the reserve. The resampler gives its samples in lumps; a reserve of one
    // buffer's worth lets each chunk carry the buffer's own share (a third of its frames at 48 kHz). A new input
    // format gets a new converter; the old one's tail comes first.
    std::optional<PCMBytes> convert(audio::CaptureSampleBuffer const& buffer);

    // The French words for a failure of the sound server, as streamFailed carries them; the detail goes to the log.
    static std::string describe(audio::AudioError const& error);

private:
    struct Converter {
        std::shared_ptr<audio::AudioConverter> converter;
        audio::AudioFormat output;
    };

    void didOutputSampleBuffer(audio::CaptureSampleBuffer const& buffer);
    void didStopWithError(audio::AudioError const& error);
    static void append(std::vector<std::int16_t>& samples, audio::AudioPCMBuffer const& output);
    static std::vector<std::int16_t> flush(audio::AudioConverter& converter);
    static PCMBytes bytesOf(std::span<std::int16_t const> samples);
    bool onCaptureThread() const;

    std::shared_ptr<audio::SystemAudioService> service_;
    std::shared_ptr<permissions::SystemPermissions> permissions_;

    mutable std::mutex mutex_;
    // guards: stream_, converter_, consumer_, failureHandler_, captureThread_, retired_, the reserve
    std::unique_ptr<audio::SystemAudioStream> stream_;
    std::optional<Converter> converter_;
    Consumer consumer_;
    FailureHandler failureHandler_;
    std::thread::id captureThread_;
    std::vector<std::int16_t> reserve_; // converted, not yet handed over
    double owed_ = 0; // samples the buffers so far call for beyond those handed over
    bool primed_ = false;
    // Streams ended on their own thread, which cannot wait for itself: let go of from another thread.
    std::vector<std::unique_ptr<audio::SystemAudioStream>> retired_;
};

} // namespace lumora
