#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>
#include <filesystem>

namespace lumora::audio {
class AudioConverter;
class FileAudioSource;
} // namespace lumora::audio

namespace velquor {

// Converts an audio file, in a stream, into a temporary file of mono 32-bit float samples and maps it. Runs on the
// caller's thread; one factory may serve several threads.
class AudioSourceFactory {
public:
    struct Result {
        DiskBackedAudioSampleSource source;
        double loadDuration; // seconds spent in the call
    };

    // `clock` times the call and must outlive the factory.
    explicit AudioSourceFactory(lumora::Clock const& clock = lumora::SystemClock::shared());

    AppLogger const& logger() const { return logger_; }

    // The caller owns the temporary file and calls cleanup() on the source when done. Throws AudioSourceError; a
    // failed call leaves no temporary file behind.
    Result makeDiskBackedSource(std::filesystem::path const& file, int targetSampleRate) const;

private:
    static std::filesystem::path makeTemporaryFileURL();
    std::int64_t streamConvert(
        lumora::audio::FileAudioSource& file, lumora::audio::AudioConverter& converter, int handle) const;
    DiskBackedAudioSampleSource finish(std::filesystem::path const& path, int& handle, std::int64_t written) const;

    AppLogger logger_;
    lumora::Clock const* clock_;
};

} // namespace velquor
