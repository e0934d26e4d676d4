/*
 * Turns a failed capture start into an exception with two texts. The readable message is built
 * once, in the constructor, in the interface language of that moment; the catalog key is worked
 * out from the stored kind on each call, so a caller can look the text up itself.
 */
#include "audio/DictationAudioSessionError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string describeAudioSessionError(DictationAudioSessionError::Kind kind, std::string const& context)
{
    using Kind = DictationAudioSessionError::Kind;
    std::string text;
    switch (kind) {
    case Kind::inputUnavailable:
        text = localizedText("audio.session.inputUnavailable", uiLanguageCode());
        break;
    case Kind::conversionUnavailable:
        text = localizedText("audio.session.conversionUnavailable", uiLanguageCode());
        break;
    case Kind::soundServerUnreachable:
        text = localizedText("error.audio.soundServerUnreachable", uiLanguageCode());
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
    // Reached only by a value outside the enumerators; the function must still return a key.
    return "error.audio.inputUnavailable";
}

} // namespace lumora
