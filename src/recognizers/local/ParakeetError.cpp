/*
 * Turns each kind of Parakeet failure into its localised message, which the constructor hands to
 * std::runtime_error as what().
 */
#include "recognizers/local/ParakeetError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string describeParakeetError(ParakeetError::Kind kind, std::string const& detail)
{
    switch (kind) {
    case ParakeetError::Kind::transcriptionFailed:
        return detail.empty() ? localizedText("error.parakeet.failed", uiLanguageCode())
                              : localizedText("error.parakeet.failedWithDetail", uiLanguageCode(), { detail });
    case ParakeetError::Kind::notInstalled:
        return localizedText("error.parakeet.notInstalled", uiLanguageCode());
    case ParakeetError::Kind::notReady:
        return localizedText("error.parakeet.notReady", uiLanguageCode());
    case ParakeetError::Kind::noAudioCaptured:
        // Shares its catalog entry with the Whisper recogniser, so a change to that text shows in
        // both.
        return LocalizedCatalog::text(
            "error.whisper.noAudioCaptured", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    }
    return {};
}

} // namespace

// The base class is initialised first, so the message is built from detail before the last
// initialiser moves it away.
ParakeetError::ParakeetError(Kind kind, std::string detail)
    : std::runtime_error(describeParakeetError(kind, detail))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

} // namespace lumora
