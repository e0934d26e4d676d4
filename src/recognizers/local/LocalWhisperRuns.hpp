#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recognizers/local/LocalWhisperModelManager.hpp"
#include "recognizers/local/LocalWhisperTranscriptionResult.hpp"

namespace lumora {

class LocalWhisperDaemon;
class LocalWhisperPartialSession;
class LocalWhisperRuntimeSupport;

// The settings of one Whisper run, with the options the runtime is known to refuse already left out.
struct LocalWhisperRunSettings {
    enum class Kind { recording, partial, prewarm, final };

    std::string language; // lower-case code or "auto"
    std::string prompt; // empty: none
    bool singing = false;
    bool modernAudio = false;
    int beamSize = 1;
    int threads = 0; // 0: not given
    bool extendedArguments = true; // the runtime was not known to refuse extended arguments when these were made

    // Reads the refusals of `support` now. `singingChosen`: the singing voice profile (ignored by recording runs).
    static LocalWhisperRunSettings make(Kind kind, std::string language, std::string prompt, bool singingChosen,
        LocalWhisperRuntimeSupport const& support);
};

// The language code of a locale identifier: its first non-empty piece before "-", lower-cased; "auto" for none.
std::string whisperLanguageCode(std::string_view localeIdentifier);

// The contextual strings joined by ", " while the prompt stays within `limit` characters; the first string that would
// pass it ends the prompt.
std::string whisperPrompt(std::vector<std::string> const& contextualStrings, std::size_t limit = 500);

// Whether a failure is the runtime refusing a command-line argument.
bool isRefusedArgument(std::exception_ptr const& failure);

// A recording or partial run on the long-running runtime, retried without each option the runtime refuses (and
// remembering the refusal in `support`). Throws the last failure. Blocks; any thread but the main actor. Closing
// `owner` kills the runtime process of the request under way.
LocalWhisperTranscriptionResult runWithRetries(LocalWhisperDaemon& daemon, std::span<std::uint8_t const> audio,
    LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings,
    LocalWhisperRuntimeSupport& support, bool partial, LocalWhisperPartialSession* owner = nullptr);

// A dictation's final run: the long-running runtime first, then, when it refuses an option, one-shot runs without
// modern audio, without singing, and without any extended option, each refusal remembered before its step. The
// long-running runtime's request and each one-shot process are attached to `processes`, whose closing stops them; a
// closed slot ends the run with CancelledError. Throws the outcome's error. Blocks; any thread but the main actor.
LocalWhisperTranscriptionResult runFinalTranscription(LocalWhisperDaemon& daemon, std::span<std::uint8_t const> audio,
    LocalWhisperModelManager::Installation const& installation, LocalWhisperRunSettings const& settings,
    LocalWhisperRuntimeSupport& support, LocalWhisperPartialSession& processes,
    std::chrono::nanoseconds timeout = std::chrono::seconds(120),
    std::chrono::nanoseconds grace = std::chrono::seconds(2));

} // namespace lumora
