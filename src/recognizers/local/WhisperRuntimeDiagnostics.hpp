#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/process/ChildProcess.hpp"

namespace lumora {

// Readers of what the Whisper runtime printed on its standard error: its own messages on lines starting
// "lumora-whisper: " (or "orvalin-whisper: "), its language on lines starting "lumora-whisper-language: " (or
// "orvalin-whisper-language: ") or holding "auto-detected language: ". Bytes that are not UTF-8 say nothing. Pure;
// any thread.

// The message of the last line that carries one.
std::optional<std::string> lastRuntimeMessage(std::span<std::uint8_t const> standardError);

// Whether the runtime refused a command-line argument ("unsupported argument", in any letter case).
bool reportsUnsupportedArgument(std::span<std::uint8_t const> standardError);

// The French reason of a failed run: the runtime's last message, else "unsupported argument", else what the exit
// says.
std::string runtimeFailureMessage(
    int status, process::TerminationReason reason, std::span<std::uint8_t const> standardError);

// The lower-case code of two or three letters of the last line that names a language ("auto" is none).
std::optional<std::string> detectedLanguage(std::span<std::uint8_t const> standardError);

} // namespace lumora
