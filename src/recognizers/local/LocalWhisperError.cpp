/*
 * Turns a failure kind and its optional reason into user-facing text, and compares such errors.
 * One function makes the text for both callers: the constructor keeps its result as what(), while
 * errorDescription() runs it again on the stored kind and reason.
 */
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
    case Kind::noVerificationKey:
        return "error.whisper.noVerificationKey";
    }
    // Reached just for a value outside the enumerators; without a default label, compilers can
    // warn when a new kind has no case.
    return nullptr;
}

std::string describeWhisperError(LocalWhisperError::Kind kind, std::optional<std::string> const& detail)
{
    // This kind has no catalog key, so it must return before the lookup below, which would
    // otherwise get a null key. An absent reason becomes an empty one.
    if (kind == LocalWhisperError::Kind::runtimeUnavailable) {
        return localizedText("error.whisper.couldNotStart", uiLanguageCode(), { detail.value_or("") });
    }
    // An absent or empty reason falls through to the general text for this kind.
    if (kind == LocalWhisperError::Kind::transcriptionFailed && detail && !detail->empty()) {
        return localizedText("error.whisper.failedWithDetail", uiLanguageCode(), { *detail });
    }
    return LocalizedCatalog::text(
        whisperErrorCatalogKey(kind), uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace

// The base is initialised before the members, so the text is built from the reason before it is
// moved into detail_.
LocalWhisperError::LocalWhisperError(Kind kind, std::optional<std::string> detail)
    : std::runtime_error(describeWhisperError(kind, detail))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

bool operator==(LocalWhisperError const& lhs, LocalWhisperError const& rhs)
{
    using Kind = LocalWhisperError::Kind;
    if (lhs.kind_ != rhs.kind_) {
        return false;
    }
    switch (lhs.kind_) {
    // An absent and an empty reason give the same text here, so they count as equal.
    case Kind::runtimeUnavailable:
        return lhs.detail_.value_or("") == rhs.detail_.value_or("");
    case Kind::transcriptionFailed:
        return lhs.detail_ == rhs.detail_;
    default:
        return true;
    }
}

std::string LocalWhisperError::errorDescription() const { return describeWhisperError(kind_, detail_); }

} // namespace lumora
