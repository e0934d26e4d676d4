#include "recognizers/local/LocalWhisperError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

char const* whisperErrorCatalogKey(LocalWhisperError::Kind kind)
{
    using Kind = LocalWhisperError::Kind;
    switch (kind) {
    case Kind::runtimeUnavailable:
        return nullptr;
    case Kind::transcriptionFailed:
        return "error.whisper.transcriptionFailed";
    case Kind::notInstalled:
        return "error.whisper.notInstalled";
    case Kind::invalidManifest:
        return "error.whisper.invalidManifest";
    case Kind::invalidSignature:
        return "error.whisper.invalidSignature";
    case Kind::insecureURL:
        return "error.whisper.insecureURL";
    case Kind::invalidArtifact:
        return "error.whisper.invalidArtifact";
    case Kind::downloadFailed:
        return "error.whisper.downloadFailed";
    case Kind::audioInputUnavailable:
        return "error.whisper.audioInputUnavailable";
    case Kind::noAudioCaptured:
        return "error.whisper.noAudioCaptured";
    case Kind::runtimeTimedOut:
        return "error.whisper.runtimeTimedOut";
    }
    return nullptr;
}

std::string describeWhisperError(LocalWhisperError::Kind kind, std::optional<std::string> const& detail)
{
    if (kind == LocalWhisperError::Kind::runtimeUnavailable) {
        return "Le moteur Whisper local n’a pas pu démarrer : " + detail.value_or("");
    }
    if (kind == LocalWhisperError::Kind::transcriptionFailed && detail && !detail->empty()) {
        return "La transcription Whisper locale a échoué : " + *detail;
    }
    return LocalizedCatalog::text(
        whisperErrorCatalogKey(kind), uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace

LocalWhisperError::LocalWhisperError(Kind kind, std::optional<std::string> detail)
    : std::runtime_error(describeWhisperError(kind, detail))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

} // namespace lumora
