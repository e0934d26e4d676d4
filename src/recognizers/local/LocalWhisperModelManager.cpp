#include "recognizers/local/LocalWhisperModelManager.hpp"

#include <system_error>

#include "platform/files/FileError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"

namespace lumora {

Task<LocalWhisperModelManager::Installation> LocalWhisperModelManager::install(std::string, LocalWhisperModelVariant)
{
    throw LocalWhisperError(LocalWhisperError::Kind::runtimeUnavailable,
        std::string("son installation n’est pas encore disponible dans cette version d’Orvalin."));
    co_return Installation {};
}

void LocalWhisperModelManager::removeInstallation()
{
    std::error_code error;
    std::filesystem::remove_all(currentFolder(), error);
    if (error) {
        throw files::FileError::fromErrno("remove", currentFolder(), error.value());
    }
}

} // namespace lumora
