#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "recognizers/local/LocalWhisperTranscriptionResult.hpp"

namespace lumora {

// The long-running runtime's answer to one request: a 32-bit little-endian length, then that many bytes of UTF-8
// text. Outside input: pure, any thread.
struct WhisperServeReply {
    static constexpr std::uint32_t maximumBytes = 1'048'576;

    // The length a header announces. Throws LocalWhisperError(transcriptionFailed) past the maximum.
    static std::uint32_t length(std::array<std::uint8_t, 4> const& header);
    // The cleaned text of a whole reply, with the language in what the runtime printed for the request
    // (`requestError`); a blank reply fails with the reason in all it printed (`standardError`). Throws
    // LocalWhisperError: transcriptionFailed (not UTF-8, blank), noAudioCaptured (nothing left once cleaned).
    static LocalWhisperTranscriptionResult result(std::string const& reply, std::span<std::uint8_t const> requestError,
        std::span<std::uint8_t const> standardError);
};

} // namespace lumora
