#include "audio/DictationAudioSessionError.hpp"

namespace lumora {
namespace {

std::string describeAudioSessionError(DictationAudioSessionError::Kind kind, std::string const& context)
{
    std::string text = kind == DictationAudioSessionError::Kind::inputUnavailable
        ? "Aucune entrée audio utilisable n'est disponible."
        : "La conversion audio est impossible.";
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
    return kind_ == Kind::inputUnavailable ? "error.audio.inputUnavailable" : "error.audio.conversionUnavailable";
}

} // namespace lumora
