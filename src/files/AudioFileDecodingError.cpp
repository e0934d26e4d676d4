#include "files/AudioFileDecodingError.hpp"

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
    std::string description = "La lecture du fichier s’est interrompue avant la fin";
    if (detail) {
        description += " (" + *detail + ")";
    }
    description += ". Le fichier est probablement incomplet ou endommagé : réexportez-le, puis réimportez-le.";
    return { Kind::decodingFailed, description, std::move(detail) };
}

AudioFileDecodingError AudioFileDecodingError::unreadableFile()
{
    return { Kind::unreadableFile,
        "Ce fichier est introuvable ou son format n’est pas lisible. Vérifiez qu’il est toujours à cet emplacement, "
        "puis réessayez ou convertissez-le en MP3 ou WAV.",
        std::nullopt };
}

AudioFileDecodingError AudioFileDecodingError::noAudioTrack()
{
    return { Kind::noAudioTrack,
        "Ce fichier ne contient aucune piste audio. Choisissez un enregistrement audio ou une vidéo dont le son a bien "
        "été capté.",
        std::nullopt };
}

AudioFileDecodingError AudioFileDecodingError::emptyAudio()
{
    return { Kind::emptyAudio,
        "Ce fichier ne contient aucun son : il est vide ou entièrement silencieux. Vérifiez l’enregistrement "
        "d’origine avant de l’importer.",
        std::nullopt };
}

} // namespace lumora
