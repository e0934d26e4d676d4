#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/Repo.hpp"
#include "engine/foundation/RepositoryFolder.hpp"

#include <filesystem>
#include <system_error>

namespace velquor::detail {

// The logger of model bundles ("AsrModels"), made once.
inline AppLogger const& bundleLogger()
{
    static AppLogger const logger("AsrModels");
    return logger;
}

// Anything at the path; a path that cannot be examined counts as nothing.
inline bool somethingAt(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The caller names the repository folder itself; only its parent, the models root, is used.
using velquor::modelsRoot;
using velquor::repositoryFolder;

} // namespace velquor::detail
