/*
 * Builds the exception for an audio file that could not be created, with a message looked up for
 * the current interface language.
 */
#include "audio/MeetingAudioFileWriterError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

MeetingAudioFileWriterError::MeetingAudioFileWriterError(
    Kind kind, std::filesystem::path path, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
    , path_(std::move(path))
{
}

MeetingAudioFileWriterError MeetingAudioFileWriterError::cannotCreate(std::filesystem::path path)
{
    // Must come before the path is moved into the result.
    auto const description = localizedText("meetings.audio.cannotCreate", uiLanguageCode(), { path.string() });
    return { Kind::cannotCreate, std::move(path), description };
}

} // namespace lumora
