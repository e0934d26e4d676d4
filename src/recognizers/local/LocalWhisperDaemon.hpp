#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/ChildProcess.hpp"
#include "platform/process/FileDescriptor.hpp"
#include "platform/process/PipeDrain.hpp"
#include "recognizers/local/DiagnosticsBuffer.hpp"
#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "recognizers/local/LocalWhisperRuntimeSupport.hpp"
#include "recognizers/local/LocalWhisperTranscriptionResult.hpp"

namespace lumora {

class LocalWhisperPartialSession;

// One long-running Whisper runtime ("--serve"), fed one framed request at a time: a byte of language length, the
// language, a 32-bit little-endian WAV length and the WAV; it answers a 32-bit length and the UTF-8 text. The process
// is reused while its settings stay the same and started again when they change or it has died; a runtime that
// refuses the long-running mode makes every later run of the application one-shot. Every call blocks and may run from
// any thread but the main actor; one request runs at a time.
class LocalWhisperDaemon {
public:
    // The settings a process was started with; a request with others starts a new one, and so does an installation
    // whose files have other identities (a reinstall at the same paths).
    struct Signature {
        std::filesystem::path runtimeURL;
        std::filesystem::path modelURL;
        std::string prompt; // empty: none
        bool singing = false;
        bool modernAudio = false;
        int beamSize = 1;
        int threads = 0; // 0: none
        friend bool operator==(Signature const&, Signature const&) = default;
    };

    struct Timing {
        std::chrono::nanoseconds settle = std::chrono::milliseconds(250); // a launch that ends sooner failed
        std::chrono::nanoseconds limit = std::chrono::seconds(120); // of a request, and of a one-shot run
        std::chrono::nanoseconds grace = std::chrono::seconds(2); // between asking to terminate and killing
        std::chrono::nanoseconds drainWait = std::chrono::milliseconds(200); // for the last words of a failing runtime
    };

    static constexpr std::size_t diagnosticsBytes = 65'536;
    static constexpr std::size_t maximumLanguageBytes = 16;

    // With the application's runtime record and the usual timing.
    LocalWhisperDaemon();
    LocalWhisperDaemon(LocalWhisperRuntimeSupport& support, Timing timing);
    ~LocalWhisperDaemon();
    LocalWhisperDaemon(LocalWhisperDaemon const&) = delete;
    LocalWhisperDaemon& operator=(LocalWhisperDaemon const&) = delete;

    // Transcribes 16 kHz 16-bit mono bytes in `language`. Throws LocalWhisperError: runtimeUnavailable (cannot be
    // launched), transcriptionFailed (ended at launch or failed later, a reply cut short, too large, not UTF-8 or
    // empty), noAudioCaptured (a reply cleaned to nothing), runtimeTimedOut (no reply within the limit);
    // process::ProcessError when the request cannot be written. After any failure the process is shut down.
    // `owner`: the dictation's run this request belongs to, whose closing kills the request's process at once.
    LocalWhisperTranscriptionResult transcribe(std::span<std::uint8_t const> pcm16k, std::string const& language,
        LocalWhisperModelManager::Installation const& installation, std::string const& prompt, bool singing,
        bool modernAudio, int beamSize, int threads, LocalWhisperPartialSession* owner = nullptr);

    // The daemon's lock, for a caller that warms the runtime with ensureRunning().
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    // Makes sure a process with these settings runs, under `held` (from lock()). Throws as transcribe() at launch.
    void ensureRunning(std::unique_lock<std::mutex> const& held,
        LocalWhisperModelManager::Installation const& installation, std::string const& language,
        std::string const& prompt, bool singing, bool modernAudio, int beamSize, int threads);
    // Ends the current process and forgets it.
    void shutdown();
    // Kills the process of the request under way, if any, without waiting for it: the request fails at once and
    // the daemon's lock comes free. Any thread.
    void abortRequest();

    // The command lines of the long-running and of the one-shot runtime.
    static std::vector<std::string> serveArguments(Signature const& signature, std::string const& language,
        std::optional<std::filesystem::path> const& vadModelPath);
    static std::vector<std::string> oneShotArguments(Signature const& signature, std::string const& language,
        std::optional<std::filesystem::path> const& vadModelPath);

private:
    LocalWhisperTranscriptionResult request(std::span<std::uint8_t const> pcm16k, std::string const& language);
    LocalWhisperTranscriptionResult runOneShotFallback(
        std::span<std::uint8_t const> pcm16k, std::string const& language, Signature const& signature);
    bool isUnsupportedArgumentFailure(std::exception_ptr const& failure) const;
    // A runtime that fails after the settle time (loading a large model takes longer) shows as a broken pipe, an
    // early end of its output or a stopped process: once it has ended with a failure, its exit and last message say
    // why, as for one that ends at launch; otherwise `otherwise` is thrown.
    template <class Error>
    [[noreturn]] void failIfEnded(Error const& otherwise);
    [[noreturn]] void stopOverdue();
    void shutdownLocked();

    LocalWhisperRuntimeSupport& support_;
    Timing const timing_;

    std::mutex requestLock_; // guards: requestProcess_; never held while waiting
    std::shared_ptr<process::ChildProcess> requestProcess_; // the process a request is using now

    std::mutex mutex_; // guards: every member below; held for a whole transcription
    std::shared_ptr<process::ChildProcess> process_;
    process::FileDescriptor input_;
    process::FileDescriptor output_;
    std::unique_ptr<DiagnosticsBuffer> diagnostics_; // the runtime's standard error, newest 64 KiB
    std::unique_ptr<process::PipeDrain> drain_; // feeds diagnostics_; declared after it, so it goes first
    std::optional<Signature> signature_;
    // Of the runtime and model the process was started with.
    std::pair<LocalWhisperModelManager::FileIdentity, LocalWhisperModelManager::FileIdentity> identities_;
};

} // namespace lumora
