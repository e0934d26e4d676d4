#include "meetings/MeetingStoreError.hpp"

#include "meetings/MeetingEncodingError.hpp"
#include "platform/files/FileError.hpp"

namespace lumora {
namespace {

std::string fileErrorText(files::FileError::Kind kind)
{
    using Kind = files::FileError::Kind;
    switch (kind) {
    case Kind::notFound:
        return "fichier ou dossier introuvable";
    case Kind::permissionDenied:
        return "accès refusé";
    case Kind::noSpace:
        return "espace disque insuffisant";
    case Kind::alreadyExists:
        return "un fichier existe déjà à cet emplacement";
    case Kind::notADirectory:
        return "un fichier se trouve à la place d'un dossier";
    case Kind::isADirectory:
        return "un dossier se trouve à la place d'un fichier";
    case Kind::readOnlyFileSystem:
        return "le disque est en lecture seule";
    case Kind::invalidPath:
        return "nom de fichier ou de dossier invalide";
    case Kind::ioError:
        return "erreur d'entrée-sortie";
    case Kind::notARegularFile:
        return "ce n'est pas un fichier ordinaire";
    case Kind::danglingLink:
        return "lien symbolique vers rien";
    }
    return "erreur du système de fichiers";
}

} // namespace

MeetingStoreError::MeetingStoreError(Kind kind, std::string const& description, std::int64_t found)
    : std::runtime_error(description)
    , kind_(kind)
    , found_(found)
{
}

MeetingStoreError MeetingStoreError::unsupportedVersion(std::int64_t found)
{
    return MeetingStoreError(Kind::unsupportedVersion,
        "Ce fichier de réunions est en version " + std::to_string(found)
            + " ; cette version de Orvalin lit les versions " + std::to_string(lowestSupportedVersion) + " à "
            + std::to_string(highestSupportedVersion) + ".",
        found);
}

MeetingStoreError MeetingStoreError::corrupted()
{
    return MeetingStoreError(Kind::corrupted, "Les réunions locales Orvalin sont illisibles.", 0);
}

MeetingStoreError MeetingStoreError::consentMissing()
{
    return MeetingStoreError(Kind::consentMissing,
        "Ce fichier contient une réunion sans trace de consentement : Orvalin refuse de la charger.", 0);
}

std::string describeMeetingStoreFailure(std::exception const& error)
{
    if (dynamic_cast<MeetingStoreError const*>(&error) || dynamic_cast<MeetingEncodingError const*>(&error)) {
        return error.what();
    }
    if (auto const* fileError = dynamic_cast<files::FileError const*>(&error)) {
        auto const name = fileError->path().filename().string();
        return fileErrorText(fileError->kind()) + (name.empty() ? "" : " (« " + name + " »)") + ".";
    }
    return "erreur inattendue.";
}

} // namespace lumora
