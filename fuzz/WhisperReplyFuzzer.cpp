// The long-running Whisper runtime's answer as the daemon reads it: the input is the reply's 4-byte length, the
// bytes that follow it, and then what the runtime printed on its standard error. Any bytes give a result or the
// recogniser's own error, never another exception, a crash or a hang; a result's text is never empty and, with its
// language, is UTF-8.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/defaults/DefaultsValue.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/WhisperServeReply.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace lumora;
    if (size < 4) {
        return 0; // the runtime's output ended early: the daemon says so before any decoding
    }
    std::array<std::uint8_t, 4> const header { data[0], data[1], data[2], data[3] };
    std::uint32_t length = 0;
    try {
        length = WhisperServeReply::length(header);
    } catch (LocalWhisperError const&) {
        return 0;
    }
    if (size - 4 < length) {
        return 0;
    }
    std::string const reply(reinterpret_cast<char const*>(data + 4), length);
    std::span<std::uint8_t const> const standardError(data + 4 + length, size - 4 - length);
    try {
        auto const result = WhisperServeReply::result(reply, standardError, standardError);
        if (result.text.empty() || !isValidUtf8(result.text)
            || (result.detectedLanguage && !isValidUtf8(*result.detectedLanguage))) {
            __builtin_trap();
        }
    } catch (LocalWhisperError const&) {
    }
    return 0;
}
