/*
 * Builds the decoding errors through one factory per kind, each looking up its text in the
 * interface language at the moment of the call. The text is then fixed in what(), so a later
 * language change doesn't alter an existing error.
 */
#include "files/AudioFileDecodingError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

AudioFileDecodingError::AudioFileDecodingError(
    Kind kind, std::string const& description, std::optional<std::string> detail)
    : std::runtime_error(description)
    , kind_(kind)
    , detail_(std::move(detail))
{
}

AudioFileDecodingError AudioFileDecodingError::decodingFailed(std::optional<std::string> detail)
{
    // The reason "bad header" is shown as " (bad header)"; without one the placeholder is filled
    // with nothing, so no empty brackets appear.
    std::string const shown = detail ? " (" + *detail + ")" : std::string();
    std::string description = localizedText("files.decoding.interrupted", uiLanguageCode(), { shown });
    return { Kind::decodingFailed, description, std::move(detail) };
}

AudioFileDecodingError AudioFileDecodingError::unreadableFile()
{
    return { Kind::unreadableFile, localizedText("files.decoding.unreadable", uiLanguageCode()), std::nullopt };
}

AudioFileDecodingError AudioFileDecodingError::noAudioTrack()
{
    return { Kind::noAudioTrack, localizedText("files.decoding.noAudioTrack", uiLanguageCode()), std::nullopt };
}

AudioFileDecodingError AudioFileDecodingError::emptyAudio()
{
    return { Kind::emptyAudio, localizedText("files.decoding.emptyAudio", uiLanguageCode()), std::nullopt };
}

} // namespace lumora
