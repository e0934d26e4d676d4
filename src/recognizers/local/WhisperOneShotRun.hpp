#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/process/ChildProcess.hpp"
#include "recognizers/local/LocalWhisperTranscriptionResult.hpp"

namespace lumora {

// The WAV file handed to the runtime: a 44-byte header (16 kHz, mono, 16-bit PCM) and the samples as given. The
// samples' byte count plus 36 must fit in 32 bits.
std::vector<std::uint8_t> wavFile(std::span<std::uint8_t const> pcm16k);
// The 44 bytes in front of `sampleBytes` bytes of samples in that file, for writing the samples without a copy.
std::array<std::uint8_t, 44> wavHeader(std::size_t sampleBytes);

// Feeds one launched one-shot runtime the WAV of `audio` and collects its answer. Writing, running and answering
// together get `timeout`; past it the runtime is asked to terminate, killed after `grace`, and the run throws
// LocalWhisperError(runtimeTimedOut). Otherwise throws LocalWhisperError: transcriptionFailed with the runtime's
// reason (an exit other than 0, a signal, output that is blank or not UTF-8), noAudioCaptured (output cleaned to
// nothing). Standard error keeps its newest 64 KiB, standard output its newest 1 MiB. Blocks the calling thread; the
// process's three pipes are taken.
LocalWhisperTranscriptionResult runOneShot(std::span<std::uint8_t const> audio, process::ChildProcess& process,
    std::chrono::nanoseconds timeout, std::chrono::nanoseconds grace);

} // namespace lumora
