/*
 * Turns one answer of the long-running runtime into a transcript or a LocalWhisperError. The
 * header is decoded first, to learn how many bytes to read, and the whole reply is judged
 * afterwards; nothing is kept between the two calls.
 */
#include "recognizers/local/WhisperServeReply.hpp"
#include "app/LocalizedCatalogStore.hpp"

#include "platform/defaults/DefaultsValue.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/TranscriptCleaning.hpp"
#include "recognizers/local/WhisperRuntimeDiagnostics.hpp"

namespace lumora {

using ReplyErrorKind = LocalWhisperError::Kind;

std::uint32_t WhisperServeReply::length(std::array<std::uint8_t, 4> const& header)
{
    // The top byte is widened before its shift, since 128 or more shifted by 24 would not fit an
    // int. Bytes 0, 1, 0, 0 give 256.
    std::uint32_t const length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
    if (length > maximumBytes) {
        throw LocalWhisperError(
            ReplyErrorKind::transcriptionFailed, localizedText("error.whisper.detail.replyTooLarge", uiLanguageCode()));
    }
    return length;
}

LocalWhisperTranscriptionResult WhisperServeReply::result(
    std::string const& reply, std::span<std::uint8_t const> requestError, std::span<std::uint8_t const> standardError)
{
    if (!isValidUtf8(reply)) {
        throw LocalWhisperError(
            ReplyErrorKind::transcriptionFailed, localizedText("error.whisper.detail.replyNotText", uiLanguageCode()));
    }
    if (auto const trimmed = text::trimmingWhitespaceAndNewlines(reply); !trimmed.empty()) {
        auto cleaned = cleanedTranscript(trimmed);
        if (!cleaned) {
            throw LocalWhisperError(ReplyErrorKind::noAudioCaptured);
        }
        return { std::move(*cleaned), detectedLanguage(requestError) };
    }
    // Only a blank reply gets here. Status 0 and a plain exit are fixed values, so the reason
    // varies with standardError alone.
    throw LocalWhisperError(
        ReplyErrorKind::transcriptionFailed, runtimeFailureMessage(0, process::TerminationReason::exit, standardError));
}

} // namespace lumora
