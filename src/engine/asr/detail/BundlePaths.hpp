#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/Repo.hpp"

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
inline std::filesystem::path modelsRoot(std::filesystem::path const& folder)
{
    auto const named = folder.has_filename() ? folder : folder.parent_path(); // "…/models/v3/" names "v3"
    return named.parent_path();
}

// Where a repository's files go when the caller names `folder`: beside it, under the repository's own folder name.
inline std::filesystem::path repositoryFolder(std::filesystem::path const& folder, Repo repo)
{
    return modelsRoot(folder) / folderName(repo);
}

} // namespace velquor::detail
