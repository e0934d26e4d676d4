/*
 * Builds the errors of system audio capture: each factory pairs a kind with a description
 * localized at the time of the call, which becomes what(). A failed stream also carries the
 * platform's message; the other two kinds leave it empty.
 */
#include "meetings/SystemAudioCaptureError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

SystemAudioCaptureError::SystemAudioCaptureError(Kind kind, std::string message, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
    , message_(std::move(message))
{
}

SystemAudioCaptureError SystemAudioCaptureError::streamFailed(std::string message)
{
    // Built before the return, because the text needs the message that is then moved into the
    // error.
    auto const description = localizedText("meetings.systemAudio.streamFailed", uiLanguageCode(), { message });
    return { Kind::streamFailed, std::move(message), description };
}

SystemAudioCaptureError SystemAudioCaptureError::screenRecordingDenied()
{
    return { Kind::screenRecordingDenied, {},
        localizedText("meetings.systemAudio.screenRecordingDenied", uiLanguageCode()) };
}

SystemAudioCaptureError SystemAudioCaptureError::noCaptureableDisplay()
{
    return { Kind::noCaptureableDisplay, {},
        localizedText("meetings.systemAudio.noCaptureableDisplay", uiLanguageCode()) };
}

} // namespace lumora
