#include "meetings/SystemAudioCaptureError.hpp"

namespace lumora {

SystemAudioCaptureError::SystemAudioCaptureError(Kind kind, std::string message, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
    , message_(std::move(message))
{
}

SystemAudioCaptureError SystemAudioCaptureError::streamFailed(std::string message)
{
    auto const description = "Le flux d'audio système s'est interrompu : " + message;
    return { Kind::streamFailed, std::move(message), description };
}

SystemAudioCaptureError SystemAudioCaptureError::screenRecordingDenied()
{
    return { Kind::screenRecordingDenied, {},
        "macOS n'expose l'audio système qu'aux applications autorisées à enregistrer l'écran. Accordez "
        "l'autorisation puis relancez Orvalin." };
}

SystemAudioCaptureError SystemAudioCaptureError::noCaptureableDisplay()
{
    return { Kind::noCaptureableDisplay, {}, "Aucun écran partageable : l'audio système ne peut pas être capté." };
}

} // namespace lumora
