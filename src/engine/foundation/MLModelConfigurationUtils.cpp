#include "engine/foundation/MLModelConfigurationUtils.hpp"

#include "platform/files/ApplicationSupport.hpp"

namespace velquor {

std::filesystem::path MLModelConfigurationUtils::defaultModelsDirectory(std::optional<Repo> repo)
{
    auto models = lumora::files::ApplicationSupport::fromEnvironment().engineModelsFolder();
    if (repo) {
        models /= folderName(*repo);
    }
    return models;
}

} // namespace velquor
