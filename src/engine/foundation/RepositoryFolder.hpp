#pragma once

#include "engine/foundation/Repo.hpp"

#include <filesystem>

namespace velquor {

// The models root a caller's folder stands in: its parent ("…/Models/v3/" names "v3" too). Pure.
inline std::filesystem::path modelsRoot(std::filesystem::path const& folder)
{
    auto const named = folder.has_filename() ? folder : folder.parent_path();
    return named.parent_path();
}

// Where a repository's files go when the caller names `folder`: beside it, under the repository's own folder name,
// as the model hub places them. Pure.
inline std::filesystem::path repositoryFolder(std::filesystem::path const& folder, Repo repo)
{
    return modelsRoot(folder) / folderName(repo);
}

} // namespace velquor
