/*
 * Runs one recognition in a child process: sends it a WAV through standard input, gathers both
 * output streams and turns the result into a transcript or an error. runOneShot() starts the
 * drains, writes, waits for the exit, and then judges the status and text. One deadline covers
 * writing and waiting, while stopping an overdue process and waiting for the pipes to end use the
 * separate `grace`.
 */
#include "recognizers/local/WhisperOneShotRun.hpp"

#include <algorithm>
#include <string_view>

#include "platform/defaults/DefaultsValue.hpp"
#include "platform/process/PipeDrain.hpp"
#include "platform/process/PipeIO.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/DiagnosticsBuffer.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"
#include "recognizers/local/WhisperRuntimeDiagnostics.hpp"

namespace lumora {
namespace {

constexpr std::size_t oneShotErrorBytes = 65'536;
constexpr std::size_t oneShotOutputBytes = 1'048'576;

// Shifts instead of copying memory, so the result does not depend on the machine's byte order:
// 16000 is 0x3E80 and becomes 80 3E 00 00 in four bytes. `bytes` must not exceed 4, the width of
// `value`.
void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

void putText(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

process::PipeDrain::Sink into(DiagnosticsBuffer& buffer)
{
    return [&buffer](std::span<std::uint8_t const> bytes) { buffer.append(bytes); };
}

// The signals after `timeout`: terminate, `grace`, kill.
void stopOverdue(process::ChildProcess& process, std::chrono::nanoseconds grace)
{
    process.terminate();
    if (!process.waitForExit(grace)) {
        // A process can ignore the request to terminate but not the kill, hence the last wait
        // without a limit.
        process.kill();
        process.waitForExit();
    }
}

} // namespace

std::array<std::uint8_t, 44> wavHeader(std::size_t sampleBytes)
{
    auto const dataBytes = static_cast<std::uint32_t>(sampleBytes);
    std::vector<std::uint8_t> out;
    out.reserve(44);
    putText(out, "RIFF");
    // The size counts what follows this field: 44 header bytes less the first 8, plus the samples.
    // One second of audio is 32000 bytes and gives 32036.
    putLittleEndian(out, dataBytes + 36, 4);
    putText(out, "WAVEfmt ");
    putLittleEndian(out, 16, 4);
    // PCM format and one channel, then 16000 samples a second, 16000 × 2 = 32000 bytes a second, 2
    // bytes a frame and 16 bits a sample. A change to one of these must be carried through to the
    // others.
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 1, 2);
    putLittleEndian(out, 16000, 4);
    putLittleEndian(out, 32000, 4);
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, 16, 2);
    putText(out, "data");
    putLittleEndian(out, dataBytes, 4);
    std::array<std::uint8_t, 44> header {};
    std::copy(out.begin(), out.end(), header.begin());
    return header;
}

std::vector<std::uint8_t> wavFile(std::span<std::uint8_t const> pcm16k)
{
    auto const header = wavHeader(pcm16k.size());
    std::vector<std::uint8_t> out(header.size() + pcm16k.size());
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(pcm16k.begin(), pcm16k.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return out;
}

LocalWhisperTranscriptionResult runOneShot(std::span<std::uint8_t const> audio, process::ChildProcess& process,
    std::chrono::nanoseconds timeout, std::chrono::nanoseconds grace)
{
    // Declared before the drains, whose sinks hold references to these buffers, so that the
    // buffers are destroyed after them.
    DiagnosticsBuffer standardError(oneShotErrorBytes);
    DiagnosticsBuffer standardOutput(oneShotOutputBytes);
    // Set up before the write: a runtime that fills an output pipe nobody empties would stall and
    // stop reading its input.
    process::PipeDrain errorDrain(process.takeError(), into(standardError));
    process::PipeDrain outputDrain(process.takeOutput(), into(standardOutput));

    // The write counts against the limit: a runtime that never reads must not hold the run.
    auto const deadline = process::deadlineAfter(timeout);
    {
        // The block ends the input's life before the wait, so a runtime that reads to the end of
        // its input sees that end.
        auto input = process.takeInput();
        auto const header = wavHeader(audio.size());
        std::span<std::uint8_t const> const pieces[] { header, audio };
        process::writeAll(input.get(), pieces, deadline);
    }
    auto const exit = process.waitForExit(process::remainingUntil(deadline));
    if (!exit) {
        stopOverdue(process, grace);
        throw LocalWhisperError(LocalWhisperError::Kind::runtimeTimedOut);
    }
    // A grandchild holding the pipes open may keep their ends away: what is there after the grace is what counts.
    errorDrain.waitForEnd(grace);
    outputDrain.waitForEnd(grace);
    errorDrain.drainAvailable();
    outputDrain.drainAvailable();

    auto const errorBytes = standardError.data();
    auto const outputBytes = standardOutput.data();
    std::string_view const output(reinterpret_cast<char const*>(outputBytes.data()), outputBytes.size());
    // Whatever fails here, blank output after a clean exit included, falls through to
    // transcriptionFailed below. Output that had text but loses all of it in cleaning, such as
    // "[music]", is noAudioCaptured instead.
    if (exit->status == 0 && exit->reason == process::TerminationReason::exit && isValidUtf8(output)) {
        if (auto const trimmed = text::trimmingWhitespaceAndNewlines(output); !trimmed.empty()) {
            auto cleaned = cleanedTranscript(trimmed);
            if (!cleaned) {
                throw LocalWhisperError(LocalWhisperError::Kind::noAudioCaptured);
            }
            return { std::move(*cleaned), detectedLanguage(errorBytes) };
        }
    }
    throw LocalWhisperError(
        LocalWhisperError::Kind::transcriptionFailed, runtimeFailureMessage(exit->status, exit->reason, errorBytes));
}

} // namespace lumora
