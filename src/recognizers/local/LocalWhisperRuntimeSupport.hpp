#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace lumora {

// What the installed Whisper runtime accepts, learnt once per application run and shared by every recogniser and
// runtime process: each flag only ever goes from false to true. Any thread.
class LocalWhisperRuntimeSupport {
public:
    LocalWhisperRuntimeSupport(int threadCount, std::optional<std::filesystem::path> vadModelPath)
        : threadCount_(threadCount)
        , vadModelPath_(std::move(vadModelPath))
    {
    }

    // The application's record: thread count and voice-activity model of this machine, found on first use.
    static LocalWhisperRuntimeSupport& shared();

    bool extendedArgumentsUnsupported() const;
    void markExtendedArgumentsUnsupported();
    bool modernAudioUnsupported() const;
    void markModernAudioUnsupported();
    bool singingUnsupported() const;
    void markSingingUnsupported();
    // The long-running mode is refused: every later run is one-shot.
    bool serveUnsupported() const;
    void markServeUnsupported();

    // The thread count to ask for, 1 to 32.
    int threadCount() const { return threadCount_; }
    // The voice-activity model file for the runtime, when the application ships one.
    std::optional<std::filesystem::path> const& vadModelPath() const { return vadModelPath_; }

private:
    mutable std::mutex mutex_; // guards: the four flags
    bool extendedArgumentsUnsupported_ = false;
    bool modernAudioUnsupported_ = false;
    bool singingUnsupported_ = false;
    bool serveUnsupported_ = false;

    int const threadCount_;
    std::optional<std::filesystem::path> const vadModelPath_;
};

// The physical cores when known (above 0), else the active processors; clamped to 1...32.
int whisperThreadCount(int physicalCores, int activeProcessors);

// Distinct cores (package and core identifiers) under a CPU folder shaped as /sys/devices/system/cpu; 0 when none
// can be read.
int physicalCoreCount(std::filesystem::path const& cpuFolder);

// The first "silero-vad.bin" in the given resource folders.
std::optional<std::filesystem::path> findVadModel(std::vector<std::filesystem::path> const& resourceFolders);

} // namespace lumora
