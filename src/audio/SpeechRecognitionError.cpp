/*
 * Maps an error kind to its catalog key and the key to a message. The message is looked up once,
 * while the exception is built, so what() keeps the language of that moment. The context is stored
 * beside it and does not appear in the message.
 */
#include "audio/SpeechRecognitionError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string catalogKeyOf(SpeechRecognitionError::Kind kind)
{
    switch (kind) {
    case SpeechRecognitionError::Kind::microphoneDenied:
        return "error.speech.microphoneDenied";
    case SpeechRecognitionError::Kind::speechDenied:
        return "error.speech.speechDenied";
    case SpeechRecognitionError::Kind::unavailable:
        return "error.speech.unavailable";
    case SpeechRecognitionError::Kind::finalizationTimedOut:
        return "error.speech.finalizationTimedOut";
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // about an unhandled kind.
    return {};
}

std::string describeRecognitionError(SpeechRecognitionError::Kind kind)
{
    return LocalizedCatalog::text(catalogKeyOf(kind), uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace

SpeechRecognitionError::SpeechRecognitionError(Kind kind, std::string context)
    : std::runtime_error(describeRecognitionError(kind))
    , kind_(kind)
    , context_(std::move(context))
{
}

std::string SpeechRecognitionError::catalogKey() const { return catalogKeyOf(kind_); }

} // namespace lumora
