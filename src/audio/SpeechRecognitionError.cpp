#include "audio/SpeechRecognitionError.hpp"

namespace lumora {
namespace {

std::string describe(SpeechRecognitionError::Kind kind)
{
    switch (kind) {
    case SpeechRecognitionError::Kind::microphoneDenied: return "L'accès au microphone est refusé.";
    case SpeechRecognitionError::Kind::speechDenied: return "La reconnaissance vocale est refusée.";
    case SpeechRecognitionError::Kind::unavailable:
        return "La reconnaissance vocale sur l'appareil n'est pas disponible pour cette langue.";
    }
    return {};
}

} // namespace

SpeechRecognitionError::SpeechRecognitionError(Kind kind, std::string context)
    : std::runtime_error(describe(kind))
    , kind_(kind)
    , context_(std::move(context))
{
}

std::string SpeechRecognitionError::catalogKey() const
{
    switch (kind_) {
    case Kind::microphoneDenied: return "error.speech.microphoneDenied";
    case Kind::speechDenied: return "error.speech.speechDenied";
    case Kind::unavailable: return "error.speech.unavailable";
    }
    return {};
}

} // namespace lumora
