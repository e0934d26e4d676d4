#include "meetings/MeetingCaptureError.hpp"

namespace lumora {
namespace {

std::string permissionName(MeetingCapturePermission permission)
{
    return permission == MeetingCapturePermission::microphone ? "Microphone" : "Enregistrement de l'écran";
}

std::string permissionPurpose(MeetingCapturePermission permission)
{
    return permission == MeetingCapturePermission::microphone
        ? "capter les personnes présentes dans la pièce"
        : "capter le son des participants distants (macOS ne donne accès à l'audio système que par ce biais)";
}

} // namespace

MeetingCaptureError::MeetingCaptureError(Kind kind, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
{
}

MeetingCaptureError MeetingCaptureError::permissionDenied(MeetingCapturePermission permission)
{
    MeetingCaptureError error(Kind::permissionDenied,
        "L'autorisation « " + permissionName(permission) + " » est nécessaire pour " + permissionPurpose(permission)
            + ".");
    error.permission_ = permission;
    return error;
}

MeetingCaptureError MeetingCaptureError::notALiveSource(MeetingSource source)
{
    MeetingCaptureError error(Kind::notALiveSource,
        "« " + label(source)
            + " » ne s'enregistre pas en direct : importez le fichier plutôt que de démarrer une capture.");
    error.source_ = source;
    return error;
}

MeetingCaptureError MeetingCaptureError::invalidAudioFileName(std::string name)
{
    MeetingCaptureError error(Kind::invalidAudioFileName,
        "Le nom de fichier audio « " + name + " » n'est pas un composant de chemin simple.");
    error.text_ = std::move(name);
    return error;
}

MeetingCaptureError MeetingCaptureError::captureFailed(std::string cause)
{
    MeetingCaptureError error(Kind::captureFailed, "L'enregistrement de la réunion s'est interrompu : " + cause);
    error.text_ = std::move(cause);
    return error;
}

MeetingCaptureError MeetingCaptureError::persistenceFailed(std::string cause)
{
    MeetingCaptureError error(Kind::persistenceFailed, "La réunion n'a pas pu être enregistrée : " + cause);
    error.text_ = std::move(cause);
    return error;
}

MeetingCaptureError MeetingCaptureError::invalidTransition(std::string from, std::string to)
{
    MeetingCaptureError error(
        Kind::invalidTransition, "Transition de capture impossible : « " + from + " » \u2192 « " + to + " ».");
    error.from_ = std::move(from);
    error.to_ = std::move(to);
    return error;
}

MeetingCaptureError MeetingCaptureError::consentIncomplete()
{
    return MeetingCaptureError(Kind::consentIncomplete,
        "Orvalin ne démarre pas un enregistrement sans trace de consentement : indiquez comment les participants ont "
        "été prévenus, et combien l'ont été.");
}

MeetingCaptureError MeetingCaptureError::indicatorNotVisible()
{
    return MeetingCaptureError(Kind::indicatorNotVisible,
        "L'indicateur d'enregistrement n'a pas pu être affiché. Orvalin n'enregistre pas d'autres personnes sans "
        "qu'elles puissent le voir.");
}

MeetingCaptureError MeetingCaptureError::consentPostdatesStart()
{
    return MeetingCaptureError(Kind::consentPostdatesStart,
        "Le consentement a été consigné après le début de l'enregistrement : Orvalin a interrompu le démarrage.");
}

MeetingCaptureError MeetingCaptureError::audioRetentionDisabled()
{
    return MeetingCaptureError(Kind::audioRetentionDisabled,
        "La conservation de l'audio est désactivée : aucun fichier ne doit être créé pour cette réunion.");
}

MeetingCaptureError MeetingCaptureError::discardedByUser()
{
    return MeetingCaptureError(
        Kind::discardedByUser, "L'enregistrement a été jeté : ni réunion ni audio n'ont été conservés.");
}

} // namespace lumora
