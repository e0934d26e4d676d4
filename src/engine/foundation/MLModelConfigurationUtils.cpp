/*
 * Builds model configurations and model folder paths from the arguments and the environment,
 * keeping no state between calls.
 */
#include "engine/foundation/MLModelConfigurationUtils.hpp"

#include "platform/files/ApplicationSupport.hpp"

namespace velquor {

lumora::coreml::MLModelConfiguration MLModelConfigurationUtils::defaultConfiguration(
    lumora::coreml::MLComputeUnits computeUnits)
{
    lumora::coreml::MLModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

std::filesystem::path MLModelConfigurationUtils::defaultModelsDirectory(std::optional<Repo> repo)
{
    auto models = lumora::files::ApplicationSupport::fromEnvironment().engineModelsFolder();
    // Without a case the result is the parent folder that holds the folders of all cases.
    if (repo) {
        models /= folderName(*repo);
    }
    return models;
}

} // namespace velquor
