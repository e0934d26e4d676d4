#include "audio/DictationAudioSessionError.hpp"

namespace lumora {
namespace {

std::string describeAudioSessionError(DictationAudioSessionError::Kind kind, std::string const& context)
{
    using Kind = DictationAudioSessionError::Kind;
    std::string text;
    switch (kind) {
    case Kind::inputUnavailable:
        text = "Aucune entrée audio utilisable n'est disponible.";
        break;
    case Kind::conversionUnavailable:
        text = "La conversion audio est impossible.";
        break;
    case Kind::soundServerUnreachable:
        text = "Aucun serveur de son ne répond : Orvalin ne peut pas ouvrir le micro. Vérifiez que le serveur de son "
               "de votre session (PulseAudio ou PipeWire) fonctionne, puis réessayez.";
        break;
    }
    if (!context.empty()) {
        text += " (" + context + ")";
    }
    return text;
}

} // namespace

DictationAudioSessionError::DictationAudioSessionError(Kind kind, std::string context)
    : std::runtime_error(describeAudioSessionError(kind, context))
    , kind_(kind)
    , context_(std::move(context))
{
}

std::string DictationAudioSessionError::catalogKey() const
{
    switch (kind_) {
    case Kind::inputUnavailable:
        return "error.audio.inputUnavailable";
    case Kind::conversionUnavailable:
        return "error.audio.conversionUnavailable";
    case Kind::soundServerUnreachable:
        return "error.audio.soundServerUnreachable";
    }
    return "error.audio.inputUnavailable";
}

} // namespace lumora
