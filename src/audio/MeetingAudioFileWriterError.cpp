#include "audio/MeetingAudioFileWriterError.hpp"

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
    auto const description = "Le fichier audio de la réunion n'a pas pu être créé (" + path.string() + ").";
    return { Kind::cannotCreate, std::move(path), description };
}

} // namespace lumora
