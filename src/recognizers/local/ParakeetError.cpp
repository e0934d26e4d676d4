#include "recognizers/local/ParakeetError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string describeParakeetError(ParakeetError::Kind kind, std::string const& detail)
{
    switch (kind) {
    case ParakeetError::Kind::transcriptionFailed:
        return detail.empty() ? "La transcription Parakeet locale a échoué."
                              : "La transcription Parakeet locale a échoué : " + detail;
    case ParakeetError::Kind::notInstalled:
        return "Téléchargez d’abord le moteur Parakeet local (Réglages → Dictée).";
    case ParakeetError::Kind::notReady:
        return "Le moteur Parakeet local n’est pas encore chargé.";
    case ParakeetError::Kind::noAudioCaptured:
        return LocalizedCatalog::text(
            "error.whisper.noAudioCaptured", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    }
    return {};
}

} // namespace

ParakeetError::ParakeetError(Kind kind, std::string detail)
    : std::runtime_error(describeParakeetError(kind, detail))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

} // namespace lumora
