#pragma once

#include "engine/foundation/Repo.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"

#include <filesystem>
#include <optional>

namespace velquor {

// Where the engine keeps its models and how it configures them.
class MLModelConfigurationUtils {
public:
    MLModelConfigurationUtils() = delete;

    // A fresh configuration with the given compute units and low-precision accumulation on the GPU allowed.
    static lumora::coreml::MLModelConfiguration defaultConfiguration(lumora::coreml::MLComputeUnits computeUnits);

    // "$XDG_DATA_HOME/Velquor/Models", then the case's folder (which may nest two levels) when one is given. Builds the
    // path only: nothing on disk is created or read. Throws lumora::files::FileError when the environment names no
    // data folder and no home folder.
    static std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt);
};

} // namespace velquor
